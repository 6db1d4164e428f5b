// An ini file held as its lines, so that writing it back changes only the values that were
// set: section and key order, comments, blank lines, line ends and untouched values stay
// byte for byte. Sections and keys are found without regard to case; text values are 8-bit
// Windows-1250 in the file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class TIniText {
public:
    // Missing file: empty content and true. Unreadable file: empty content and false.
    bool LoadFromFile(const QString& path);
    void LoadFromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;
    // Writes a temporary file beside path and renames it over path.
    bool SaveToFile(const QString& path) const;

    bool HasSection(const QString& section) const;
    bool HasKey(const QString& section, const QString& key) const;
    QStringList SectionKeys(const QString& section) const;

    // The value as Windows reads it: blanks around it removed, one pair of enclosing quotes
    // removed. Empty optional when the key is missing.
    std::optional<QByteArray> RawValue(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal (optionally signed) or hexadecimal with "$" or "0x"; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Integer other than 0 is true; missing or not a number gives def.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // A value equal to the one stored leaves the line untouched. Line breaks and NUL bytes
    // in the value are written as blanks, so a value cannot add lines to the file.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);

    bool Modified() const { return Changed; }

private:
    struct TLine {
        QByteArray Text;  // without the line end
        QByteArray Eol;   // "\r\n", "\n" or empty (last line without end)
    };
    struct TKeyPos {
        int Line = -1;
        int EqualsAt = -1;
    };

    int FindSection(const QString& section) const;  // line index of the header, or -1
    int SectionEnd(int header) const;               // index of the next header or size
    TKeyPos FindKey(int header, const QString& key) const;
    void WriteRaw(const QString& section, const QString& key, const QByteArray& value);

    std::vector<TLine> Lines;
    bool Changed = false;
};

// Integer parsing shared by the settings code: the same rules as TIniText::ReadInteger.
std::optional<int> ParseIniInteger(const QByteArray& text);
