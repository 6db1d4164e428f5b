/*
 * Builds and parses the byte frames for account changes, and holds the input rules for e-mail,
 * passwords and names. The builders write a header of code bytes and the own id, then append the
 * content through Put and PutField. ParseAccountRequest reads the same layouts back, so a change
 * to a builder's field order or length must be made there too. The builders do not apply the input
 * rules; a caller has to run those first.
 */
#include "session/wire/account_frames.h"

#include <algorithm>

#include "app/utils/wire_text.h"
#include "crypto/md5.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

void Put(TAccountFrame& f, const std::string& bytes) {
    f.insert(f.end(), bytes.begin(), bytes.end());
}

// FF ends the field, so an empty text still takes one byte and the fields after it keep their
// place. UTF-8 never contains the byte FF, so UTF-8 text cannot end its field early.
void PutField(TAccountFrame& f, const std::string& bytes) {
    Put(f, bytes);
    f.push_back(0xFF);
}

std::string Utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Shared layout of the alias and group frames, which differ only in the code. The two texts use
// different encodings: CP1250 for the identifier, UTF-8 for the name. Identifier "ab" and name
// "xyz" give 3 + 3 + 4 = 10 bytes.
TAccountFrame NameFrame(uint8_t code, uint8_t own, uint8_t kind, const QString& identifier,
                        const QString& name) {
    TAccountFrame f{code, own, kind};
    PutField(f, ToCp1250(identifier));
    PutField(f, Utf8(name));
    return f;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ASCII only: an accented letter is refused, and so is '+'.
bool IsNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           u == '-' || u == '_';
}

}  // namespace

TAccountFrame BuildAvatarUpload(uint8_t own, std::span<const uint8_t> jpeg) {
    // Sized up front for the three header bytes and the picture, 1003 bytes for a JPEG of 1000. An
    // empty picture gives a bare header, which ParseAccountRequest refuses.
    TAccountFrame f(3 + jpeg.size());
    f[0] = mcAccount;
    f[1] = acAvatarUpload;
    f[2] = own;
    std::copy(jpeg.begin(), jpeg.end(), f.begin() + 3);
    return f;
}

TAccountFrame BuildAccountData(uint8_t own, const QString& firstName, const QString& surname,
                               const QString& address, const QString& email, bool emailVisible) {
    TAccountFrame f{mcAccount, acAccountData, own};
    PutField(f, Utf8(firstName));
    PutField(f, Utf8(surname));
    PutField(f, Utf8(address));
    PutField(f, Utf8(email));
    f.push_back(emailVisible ? 1 : 0);
    return f;
}

TAccountFrame BuildAvatarRemove(uint8_t own) {
    return {mcAccount, acAvatarRemove, own};
}

// The two digests follow each other with no terminator. The parser splits them by length, 32
// characters each, so it accepts only frames of 3 + 64 = 67 bytes.
TAccountFrame BuildPasswordChange(uint8_t own, const QString& current, const QString& next) {
    TAccountFrame f{mcAccount, acPassword, own};
    Put(f, Md5Hex(ToCp1250(current)));
    Put(f, Md5Hex(ToCp1250(next)));
    return f;
}

TAccountFrame BuildPrivacy(uint8_t own, uint8_t flags) {
    return {mcAccount, acPrivacy, own, uint8_t(flags & pfAccountBits)};
}

// Items 0 and 3 set give 0x01 | 0x08 = 0x09. Items 5 and 6 give 0x20 and 0x40, which BuildPrivacy
// masks out again.
uint8_t PrivacyByteOf(const std::array<bool, 7>& flags) {
    uint8_t b = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i]) {
            b |= uint8_t(1u << i);
        }
    }
    return b;
}

TAccountFrame BuildContactAlias(uint8_t own, uint8_t kind, const QString& identifier,
                                const QString& alias) {
    return NameFrame(mcContactAlias, own, kind, identifier, alias);
}

TAccountFrame BuildContactGroup(uint8_t own, uint8_t kind, const QString& identifier,
                                const QString& group) {
    return NameFrame(mcContactGroup, own, kind, identifier, group);
}

