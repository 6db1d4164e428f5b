// Server terms for registrations: the terms file, the registration code and its picture, and
// the mcServerTerms payload.
//
// Terms file (UTF-8 text, lines ended by LF or CR LF):
//
//     # Comment lines (starting with #) and blank lines are allowed before the first section.
//     name = Example server
//     owner = Example owner
//     [cs]
//     Czech text, as many lines as needed...
//     [en]
//     English text...
//
// "name" and "owner" (keys in any case, blanks around "=" ignored) are each given once, before
// the first section. A section header is a line that is exactly "[cs]" (Czech, language byte 1)
// or "[en]" (English, language byte 2), each at most once; every line after it up to the next
// header belongs to the text, joined with CR LF, with leading and trailing blank lines
// dropped. No section at all is allowed (the client then shows its own default text). All
// texts must be expressible in code page 1250 and must not hold U+0000 or U+02D9 (the
// character of byte 0xFF, which ends wire fields); the whole must fit into one frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QImage;

constexpr uint8_t TermsLangCzech = 1;
constexpr uint8_t TermsLangEnglish = 2;

struct TTermsText {
    uint8_t Lang = 0;  // TermsLangCzech or TermsLangEnglish
    std::string Text;  // 8-bit text (code page 1250)
};

struct TServerTerms {
    std::string Name;   // 8-bit text
    std::string Owner;  // 8-bit text
    std::vector<TTermsText> Texts;
};

// Room kept in the mcServerTerms frame for the code picture.
constexpr size_t MaxCodePictureBytes = 16384;

bool ParseServerTerms(std::string_view fileText, TServerTerms& out, std::string* error);
bool LoadServerTerms(const std::string& path, TServerTerms& out, std::string* error);

using TTermsToken = std::array<uint8_t, 4>;
TTermsToken MakeTermsToken();

// A random code of 5 or 6 characters from letters and digits that cannot be mistaken for one
// another (no 0/O, 1/I/L, Q).
std::string MakeRegistrationCode();
// The code drawn with distortion and noise, as a JPEG picture (quality 70). Empty on failure.
std::vector<uint8_t> RenderCodePicture(std::string_view code);
// A JPEG of image through libjpeg. Empty on failure.
std::vector<uint8_t> EncodeJpeg(const QImage& image, int quality);

// [F0][token][picture length, 2 bytes LE][picture][00][name FF][owner FF]{[lang][text FF]}[00].
// Empty when the picture is larger than MaxCodePictureBytes or the whole exceeds a frame.
std::vector<uint8_t> BuildServerTerms(const TTermsToken& token, const std::vector<uint8_t>& picture,
                                      const TServerTerms& terms);
