/*
 * Turns the terms file into 8-bit fields, draws registration codes as noisy JPEG pictures and
 * packs token, picture and terms into one payload. LoadServerTerms reads the file and hands its
 * text to ParseServerTerms; BuildServerTerms later lays the parsed result out for the wire. The
 * parser already reserves room for the largest picture allowed, so terms it accepts still fit once
 * a picture is added. Failures come back as false with a message, or as an empty vector, and no
 * state is kept between calls.
 */
#include "localserver/terms.h"

#include <QByteArrayView>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cctype>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "crypto/random.h"
#include "platform/jpeg_encoder.h"
#include "session/wire/frame.h"
#include "session/wire/message_codes.h"

namespace {

// ---- terms file ----

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) {
        --e;
    }
    return std::string(s.substr(b, e - b));
}

// The false result lets a caller report and fail in one return statement; a null error just loses
// the text.
bool SetError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
    return false;
}

// UTF-8 text to code page 1250; false when a character has no byte there or would end a field.
bool To8Bit(const std::string& utf8, std::string& out) {
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // U+02D9 has a byte in code page 1250, so the encoder would report no error for it. That byte
    // is 0xFF, which would end the wire field early, hence the check by hand.
    if (text.contains(QChar(u'\u02D9')) || text.contains(QChar(u'\0'))) {
        return false;
    }
    QStringEncoder encoder("windows-1250");
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return false;
    }
    out.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

// Only the blank lines at both ends go; those between text lines stay. {"", "a", "", "b", " "}
// gives b = 1 and e = 4, so the result is "a\r\n\r\nb". Lines that are all blank give an empty
// string.
std::string JoinText(const std::vector<std::string>& lines) {
    size_t b = 0, e = lines.size();
    while (b < e && Trim(lines[b]).empty()) {
        ++b;
    }
    while (e > b && Trim(lines[e - 1]).empty()) {
        --e;
    }
    std::string out;
    for (size_t i = b; i < e; ++i) {
        if (i > b) {
            out += "\r\n";
        }
        out += lines[i];
    }
    return out;
}

// ---- code picture ----

// Stroke glyphs on a 5 x 7 grid: points "xy", polylines separated by '|'.
struct TGlyph {
    // Upper-case letter or digit, because FindGlyph compares against the upper-case form.
    char C;
    const char* Strokes;
};

// Must cover every character of CodeAlphabet, as RenderCodePicture gives up on a character without
// an entry. x runs 0 to 4 and y runs 0 to 6 downwards: 'T' is a bar from (0, 0) to (4, 0) and a
// stem from (2, 0) to (2, 6).
constexpr TGlyph Glyphs[] = {
    {'A', "06 20 46|14 34"},
    {'B', "00 06 36 45 44 33 03|33 42 41 30 00"},
    {'C', "40 10 01 05 16 46"},
    {'D', "00 06 26 45 41 20 00"},
    {'E', "40 00 06 46|03 33"},
    {'F', "40 00 06|03 33"},
    {'G', "40 10 01 05 16 46 43 23"},
    {'H', "00 06|40 46|03 43"},
    {'J', "40 45 36 16 05"},
    {'K', "00 06|40 03 46"},
    {'M', "06 00 23 40 46"},
    {'N', "06 00 46 40"},
    {'P', "06 00 30 41 42 33 03"},
    {'R', "06 00 30 41 42 33 03|23 46"},
    {'S', "40 10 01 02 13 33 44 45 36 06"},
    {'T', "00 40|20 26"},
    {'U', "00 05 16 36 45 40"},
    {'V', "00 26 40"},
    {'W', "00 16 23 36 40"},
    {'X', "00 46|40 06"},
    {'Y', "00 23 40|23 26"},
    {'Z', "00 40 06 46"},
    {'2', "01 10 30 41 42 06 46"},
    {'3', "00 40 23 33 44 45 36 16 05"},
    {'4', "30 04 44|32 36"},
    {'5', "40 00 03 33 44 45 36 06"},
    {'6', "40 10 01 05 16 36 45 44 33 03"},
    {'7', "00 40 16"},
    {'8', "10 01 02 13 33 44 45 36 16 05 04 13|33 42 41 30 10"},
    {'9', "43 13 02 01 10 30 41 45 36 06"},
};

