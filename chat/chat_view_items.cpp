/*
 * Breaks message text into the items a chat view draws. TextLineItems only splits lines in one
 * style, while FormatRichText runs a TRichFormatter once over the characters, collecting a segment
 * and writing it out whenever a line, a link or a smiley ends it. Three flags carry over whether
 * the next item starts a line. The link rule exists twice, in IsLinkWord for a whole word and in
 * Append for a growing one, so a change to one must be made in the other.
 */
#include "chat/chat_view_items.h"

#include "chat/smileys.h"

// Fields that a kind does not use keep their defaults, so items made alike compare equal.
TChatItem TChatItem::MakeText(int Style, const QString& Text, bool NewLine) {
    TChatItem it;
    it.Kind = TChatItem::ikText;
    it.Style = Style;
    it.Text = Text;
    it.NewLine = NewLine;
    return it;
}

TChatItem TChatItem::MakePicture(TImageList List, int Index, bool NewLine) {
    TChatItem it;
    it.Kind = TChatItem::ikPicture;
    it.List = List;
    it.Picture = Index;
    it.NewLine = NewLine;
    return it;
}

TChatItem TChatItem::MakeBreak() {
    TChatItem it;
    it.Kind = TChatItem::ikBreak;
    it.NewLine = true;
    return it;
}

