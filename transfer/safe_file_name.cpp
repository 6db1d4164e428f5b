/*
 * Turns names received from a peer into paths below a download folder. DownloadPathFor calls
 * PathInFolder for each level, and that passes the name through SafeFileName before joining it.
 */
#include "transfer/safe_file_name.h"

#include <cstring>

std::string SafeFileName(const std::string& peerName) {
    const size_t cut = peerName.find_last_of("/\\");
    std::string name = cut == std::string::npos ? peerName : peerName.substr(cut + 1);
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 sequences survive. A zero byte is caught by the
        // first test, before strchr could match its terminator.
        if (u < 0x20 || u == 0x7F || std::strchr(":*?\"<>|", c))
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        return "_";
    return name;
}

std::string PathInFolder(const std::string& folder, const std::string& peerName) {
    std::string base = folder;
    // Stops at one character so that the root "/" survives; "/a//" becomes "/a".
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    if (base.empty())
        base = ".";
    if (base != "/")
        base += '/';
    return base + SafeFileName(peerName);
}

std::string DownloadPathFor(const std::string& downloadDir, bool perUserSubfolder,
                            const std::string& peerShown, const std::string& peerFileName) {
    if (!perUserSubfolder)
        return PathInFolder(downloadDir, peerFileName);
    // The shown name becomes one folder level: its separators are replaced, not followed.
    std::string sub = peerShown;
    // Without this, "a/b" would lose its front part in SafeFileName and become "b" instead of
    // "a_b".
    for (char& c : sub)
        if (c == '/' || c == '\\')
            c = '_';
    const std::string folder = PathInFolder(downloadDir, sub);
    return PathInFolder(folder, peerFileName);
}