const TGlyph* FindGlyph(char c) {
    for (const TGlyph& g : Glyphs) {
        // The cast keeps a negative char out of std::toupper, which is undefined for such values.
        if (g.C == std::toupper(static_cast<unsigned char>(c))) {
            return &g;
        }
    }
    return nullptr;
}

// The first point of a polyline moves the pen and later ones draw to it. With unit 5 the point
// "06" lands at ((0 - 2) * 5, (6 - 3) * 5) = (-10, 15).
QPainterPath GlyphPath(const TGlyph& g, double unit) {
    QPainterPath path;
    bool start = true;
    for (const char* p = g.Strokes; *p;) {
        if (*p == '|') {
            start = true;
            ++p;
        } else if (*p == ' ') {
            ++p;
        } else {
            // Centred on the glyph's middle (2, 3).
            const QPointF pt((p[0] - '0' - 2) * unit, (p[1] - '0' - 3) * unit);
            if (start) {
                path.moveTo(pt);
            } else {
                path.lineTo(pt);
            }
            start = false;
            // A point takes two characters without a check, so a lone digit in the table would
            // carry p past the end of the string.
            p += 2;
        }
    }
    return path;
}

// A field of the terms frame must not hold its terminator.
bool FitsField(const std::string& s) {
    return s.find('\xFF') == std::string::npos;
}

constexpr std::string_view CodeAlphabet = "ABCDEFGHJKMNPRSTUVWXYZ23456789";

}  // namespace

bool ParseServerTerms(std::string_view fileText, TServerTerms& out, std::string* error) {
    // The decoded text is thrown away; only the error flag counts. Without this check
    // QString::fromUtf8 would later turn bad bytes into replacement characters and the message
    // would blame a character instead of the encoding.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)utf8.decode(QByteArrayView(fileText.data(), qsizetype(fileText.size())));
    if (utf8.hasError()) {
        return SetError(error, "the terms file is not UTF-8 text");
    }
    // A byte order mark left in place would stick to the first line, so that a leading "name"
    // would be an unknown key.
    if (fileText.substr(0, 3) == "\xEF\xBB\xBF") {
        fileText.remove_prefix(3);
    }
    // Everything is gathered here and moved to out at the very end, so a failed parse leaves the
    // caller's terms untouched.
    TServerTerms terms;
    bool haveName = false, haveOwner = false;
    int section = 0;  // language byte of the open section
    std::vector<std::string> lines;
    // Indexed by the language byte, 1 or 2; slot 0 stays unused.
    bool seen[3] = {false, false, false};

    // Stores the collected lines under the current section. It runs at each header and once after
    // the loop, since the last section has no header behind it. Before the first section there is
    // nothing to store, and a section without lines still gives an entry with empty text.
    auto closeSection = [&]() -> bool {
        if (section == 0) {
            return true;
        }
        TTermsText t;
        t.Lang = uint8_t(section);
        if (!To8Bit(JoinText(lines), t.Text)) {
            return SetError(error, std::string("the [") + (section == 1 ? "cs" : "en") +
                                       "] text has a character that 8-bit text cannot carry");
        }
        terms.Texts.push_back(std::move(t));
        lines.clear();
        return true;
    };

    std::istringstream in{std::string(fileText)};
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // getline cuts at LF only; a CR left behind would keep "[cs]" from matching.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (line == "[cs]" || line == "[en]") {
            // The old section must be closed before section changes, because closeSection takes
            // the language from it.
            if (!closeSection()) {
                return false;
            }
            section = line == "[cs]" ? TermsLangCzech : TermsLangEnglish;
            if (seen[section]) {
                return SetError(error, where + "the section " + line + " is given twice");
            }
            seen[section] = true;
            continue;
        }
        // Inside a section lines are kept as they are: "# x", "name = y" and even "[de]" are text
        // there, and only an exact [cs] or [en] ends it.
        if (section != 0) {
            lines.push_back(line);
            continue;
        }
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        if (t[0] == '[') {
            return SetError(error, where + "unknown section " + t + " (use [cs] or [en])");
        }
        // The first "=" splits the line, so "name = a=b" gives the value "a=b".
        const size_t eq = t.find('=');
        if (eq == std::string::npos) {
            return SetError(error, where + "expected name = ..., owner = ... or a section");
        }
        std::string key = Trim(t.substr(0, eq));
        for (char& c : key) {
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        const std::string value = Trim(t.substr(eq + 1));
        // One pointer answers two questions: null means an unknown key, and a flag already set
        // means a repeated one.
        bool* have = key == "name" ? &haveName : key == "owner" ? &haveOwner : nullptr;
        if (!have) {
            return SetError(error, where + "unknown key \"" + key + "\"");
        }
        if (*have) {
            return SetError(error, where + "\"" + key + "\" is given twice");
        }
        *have = true;
        if (!To8Bit(value, key == "name" ? terms.Name : terms.Owner)) {
            return SetError(error, where + "a character that 8-bit text cannot carry");
        }
    }
    if (!closeSection()) {
        return false;
    }
    // Must match the layout BuildServerTerms writes, with the picture at its largest. The fixed
    // parts are code, token, picture length, filler byte, two field ends and the closing zero:
    // with empty fields and no texts this is 16395 bytes.
    size_t size =
        1 + 4 + 2 + MaxCodePictureBytes + 1 + terms.Name.size() + 1 + terms.Owner.size() + 1 + 1;
    for (const TTermsText& t : terms.Texts) {
        size += 1 + t.Text.size() + 1;
    }
    // The message leaves the picture's reserve out of both numbers, so they speak of the part the
    // file's author can shorten.
    if (size > MaxSendPayload) {
        return SetError(error, "the terms are too long for one frame (" +
                                   std::to_string(size - MaxCodePictureBytes) + " bytes, at most " +
                                   std::to_string(MaxSendPayload - MaxCodePictureBytes) + ")");
    }
    out = std::move(terms);
    return true;
}

