// The smiley codes of the chat view, the picker's entries and the 21 smiley pictures.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

constexpr int SmileyCount = 21;
constexpr int SmileySize = 19;  // pictures are SmileySize by SmileySize pixels

struct TSmileyCode {
    QString Code;
    int Picture = 0;  // 0..SmileyCount-1
};

// The recognised codes in the order they are tried at each position (the first match wins).
const std::vector<TSmileyCode>& SmileyCodes();

// The picture of the first code that matches Text at Pos (0-based, case-sensitive), or -1.
// CodeLen receives the length of the matched code.
int MatchSmiley(const QString& Text, int Pos, int* CodeLen = nullptr);

// One entry of the smiley picker: its code, place (column 1..3, row 1..7) and picture.
struct TPickerEntry {
    QString Code;
    int Column = 1;
    int Row = 1;
    int Picture = 0;
};
const std::vector<TPickerEntry>& SmileyPickerEntries();

// Picture Index (0..20) drawn at run time; a null image for any other index.
QImage SmileyPicture(int Index);
// All 21 pictures, drawn once.
const std::vector<QImage>& SmileyPictures();