bool ParseAccountRequest(std::span<const uint8_t> payload, TAccountRequest& out) {
    // Clears what an earlier parse left in out. After a false return, out may still hold the
    // fields read before the failure, so it must not be used.
    out = TAccountRequest{};
    TFrameReader r(payload);
    uint8_t code = 0;
    if (!r.U8(code) || code != mcAccount || !r.U8(out.SubCode) || !r.U8(out.Own)) {
        return false;
    }
    switch (out.SubCode) {
        case acAvatarUpload: {
            // The picture has no length field; it is whatever follows the header, and there must
            // be at least one byte.
            const auto rest = r.RestSpan();
            out.Jpeg.assign(rest.begin(), rest.end());
            return !out.Jpeg.empty();
        }
        case acAccountData: {
            uint8_t visible = 0;
            // The flag must be the last byte and exactly 0 or 1; trailing bytes make the whole
            // frame invalid.
            if (!r.TerminatedField(out.FirstName) || !r.TerminatedField(out.Surname) ||
                !r.TerminatedField(out.Address) || !r.TerminatedField(out.Email) ||
                !r.U8(visible) || !r.AtEnd() || visible > 1) {
                return false;
            }
            out.EmailVisible = visible == 1;
            return true;
        }
        case acAvatarRemove:
            return r.AtEnd();
        case acPassword: {
            if (!r.Bytes(32, out.CurrentMd5) || !r.Bytes(32, out.NewMd5) || !r.AtEnd()) {
                return false;
            }
            // Checks the form only: 32 hex digits in either case. Whether the current password is
            // right is not decided here.
            for (const std::string* s : {&out.CurrentMd5, &out.NewMd5}) {
                for (char c : *s) {
                    if (!IsHexDigit(c)) {
                        return false;
                    }
                }
            }
            return true;
        }
        case acPrivacy:
            return r.U8(out.Privacy) && r.AtEnd();
        default:
            return false;
    }
}

bool ParseOwnAvatar(std::span<const uint8_t> payload, std::vector<uint8_t>& jpeg) {
    // Cleared before the test, so a refused payload also leaves jpeg empty; only the return value
    // tells that from a message without an avatar.
    jpeg.clear();
    if (payload.empty() || payload[0] != mcOwnAvatar) {
        return false;
    }
    jpeg.assign(payload.begin() + 1, payload.end());
    return true;
}

bool EmailPassesRule(const QString& e) {
    const qsizetype n = e.size();
    int ats = 0;
    bool dot = false;
    for (QChar c : e) {
        if (c == '@') {
            ++ats;
        } else if (c == '.') {
            dot = true;
        } else if (!IsNameChar(c)) {
            return false;
        }
    }
    if (!dot || ats != 1) {
        return false;
    }
    // 0-based positions; the rule's a >= 2 is a >= 1 here.
    const qsizetype a = e.indexOf('@');
    // The last dot is the one that counts, so dots before the '@' are allowed as long as another
    // follows it.
    const qsizetype d = e.lastIndexOf('.');
    // Also keeps the index reads below in range: a >= 1 covers a - 1, d < n - 1 covers d + 1, and
    // d > a covers the two between.
    if (d <= a || d >= n - 1 || a < 1) {
        return false;
    }
    return IsNameChar(e[d - 1]) && IsNameChar(e[d + 1]) && IsNameChar(e[a - 1]) &&
           IsNameChar(e[a + 1]);
}

bool HasIllegalAccountChars(const QString& text) {
    for (QChar c : text) {
        switch (c.unicode()) {
            case '"':
            case '\\':
            case '/':
            case '?':
            case '^':
            case '(':
            case ')':
            case ';':
                return true;
            default:
                break;
        }
    }
    return false;
}

// The lengths are tested before the comparison, so two equal but short new passwords give
// NewTooShort, not Ok. Lengths count UTF-16 units.
TPasswordCheck CheckPasswordChange(const QString& current, const QString& next,
                                   const QString& repeat) {
    if (current.size() < 6) {
        return TPasswordCheck::CurrentTooShort;
    }
    if (next.size() < 6) {
        return TPasswordCheck::NewTooShort;
    }
    if (repeat.size() < 6) {
        return TPasswordCheck::RepeatTooShort;
    }
    return next == repeat ? TPasswordCheck::Ok : TPasswordCheck::Different;
}

// The upper limit counts UTF-8 bytes and the lower one UTF-16 units: eight letters of two bytes
// each make 16 bytes and are refused. With checkLength false an empty name returns Ok, which suits
// the group frame, where an empty name removes the contact from its group.
TNameCheck CheckContactName(const QString& name, bool checkLength) {
    if (checkLength && (name.toUtf8().size() > 15 || name.size() < 3)) {
        return TNameCheck::BadLength;
    }
    static const QString Bad = QStringLiteral("/'\\%<>?!&*@#;,.`\"");
    for (QChar c : name) {
        if (Bad.contains(c)) {
            return TNameCheck::BadChars;
        }
    }
    return TNameCheck::Ok;
}
