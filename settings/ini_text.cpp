/*
 * Splits an ini file into lines with their line ends, finds values by scanning those lines and
 * edits single lines in place. A load replaces the lines and clears the changed mark. A lookup
 * goes from the section name to its header's index, then to the key's line and the position of its
 * equals sign; the value is cut out last. No index is kept beside the lines, so a position holds
 * only until the next insertion or deletion. Saving joins the lines again and leaves the changed
 * mark as it was.
 */
#include "settings/ini_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace {

// Settings files are a few kilobytes; anything far larger is not one of ours.
constexpr qint64 kMaxIniFileSize = 16 * 1024 * 1024;

QString FromFile(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1250");
    return decoder.decode(bytes);
}

QByteArray ToFile(const QString& text) {
    QStringEncoder encoder("windows-1250");
    return encoder.encode(text);
}

// A carriage return counts as blank because loading strips one only before a line feed: a file
// ending in "a=1\r" still reads as 1.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

QByteArray TrimBlanks(const QByteArray& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s[b])) {
        ++b;
    }
    while (e > b && IsBlank(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b);
}

// Expects a trimmed value. The length test keeps a lone quote from serving as both ends, and a
// value with unlike ends, such as "abc', stays whole.
QByteArray Unquote(const QByteArray& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.mid(1, v.size() - 2);
    }
    return v;
}

// Compares decoded text, not bytes, so that case is also ignored for accented letters.
bool SameName(const QByteArray& stored, const QString& wanted) {
    return FromFile(stored).compare(wanted, Qt::CaseInsensitive) == 0;
}

// The section name of a header line, or nothing when the line is not a header.
std::optional<QByteArray> HeaderName(const QByteArray& text) {
    // Text after the closing bracket is ignored: "[ Main ] x" gives "Main". "[Main" without the
    // bracket is no header and stays an ordinary line of the section above it.
    const QByteArray t = TrimBlanks(text);
    if (t.isEmpty() || t[0] != '[') {
        return std::nullopt;
    }
    const qsizetype close = t.indexOf(']');
    if (close < 0) {
        return std::nullopt;
    }
    return TrimBlanks(t.mid(1, close - 1));
}

// Only a semicolon that comes first on the line makes a comment; one after a value belongs to the
// value.
bool IsComment(const QByteArray& text) {
    const QByteArray t = TrimBlanks(text);
    return !t.isEmpty() && t[0] == ';';
}

QByteArray CleanValue(const QString& value) {
    QByteArray v = ToFile(value);
    for (char& c : v) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
    return v;
}

}  // namespace

// Reads an optional sign, an optional hexadecimal prefix, then digits to the end; one foreign
// character rejects the whole text. "-0x10" gives -16, "$FF" gives 255, and "12 px" gives nothing.
std::optional<int> ParseIniInteger(const QByteArray& text) {
    const QByteArray t = TrimBlanks(text);
    if (t.isEmpty()) {
        return std::nullopt;
    }
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == '-' || t[0] == '+') {
        negative = t[0] == '-';
        i = 1;
    }
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        i += 1;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it is not a number.
    if (i >= t.size()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // The limit is tested after each digit, so the 64-bit value cannot overflow however long
        // the text is.
        value = value * base + digit;
        // Hexadecimal may spell a full 32-bit pattern (colours); decimal must fit an int.
        const qint64 limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
        if (value > limit) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Going through 32 unsigned bits turns the upper half of the hexadecimal range into negative
    // numbers: "$FFFFFFFF" becomes -1.
    return static_cast<int>(static_cast<uint32_t>(value));
}

bool TIniText::LoadFromFile(const QString& path) {
    Lines.clear();
    Changed = false;
    QFile file(path);
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIniFileSize) {
        return false;
    }
    // Read what the file holds (one byte more shows a file that grew past the limit): a read
    // of the limit itself would reserve the whole limit first.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), kMaxIniFileSize) + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxIniFileSize) {
        return false;
    }
    LoadFromBytes(bytes);
    return true;
}

// Each line remembers its own end, so files with mixed ends survive. "a\r\nb" gives two lines, the
// second with an empty end; a line feed at the very end of the file does not add an empty line.
void TIniText::LoadFromBytes(const QByteArray& bytes) {
    Lines.clear();
    Changed = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        TLine line;
        if (nl < 0) {
            line.Text = bytes.mid(start);
            start = bytes.size();
        } else {
            line.Text = bytes.mid(start, nl - start);
            line.Eol = "\n";
            if (line.Text.endsWith('\r')) {
                line.Text.chop(1);
                line.Eol = "\r\n";
            }
            start = nl + 1;
        }
        Lines.push_back(std::move(line));
    }
}

// With no edits since the load, this gives back exactly the bytes that were loaded.
QByteArray TIniText::ToBytes() const {
    QByteArray out;
    for (const TLine& line : Lines) {
        out += line.Text;
        out += line.Eol;
    }
    return out;
}

