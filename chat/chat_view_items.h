// The content of a chat view as plain items, and the formatting of message text into them.
#pragma once

#include <QString>

#include <vector>

// Text style numbers shared by every writer into a chat view.
enum : int {
    csMessageText = 0,
    csOwnHeader = 1,
    csPartnerHeader = 2,
    csNote = 3,
    csWebLink = 4,
    csCommandLink = 5,
    csSpacer = 6,
    csHistoryLine = 7,
    csInfoLine = 8,
    csUnused = 9,
    csFirstRoomMember = 10,
};

// True for the two clickable styles.
inline bool IsJumpStyle(int Style) {
    return Style == csWebLink || Style == csCommandLink;
}

// Image lists a picture item can come from.
enum class TImageList { Smilies, Status16 };

// One item of a view: a text in a style, a picture or a break (horizontal rule on a line
// of its own). NewLine: the item starts a new line, else it continues the current one.
struct TChatItem {
    enum TKind { ikText, ikPicture, ikBreak };
    TKind Kind = ikText;
    int Style = csMessageText;
    QString Text;
    TImageList List = TImageList::Smilies;
    int Picture = 0;
    bool NewLine = true;

    static TChatItem MakeText(int Style, const QString& Text, bool NewLine);
    static TChatItem MakePicture(TImageList List, int Index, bool NewLine);
    static TChatItem MakeBreak();
    bool operator==(const TChatItem&) const = default;
};
using TChatItems = std::vector<TChatItem>;

// The link rule: the first word (split at space, CR and LF) that begins, compared in upper
// case, with "HTTP://", "HTTPS://", "FTP://", "FTPS://" or "WWW." and has, after the
// prefix, a full stop followed by at least two more characters. Empty when none.
QString FindUrl(const QString& S);
bool IsLinkWord(const QString& Word);

// Message text as view items: lines, web links (style 4) and smiley pictures. Flag 0: the
// text begins on a new line; 1: it continues the current line. Every style-4 item is a web
// link whose text is its target.
TChatItems FormatRichText(const QString& Text, int Flag, bool SmileyPictures);

// Splits Text at line breaks (CR LF, CR or LF) into items of Style: the first starts a new
// line when FirstNewLine, every further one starts a new line.
TChatItems TextLineItems(int Style, const QString& Text, bool FirstNewLine);