bool LoadServerTerms(const std::string& path, TServerTerms& out, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return SetError(error, "cannot read the terms file " + path);
    }
    std::ostringstream s;
    s << f.rdbuf();
    // A separate string lets the path be put in front of the message even when error is null.
    std::string parseError;
    if (!ParseServerTerms(s.str(), out, &parseError)) {
        return SetError(error, path + ": " + parseError);
    }
    return true;
}

TTermsToken MakeTermsToken() {
    TTermsToken t;
    RandomBytes(t.data(), t.size());
    return t;
}

std::string MakeRegistrationCode() {
    const int length = 5 + Random(2);
    std::string code;
    for (int i = 0; i < length; ++i) {
        // Random(n) has to stay within 0 to n - 1 here, as the index must not pass 29, the last of
        // the 30 characters.
        code += CodeAlphabet[size_t(Random(int32_t(CodeAlphabet.size())))];
    }
    return code;
}

std::vector<uint8_t> EncodeJpeg(const QImage& image, int quality) {
    if (image.isNull()) {
        return {};
    }
    // QImage pads each row to a multiple of four bytes, so the row length is passed along with the
    // width: at 170 pixels the colours take 510 bytes and the row 512.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return CompressRgbJpeg(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()),
                           quality);
}

// Paints in layers: background lines, characters, waves, speckles. The last two go over the
// characters on purpose of the order, so moving them changes what covers the code.
std::vector<uint8_t> RenderCodePicture(std::string_view code) {
    constexpr int Advance = 30;
    constexpr int Height = 60;
    if (code.empty() || code.size() > 12) {
        return {};
    }
    uint32_t seed;
    RandomBytes(&seed, sizeof seed);
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // Each character gets a 30 pixel cell, with 10 pixels of margin at either end: 5 characters
    // give 170 pixels, and the limit of 12 gives 380.
    const int width = Advance * int(code.size()) + 20;
    QImage img(width, Height, QImage::Format_RGB32);
    img.fill(QColor(pick(225, 250), pick(225, 250), pick(225, 250)));
    // Declared after img so that an early return destroys the painter before the image it paints
    // on.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    for (int i = 0; i < 6; ++i) {  // background lines
        p.setPen(QPen(QColor(pick(120, 200), pick(120, 200), pick(120, 200)), uniform(1, 2)));
        p.drawLine(QPointF(uniform(0, width), uniform(0, Height)),
                   QPointF(uniform(0, width), uniform(0, Height)));
    }
    for (size_t i = 0; i < code.size(); ++i) {
        const TGlyph* g = FindGlyph(code[i]);
        if (!g) {
            return {};
        }
        // Without save and restore the shift, turn and slant of one character would carry over to
        // the next.
        p.save();
        // Puts the origin at the middle of the cell, x = 25 for the first character and 55 for the
        // second, give or take 3. GlyphPath draws around the origin, so the turn and slant that
        // follow leave the character in its cell.
        p.translate(10 + Advance * (double(i) + 0.5) + uniform(-3, 3),
                    Height / 2.0 + uniform(-5, 5));
        p.rotate(uniform(-18, 18));
        p.shear(uniform(-0.2, 0.2), 0);
        QPen pen(QColor(pick(0, 90), pick(0, 90), pick(0, 110)), uniform(2.5, 3.5));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        // The grid spans 4 by 6 units, so a glyph is 20 to 24 pixels wide and 30 to 36 high before
        // it is distorted.
        p.drawPath(GlyphPath(*g, uniform(5.0, 6.0)));
        p.restore();
    }
    for (int i = 0; i < 3; ++i) {  // lines across the code
        p.setPen(QPen(QColor(pick(40, 140), pick(40, 140), pick(40, 140)), 1.5));
        QPainterPath wave;
        const double y0 = uniform(10, Height - 10);
        const double amp = uniform(3, 10), phase = uniform(0, 6.3), freq = uniform(0.02, 0.06);
        wave.moveTo(0, y0 + amp * std::sin(phase));
        // At the highest frequency a step of 4 pixels is 0.24 radians, short enough for straight
        // pieces to look like a curve.
        for (int x = 4; x <= width; x += 4) {
            wave.lineTo(x, y0 + amp * std::sin(phase + freq * x));
        }
        p.drawPath(wave);
    }
    // One speckle for every 40 pixels of area: 255 on a picture 170 wide.
    for (int i = 0; i < width * Height / 40; ++i) {  // speckles
        p.setPen(QPen(QColor(pick(0, 255), pick(0, 255), pick(0, 255)), 1));
        p.drawPoint(QPointF(uniform(0, width), uniform(0, Height)));
    }
    p.end();
    return EncodeJpeg(img, 70);
}

