#include "chat/chat_view_items.h"

#include "chat/smileys.h"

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

bool IsLinkWord(const QString& Word) {
    static const char* const kPrefixes[] = {"HTTP://", "HTTPS://", "FTP://", "FTPS://", "WWW."};
    for (const char* prefix : kPrefixes) {
        const QString p = QString::fromLatin1(prefix);
        if (Word.size() > p.size() && Word.left(p.size()).toUpper() == p) {
            const int dot = static_cast<int>(Word.indexOf(QLatin1Char('.'), p.size()));
            return dot >= 0 && Word.size() - dot - 1 >= 2;
        }
    }
    return false;
}

QString FindUrl(const QString& S) {
    QString word;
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
        while (k < n - 2) {
            SchemeColons(s, k);
            if (SmileysOn && FindUrl(Segment).isEmpty()) {
                int len = 0;
                const int pic = MatchSmiley(s, k, &len);
                if (pic >= 0) {
                    FlushRich(pic);
                    Segment.clear();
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
                Segment += c;
            }
            ++k;
        }
        WriteText(Segment, ContinueLine || AfterLink);
        return std::move(Items);
    }

private:
    static QString Prepare(const QString& Text) {
        int end = static_cast<int>(Text.size());
        while (end > 0 && (Text[end - 1] == u'\r' || Text[end - 1] == u'\n' ||
                           Text[end - 1] == u' ')) {
            --end;
        }
        QString s = end > 0 ? Text.left(end) : Text;
        return s + QStringLiteral("   ");
    }

    // The colon of a scheme prefix followed by "/" is taken as text, never as ":/".
    void SchemeColons(const QString& s, int& k) {
        static const char* const kSchemes[] = {"HTTP", "FTPS", "HTTPS", "FTP", "SMB"};
        const int n = static_cast<int>(s.size());
        for (const char* scheme : kSchemes) {
            const int len = static_cast<int>(qstrlen(scheme));
            // 1-based k > len and k < n, as k0 >= len and k0 + 1 < n.
            if (k >= len && k + 1 < n &&
                s.mid(k - len, len).toUpper() == QLatin1String(scheme) && s[k + 1] == u'/') {
                Segment += s[k];
                ++k;
            }
        }
    }

    // Splits a trailing link off the segment; false when the segment does not end in one.
    bool CutLink(QString& Rest, QString& Link) const {
        const int sp = static_cast<int>(Segment.lastIndexOf(QLatin1Char(' ')));
        const QString last = Segment.mid(sp + 1);
        if (!IsLinkWord(last)) {
            return false;
        }
        Rest = Segment.left(sp + 1);
        Link = last;
        return true;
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
            Items.push_back(TChatItem::MakeText(csMessageText, QStringLiteral(" "), true));
        }
        ContinueLine = false;
        AfterLink = false;
        Segment.clear();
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
            AfterLink = true;
            AtLineStart = false;
            Segment = c == u'\n' ? QString() : QString(c);
        } else if (c != u'\n') {
            Segment += c;
        }
    }

    void WriteText(const QString& Text, bool Continue) {
        if (!Text.isEmpty()) {
            Items.push_back(TChatItem::MakeText(csMessageText, Text, !Continue));
        }
    }

    void WriteLink(const QString& Link, bool Alone) {
        const bool newLine = Alone && !ContinueLine;
        Items.push_back(TChatItem::MakeText(csWebLink, Link, newLine));
    }

    void FlushRich(int Picture) {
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
    bool ContinueLine;
    bool AtLineStart;
    bool AfterLink = false;
    bool SmileysOn;
};

}  // namespace

TChatItems FormatRichText(const QString& Text, int Flag, bool SmileyPictures) {
    return TRichFormatter(Flag, SmileyPictures).Run(Text);
}