namespace {

// Length of the link prefix that Word begins with (compared in upper case), 0 for none.
int LinkPrefixLength(QStringView Word) {
    // The longest prefix has 8 characters, and Append gives up looking for one beyond that length;
    // a longer entry here needs that limit raised too.
    static const char* const kPrefixes[] = {"HTTP://", "HTTPS://", "FTP://", "FTPS://", "WWW."};
    for (const char* prefix : kPrefixes) {
        const QLatin1String p(prefix);
        if (Word.size() >= p.size() && Word.left(p.size()).compare(p, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(p.size());
        }
    }
    return 0;
}

}  // namespace

bool IsLinkWord(const QString& Word) {
    const int p = LinkPrefixLength(Word);
    if (p == 0) {
        return false;
    }
    const int dot = static_cast<int>(Word.indexOf(QLatin1Char('.'), p));
    return dot >= 0 && Word.size() - dot - 1 >= 2;
}

QString FindUrl(const QString& S) {
    QString word;
    // The loop runs one step past the end and reads a blank there, so that a last word with
    // nothing behind it is tested too.
    for (int i = 0; i <= S.size(); ++i) {
        const QChar c = i < S.size() ? S[i] : QChar(u' ');
        if (c == u' ' || c == u'\r' || c == u'\n') {
            if (IsLinkWord(word)) {
                return word;
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return QString();
}

TChatItems TextLineItems(int Style, const QString& Text, bool FirstNewLine) {
    TChatItems out;
    QString line;
    bool newLine = FirstNewLine;
    for (int i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == u'\r' || c == u'\n') {
            out.push_back(TChatItem::MakeText(Style, line, newLine));
            line.clear();
            newLine = true;
            if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
                ++i;
            }
        } else {
            line += c;
        }
    }
    // The last line is added even when empty: an empty text gives one empty item, and "a\n" gives
    // "a" and an empty one.
    out.push_back(TChatItem::MakeText(Style, line, newLine));
    return out;
}

namespace {

// The state machine that turns one message text into items.
class TRichFormatter {
public:
    TRichFormatter(int Flag, bool Smileys)
        : ContinueLine(Flag == 1), AtLineStart(Flag == 0), SmileysOn(Smileys) {}

    TChatItems Run(const QString& Text) {
        const QString s = Prepare(Text);
        const int n = static_cast<int>(s.size());
        int k = 0;  // 0-based; the loop runs while k + 1 <= n - 2
        // Prepare added three blanks. The loop handles the first, which ends the last word and so
        // writes out a final link; the other two are only there to be looked ahead at. "hi" thus
        // becomes "hi " with one blank.
        while (k < n - 2) {
            SchemeColons(s, k);
            // Once the word counts as a link, smiley codes inside it stay text, so that a picture
            // does not split the address.
            if (SmileysOn && !WordIsLink) {
                int len = 0;
                const int pic = MatchSmiley(s, k, &len);
                if (pic >= 0) {
                    FlushRich(pic);
                    ResetSegment(QString());
                    // The text after the picture belongs to the same line, so the next item must
                    // not start a new one.
                    ContinueLine = true;
                    k += len;
                    continue;
                }
            }
            const QChar c = s[k];
            if (c == u'\r') {
                LineEnd();
            } else if (c == u' ' || c == u'\n') {
                WordEnd(c);
            } else {
                Append(c);
            }
            ++k;
        }
        WriteText(Segment, ContinueLine || AfterLink);
        // The items are moved out, so a formatter serves for one Run; FormatRichText makes a new
        // one for each text.
        return std::move(Items);
    }

private:
    static QString Prepare(const QString& Text) {
        int end = static_cast<int>(Text.size());
        while (end > 0 &&
               (Text[end - 1] == u'\r' || Text[end - 1] == u'\n' || Text[end - 1] == u' ')) {
            --end;
        }
        // A text of blanks and breaks only is left untrimmed, so its lines are still shown.
        QString s = end > 0 ? Text.left(end) : Text;
        // CR LF, CR and a lone LF all end a line.
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
        s.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        return s + QStringLiteral("   ");
    }

    // The colon of a scheme prefix followed by "/" is taken as text, never as ":/".
    void SchemeColons(const QString& s, int& k) {
        // This list is separate from the link prefixes: SMB is here only to keep its colon from
        // being read as a smiley. When a scheme matches, k moves on to the "/", which Run then
        // handles as the current character.
        static const char* const kSchemes[] = {"HTTP", "FTPS", "HTTPS", "FTP", "SMB"};
        const int n = static_cast<int>(s.size());
        for (const char* scheme : kSchemes) {
            const int len = static_cast<int>(qstrlen(scheme));
            // 1-based k > len and k < n, as k0 >= len and k0 + 1 < n.
            if (k >= len && k + 1 < n && s.mid(k - len, len).toUpper() == QLatin1String(scheme) &&
                s[k + 1] == u'/') {
                Append(s[k]);
                ++k;
            }
        }
    }

    // Splits a trailing link off the segment; false when the segment does not end in one.
    bool CutLink(QString& Rest, QString& Link) const {
        if (!WordIsLink) {
            return false;
        }
        Rest = Segment.left(WordStart);
        Link = Segment.mid(WordStart);
        return true;
    }

    // The segment grows one character at a time; the link state of its last word is kept
    // up to date without rescanning it (a word that is a link stays one as it grows).
    void Append(QChar c) {
        Segment += c;
        if (c == u' ') {
            WordStart = static_cast<int>(Segment.size());
            PrefixLen = -1;
            FirstDot = -1;
            WordIsLink = false;
            return;
        }
        const int len = static_cast<int>(Segment.size()) - WordStart;
        // The prefix is looked for again with each character until it is found or the word exceeds
        // 8 characters.
        if (PrefixLen <= 0 && len <= 8) {
            PrefixLen = LinkPrefixLength(QStringView(Segment).mid(WordStart));
            if (PrefixLen > 0) {
                const int dot =
                    static_cast<int>(Segment.indexOf(QLatin1Char('.'), WordStart + PrefixLen));
                FirstDot = dot >= 0 ? dot - WordStart : -1;
            }
        } else if (PrefixLen > 0 && FirstDot < 0 && c == u'.') {
            FirstDot = len - 1;
        }
        WordIsLink = PrefixLen > 0 && FirstDot >= 0 && len - FirstDot - 1 >= 2;
    }

    void ResetSegment(const QString& Start) {
        Segment.clear();
        WordStart = 0;
        PrefixLen = -1;
        FirstDot = -1;
        WordIsLink = false;
        // Start goes through Append so that the word state matches the new segment; a starting
        // blank puts WordStart at 1.
        for (QChar c : Start) {
            Append(c);
        }
    }

    void LineEnd() {
        AtLineStart = true;
        QString rest, link;
        if (!Segment.isEmpty() && CutLink(rest, link)) {
            WriteText(rest, ContinueLine || AfterLink);
            WriteLink(link, rest.isEmpty());
        } else if (!Segment.isEmpty()) {
            WriteText(Segment, ContinueLine || AfterLink);
        } else if (!ContinueLine) {
            // An empty line gets a single blank so that it takes up a line in the view. After a
            // smiley, ContinueLine is set and the line already has content, so nothing is added.
            Items.push_back(TChatItem::MakeText(csMessageText, QStringLiteral(" "), true));
        }
        ContinueLine = false;
        AfterLink = false;
        ResetSegment(QString());
    }

    void WordEnd(QChar c) {
        QString rest, link;
        if (CutLink(rest, link)) {
            QString tail;
            const QChar last = link.back();
            if (last == u',' || last == u'.' || last == u'!') {
                tail = last;
                link.chop(1);
            }
            // A text before a second link on the same line stays on that line.
            WriteText(rest, ContinueLine || AfterLink);
            WriteLink(link, rest.isEmpty());
            if (!tail.isEmpty()) {
                Items.push_back(TChatItem::MakeText(csMessageText, tail, false));
            }
            ContinueLine = false;
            // AfterLink now takes over from ContinueLine in keeping the following text on this
            // line.
            AfterLink = true;
            AtLineStart = false;
            // The blank that ended the link begins the next segment, so it is not lost from the
            // text.
            ResetSegment(c == u'\n' ? QString() : QString(c));
        } else if (c != u'\n') {
            Append(c);
        }
    }

    void WriteText(const QString& Text, bool Continue) {
        if (!Text.isEmpty()) {
            Items.push_back(TChatItem::MakeText(csMessageText, Text, !Continue));
        }
    }

    void WriteLink(const QString& Link, bool Alone) {
        // A link starts a line only when nothing precedes it there. A second link on a line has at
        // least the blank after the first in front of it, so Alone is false.
        const bool newLine = Alone && !ContinueLine;
        Items.push_back(TChatItem::MakeText(csWebLink, Link, newLine));
    }

    void FlushRich(int Picture) {
        // The first item of a line, whether text or picture, starts it and the next continues it.
        // The segment cannot end in a link here, because Run looks for smileys only outside links.
        if (AtLineStart) {
            if (!Segment.isEmpty()) {
                Items.push_back(TChatItem::MakeText(csMessageText, Segment, true));
                Items.push_back(TChatItem::MakePicture(TImageList::Smilies, Picture, false));
            } else {
                Items.push_back(TChatItem::MakePicture(TImageList::Smilies, Picture, true));
            }
        } else {
            WriteText(Segment, true);
            Items.push_back(TChatItem::MakePicture(TImageList::Smilies, Picture, false));
        }
        AtLineStart = false;
    }

    TChatItems Items;
    QString Segment;
    int WordStart = 0;   // where the segment's last word begins
    int PrefixLen = -1;  // its link prefix length; -1 not known yet, 0 none
    int FirstDot = -1;   // its first full stop after the prefix, -1 none
    bool WordIsLink = false;
    // Set by Flag 1 or a smiley: the next text or link stays on the current line.
    bool ContinueLine;
    // Read only by FlushRich, to decide whether a smiley or the text before it opens a line.
    bool AtLineStart;
    bool AfterLink = false;
    bool SmileysOn;
};

}  // namespace

TChatItems FormatRichText(const QString& Text, int Flag, bool SmileyPictures) {
    return TRichFormatter(Flag, SmileyPictures).Run(Text);
}