// The rights are narrowed before the first byte is written, so the content never lies in the
// temporary file under wider ones. Every failure before the commit leaves the file at path as it
// was.
bool TIniText::SaveToFile(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Settings, group and room files hold the user's private data: for the owner's eyes only.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = ToBytes();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The first of several sections with the same name wins; they are not merged. Lines above the
// first header belong to no section and cannot be reached by name.
int TIniText::FindSection(const QString& section) const {
    for (size_t i = 0; i < Lines.size(); ++i) {
        const auto name = HeaderName(Lines[i].Text);
        if (name && SameName(*name, section)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Needs the index of an existing header. For a header on the last line it gives the number of
// lines, which callers use as an exclusive end.
int TIniText::SectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    while (i < Lines.size() && !HeaderName(Lines[i].Text)) {
        ++i;
    }
    return static_cast<int>(i);
}

// Accepts the -1 of a failed FindSection and answers with a position of -1, so callers can chain
// the two without a test. The first of several equal keys wins.
TIniText::TKeyPos TIniText::FindKey(int header, const QString& key) const {
    if (header < 0) {
        return {};
    }
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QByteArray& text = Lines[i].Text;
        if (IsComment(text)) {
            continue;
        }
        // The first equals sign divides key and value, so "a=b=c" is key "a" with value "b=c". The
        // position counts from the start of the untrimmed line, as the callers cut there.
        const qsizetype eq = text.indexOf('=');
        if (eq < 0) {
            continue;
        }
        const QByteArray name = TrimBlanks(text.left(eq));
        if (!name.isEmpty() && SameName(name, key)) {
            return {i, static_cast<int>(eq)};
        }
    }
    return {};
}

bool TIniText::HasSection(const QString& section) const {
    return FindSection(section) >= 0;
}

bool TIniText::HasKey(const QString& section, const QString& key) const {
    return FindKey(FindSection(section), key).Line >= 0;
}

// Gives the names in file order. A repeated key is listed once, in its first spelling, which
// matches the line FindKey would choose.
QStringList TIniText::SectionKeys(const QString& section) const {
    QStringList keys;
    const int header = FindSection(section);
    if (header < 0) {
        return keys;
    }
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QByteArray& text = Lines[i].Text;
        const qsizetype eq = text.indexOf('=');
        if (IsComment(text) || eq < 0) {
            continue;
        }
        const QString name = FromFile(TrimBlanks(text.left(eq)));
        if (!name.isEmpty() && !keys.contains(name, Qt::CaseInsensitive)) {
            keys.append(name);
        }
    }
    return keys;
}

std::optional<QByteArray> TIniText::RawValue(const QString& section, const QString& key) const {
    const TKeyPos pos = FindKey(FindSection(section), key);
    if (pos.Line < 0) {
        return std::nullopt;
    }
    // Trimming comes before unquoting, so blanks inside the quotes are kept: k = " a " gives a
    // value with a blank on each side.
    return Unquote(TrimBlanks(Lines[pos.Line].Text.mid(pos.EqualsAt + 1)));
}

QString TIniText::ReadString(const QString& section, const QString& key, const QString& def) const {
    const auto raw = RawValue(section, key);
    return raw ? FromFile(*raw) : def;
}

int TIniText::ReadInteger(const QString& section, const QString& key, int def) const {
    const auto raw = RawValue(section, key);
    if (!raw) {
        return def;
    }
    return ParseIniInteger(*raw).value_or(def);
}

// The default passes through as 1 or 0, so a missing or unreadable number yields it unchanged.
bool TIniText::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Has three outcomes: a missing section is appended with the key, an existing key has its value
// replaced, and a new key is inserted into its section. The value must hold no line breaks, which
// is why text comes through CleanValue first. Lines added here end in "\r\n" whatever the others
// use.
void TIniText::WriteRaw(const QString& section, const QString& key, const QByteArray& value) {
    int header = FindSection(section);
    if (header < 0) {
        // Without this the new header would be glued to a last line that has no line end.
        if (!Lines.empty() && Lines.back().Eol.isEmpty()) {
            Lines.back().Eol = "\r\n";
        }
        Lines.push_back({"[" + ToFile(section) + "]", "\r\n"});
        Lines.push_back({ToFile(key) + "=" + value, "\r\n"});
        Changed = true;
        return;
    }
    const TKeyPos pos = FindKey(header, key);
    if (pos.Line >= 0) {
        TLine& line = Lines[pos.Line];
        // Quotes do not count as a difference: writing 5 over "5" keeps the quoted line and does
        // not set the changed mark.
        if (Unquote(TrimBlanks(line.Text.mid(pos.EqualsAt + 1))) == value &&
            TrimBlanks(value) == value) {
            return;
        }
        // Everything up to the equals sign is kept, but blanks and quotes after it go: "Key = old"
        // becomes "Key =new".
        line.Text = line.Text.left(pos.EqualsAt + 1) + value;
        Changed = true;
        return;
    }
    // A new key goes after the last non-blank line of its section.
    int after = header;
    // Blank lines that separate this section from the next stay below the new key; in a section
    // without content the key lands right under the header.
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        if (!TrimBlanks(Lines[i].Text).isEmpty()) {
            after = i;
        }
    }
    if (Lines[after].Eol.isEmpty()) {
        Lines[after].Eol = "\r\n";
    }
    Lines.insert(Lines.begin() + after + 1, TLine{ToFile(key) + "=" + value, "\r\n"});
    Changed = true;
}

void TIniText::WriteString(const QString& section, const QString& key, const QString& value) {
    WriteRaw(section, key, CleanValue(value));
}

void TIniText::WriteInteger(const QString& section, const QString& key, int value) {
    WriteRaw(section, key, QByteArray::number(value));
}

void TIniText::WriteBool(const QString& section, const QString& key, bool value) {
    WriteRaw(section, key, value ? "1" : "0");
}

// Removes the first matching line only, so a second line with the same key would be found from
// then on. The header stays even when its section becomes empty.
void TIniText::DeleteKey(const QString& section, const QString& key) {
    const TKeyPos pos = FindKey(FindSection(section), key);
    if (pos.Line >= 0) {
        Lines.erase(Lines.begin() + pos.Line);
        Changed = true;
    }
}
