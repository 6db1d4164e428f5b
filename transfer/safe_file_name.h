// File names that come from a peer: reduced to a plain name that stays inside the chosen
// download folder.
#pragma once

#include <string>

// The text after the last "/" or "\"; control characters and \/:*?"<>| become "_"; an empty
// result, "." and ".." become "_". Works on UTF-8 / 8-bit text byte by byte.
std::string SafeFileName(const std::string& peerName);
// The folder joined with the safe name; never a path outside folder.
std::string PathInFolder(const std::string& folder, const std::string& peerName);
// Where an accepted file goes: the download folder, with perUserSubfolder one more level
// named after the peer as shown (made safe the same way), then the safe file name.
std::string DownloadPathFor(const std::string& downloadDir, bool perUserSubfolder,
                            const std::string& peerShown, const std::string& peerFileName);