std::vector<uint8_t> BuildServerTerms(const TTermsToken& token, const std::vector<uint8_t>& picture,
                                      const TServerTerms& terms) {
    if (picture.size() > MaxCodePictureBytes || !FitsField(terms.Name) || !FitsField(terms.Owner)) {
        return {};
    }
    for (const TTermsText& t : terms.Texts) {
        // A language byte of 0 would read as the zero that closes the list of texts.
        if (t.Lang == 0 || !FitsField(t.Text)) {
            return {};
        }
    }
    size_t size = 1 + token.size() + 2 + picture.size() + 1 + terms.Name.size() + 1 +
                  terms.Owner.size() + 1 + 1;
    for (const TTermsText& t : terms.Texts) {
        size += 1 + t.Text.size() + 1;
    }
    if (size > MaxSendPayload) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(size);
    out.push_back(mcServerTerms);
    out.insert(out.end(), token.begin(), token.end());
    // The limit of 16384 keeps the length within two bytes. 5000 is 0x1388 and goes out as 88 13.
    out.push_back(uint8_t(picture.size() & 0xFF));
    out.push_back(uint8_t(picture.size() >> 8));
    out.insert(out.end(), picture.begin(), picture.end());
    out.push_back(0x00);  // not read by the client
    auto field = [&out](const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0xFF);
    };
    field(terms.Name);
    field(terms.Owner);
    for (const TTermsText& t : terms.Texts) {
        out.push_back(t.Lang);
        field(t.Text);
    }
    out.push_back(0x00);
    return out;
}
