// The sign-in messages as plain code: what the client reads from mcChannelReady,
// mcLoginAccepted and mcServerTerms, and the frames it builds for mcLogin, mcRegister and
// mcServerTermsAnswer. Every reader is bounds-checked; a short payload gives what it holds.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TVersion {
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    // major x 2^32 + minor x 2^24 + release x 2^16 + build, the parts added.
    uint64_t Packed() const {
        return (uint64_t(Major) << 32) + (uint64_t(Minor) << 24) + (uint64_t(Release) << 16) +
               Build;
    }
};

// Compares the first parts (1 to 4, major first) each in full: -1 when a is older, 0 when
// equal, 1 when newer. Packed() lets a minor part above 255 spill into the major one.
inline int CompareVersionParts(const TVersion& a, const TVersion& b, int parts = 4) {
    const uint16_t pa[4] = {a.Major, a.Minor, a.Release, a.Build};
    const uint16_t pb[4] = {b.Major, b.Minor, b.Release, b.Build};
    for (int i = 0; i < parts && i < 4; ++i) {
        if (pa[i] != pb[i]) {
            return pa[i] < pb[i] ? -1 : 1;
        }
    }
    return 0;
}

// The server's announcement in mcChannelReady.
struct TChannelReady {
    bool RegisterAlt = false;      // byte 1 = 42
    bool HasAnnouncement = false;  // the payload has at least 8 bytes
    TVersion Newest;
    QStringList UpdateUrls;
    QString RelayUrl;
    uint8_t VoiceQuality = 3;  // 1 to 5
    bool HasVoiceQuality = false;
};
TChannelReady ParseChannelReady(const uint8_t* p, size_t len);

// The own account in mcLoginAccepted.
struct TLoginAccepted {
    uint8_t SessionId = 0;
    QString FirstName, Surname, Address;
    std::string Email;  // kept as bytes
    std::array<uint8_t, 16> AvatarDigest{};
    uint8_t JabberByte = 0;
    QString Jid;
    bool HasFlags = false;
    uint8_t Flags = 0;
};
// Nothing when the payload lacks the session id.
std::optional<TLoginAccepted> ParseLoginAccepted(const uint8_t* p, size_t len);

struct TSEULAs {
    uint8_t Lang = 0;  // 1 Czech, 2 English
    QString Text;
};

struct TServerTermsMsg {
    std::array<uint8_t, 4> Token{};
    std::vector<uint8_t> Picture;  // JPEG
    QString Title, Owner;
    std::vector<TSEULAs> Eulas;  // the two default entries when the frame has none
};
// Nothing when the frame is shorter than its picture says.
std::optional<TServerTermsMsg> ParseServerTerms(const uint8_t* p, size_t len);

constexpr uint8_t ClientProtocolMajor = 0;
constexpr uint8_t ClientProtocolMinor = 15;

std::vector<uint8_t> BuildLoginFrame(uint8_t ownSessionId, bool voiceAvailable, const TVersion& own,
                                     const std::string& login8bit, const std::string& hash);
std::vector<uint8_t> BuildRegisterFrame(bool alt, const std::string& login8bit,
                                        const std::string& hash);
std::vector<uint8_t> BuildServerTermsAnswer(const std::array<uint8_t, 4>& token,
                                            const std::string& code8bit);
