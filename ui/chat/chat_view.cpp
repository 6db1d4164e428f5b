/*
 * Shows a conversation in a read-only text browser. ItemList is the lasting record and the
 * document is drawn from it: additions go through AddItems, which draws at the end, while style
 * changes, new pictures and deletions redraw everything with Render. Both paths use RenderItem and
 * share Jumps, AtDocStart and AfterBreak, so these must always describe the end of the document.
 * Views enter themselves in a registry, through which a change of look reaches all of them.
 */
#include "ui/chat/chat_view.h"

#include <QAction>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "chat/chat_view_lines.h"
#include "chat/smileys.h"
#include "lang/languages.h"
#include "platform/clock.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/dlg_yes_no.h"

// Both hooks start empty and are tested before each call, so the view also works when nothing is
// installed.
std::function<void()> PlayChimeSound;
std::function<void()> OpenRoomColors;

namespace {

std::vector<TChatView*>& ViewRegistry() {
    // A static inside the function is created on first use, so the registry exists whenever the
    // first view registers.
    static std::vector<TChatView*> views;
    return views;
}

// Stands in for a picture that is missing, so that the document has an image of normal size to
// place.
QImage EmptyPicture() {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QString Lang(const char* Czech, const char* English) {
    return QString::fromUtf8(LanguageIndex == 0 ? Czech : English);
}

}  // namespace

const std::vector<TChatView*>& AllChatViews() {
    return ViewRegistry();
}

TChatView::TChatView(QWidget* parent)
    : QTextBrowser(parent), Styles(DefaultChatStyles()), SmileyList(SmileyPictures()) {
    // Links are only reported through anchorClicked. Left to itself the browser would try to open
    // the jump address as a document in place of the conversation.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Lines wrap at the view's width; a word wider than the view breaks anywhere.
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetBackground(ChatColor(ChatBackground));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& Url) {
        // The links drawn by RenderItem look like jump:7, with scheme jump and path 7; anything
        // else is ignored.
        bool ok = false;
        const int id = Url.path().toInt(&ok);
        if (Url.scheme() == QLatin1String("jump") && ok) {
            emit Jump(id);
        }
    });
    // The status pictures at 16 pixels (the date line shows one of them).
    for (int i = 0; !StatusIconPicture(i).isNull(); ++i)
        StatusList.push_back(StatusIconPicture(i).toImage().scaled(
            16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    BuildMenu();
    // From now on this view is included in changes applied to all views; the destructor must take
    // it out again, or those loops would reach a deleted object.
    ViewRegistry().push_back(this);
}

TChatView::~TChatView() {
    auto& views = ViewRegistry();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

// A number outside the table falls back to the message text style. Items keep their style number
// when TruncateStyles shortens the table, and are then drawn this way.
const TChatTextStyle& TChatView::Style(int Number) const {
    if (Number < 0 || Number >= StyleCount()) {
        return Styles[csMessageText];
    }
    return Styles[static_cast<size_t>(Number)];
}

void TChatView::SetStyle(int Number, const TChatTextStyle& NewStyle) {
    if (Number < 0) {
        return;
    }
    // Gaps are filled with copies of the unused style. With 12 styles, setting number 14 adds 12,
    // 13 and 14 and then overwrites 14.
    while (Number >= StyleCount()) {
        Styles.push_back(Styles[csUnused]);
    }
    Styles[static_cast<size_t>(Number)] = NewStyle;
    Render();
}

// Drops the styles from csFirstRoomMember upwards and keeps the fixed ones below it, on which the
// fallback in Style relies.
void TChatView::TruncateStyles() {
    if (StyleCount() > csFirstRoomMember) {
        Styles.resize(csFirstRoomMember);
        Render();
    }
}

void TChatView::ApplyChatSettings() {
    // The styles are written directly instead of through SetStyle, which would redraw the whole
    // conversation each time; one Render at the end is enough.
    Styles[csMessageText] = ChatModToStyle(MsgTextStyle);
    Styles[csOwnHeader] = ChatModToStyle(OutHeadStyle);
    Styles[csPartnerHeader] = ChatModToStyle(InHeadStyle);
    SetBackground(ChatColor(ChatBackground));
    Render();
}

// The colour is a palette entry and not part of the document, so no redraw of the items is needed.
void TChatView::SetBackground(const QColor& Color) {
    BackColor = Color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Color);
    setPalette(pal);
}

void TChatView::SetImageList(TImageList List, const std::vector<QImage>& Pictures) {
    (List == TImageList::Smilies ? SmileyList : StatusList) = Pictures;
    Render();
}

QString TChatView::ImageName(TImageList List, int Index) {
    const std::vector<QImage>& pics = List == TImageList::Smilies ? SmileyList : StatusList;
    const QString name =
        QStringLiteral("chatimg://%1/%2")
            .arg(List == TImageList::Smilies ? QStringLiteral("smiley") : QStringLiteral("status"))
            .arg(Index);
    // An index outside the list or an empty picture gets the transparent image instead of failing.
    const bool have = Index >= 0 && Index < static_cast<int>(pics.size()) &&
                      !pics[static_cast<size_t>(Index)].isNull();
    document()->addResource(QTextDocument::ImageResource, QUrl(name),
                            have ? pics[static_cast<size_t>(Index)] : EmptyPicture());
    return name;
}

void TChatView::RenderItem(QTextCursor& Cursor, const TChatItem& Item, int JumpNo) {
    // A rule takes a line to itself, so the item after it starts a new line even when its NewLine
    // is false.
    const bool newBlock = Item.NewLine || AfterBreak || Item.Kind == TChatItem::ikBreak;
    // A cleared document already has one empty block, and the first item uses that; otherwise each
    // view would begin with a blank line.
    if (newBlock && !AtDocStart) {
        // Explicit default formats keep the new line from inheriting the horizontal rule or the
        // text format of the one before.
        Cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    AtDocStart = false;
    // Reset only after newBlock has read it; the break case below sets it again for the next item.
    AfterBreak = false;
    switch (Item.Kind) {
        case TChatItem::ikBreak: {
            QTextBlockFormat rule;
            rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                             QTextLength(QTextLength::PercentageLength, 100));
            Cursor.setBlockFormat(rule);
            AfterBreak = true;
            break;
        }
        case TChatItem::ikPicture: {
            QTextImageFormat img;
            img.setName(ImageName(Item.List, Item.Picture));
            Cursor.insertImage(img);
            break;
        }
        case TChatItem::ikText: {
            const TChatTextStyle& s = Style(Item.Style);
            QTextCharFormat f;
            f.setFontFamilies({s.FontName});
            f.setFontPointSize(s.Size);
            f.setFontWeight(s.Bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(s.Italic);
            f.setFontUnderline(s.Underline);
            f.setForeground(s.Color);
            // Stores the style number with the text, as the visible attributes alone would not
            // tell which style it came from.
            f.setProperty(QTextFormat::UserProperty, Item.Style);
            if (JumpNo >= 0) {
                f.setAnchor(true);
                // The number counts link items from 0 in the order drawn, so the third link
                // becomes jump:2. Items that are no links arrive with -1.
                f.setAnchorHref(QStringLiteral("jump:%1").arg(JumpNo));
            }
            Cursor.insertText(Item.Text, f);
            break;
        }
    }
}

// Rebuilds the document from ItemList. The three counters are reset together with it, so links are
// numbered anew and a deletion earlier in the list lowers the numbers of later links.
void TChatView::Render() {
    document()->clear();
    AtDocStart = true;
    AfterBreak = false;
    Jumps = 0;
    QTextCursor cursor(document());
    for (const TChatItem& it : ItemList) {
        const bool jump = it.Kind == TChatItem::ikText && IsJumpStyle(it.Style);
        RenderItem(cursor, it, jump ? Jumps++ : -1);
    }
}

// Draws and records new items without rebuilding the older ones. It continues with the counters
// left by the previous call, so the result matches what a full Render would give.
void TChatView::AddItems(const TChatItems& NewItems) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    for (TChatItem it : NewItems) {
        if (it.Kind == TChatItem::ikText) {
            // A line break inside the text would open another paragraph, so each one becomes a
            // space, and a CR LF pair becomes two. Text that should keep its lines goes through
            // AddTextLines.
            it.Text.replace(QLatin1Char('\r'), QLatin1Char(' '));
            it.Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        const bool jump = it.Kind == TChatItem::ikText && IsJumpStyle(it.Style);
        RenderItem(cursor, it, jump ? Jumps++ : -1);
        ItemList.push_back(std::move(it));
    }
}

void TChatView::AddText(int StyleNo, const QString& Text, bool NewLine) {
    AddItems({TChatItem::MakeText(StyleNo, Text, NewLine)});
}

void TChatView::AddTextLines(int StyleNo, const QString& Text, bool FirstNewLine) {
    AddItems(TextLineItems(StyleNo, Text, FirstNewLine));
}

void TChatView::AddPicture(TImageList List, int Index, bool NewLine) {
    AddItems({TChatItem::MakePicture(List, Index, NewLine)});
}

void TChatView::AddBreak() {
    AddItems({TChatItem::MakeBreak()});
}

void TChatView::DeleteItems(int First, int Count) {
    const int n = ItemCount();
    if (First < 0 || Count <= 0 || First >= n) {
        return;
    }
    // The range is cut off at the end of the list: with 5 items, First 3 and Count 10 remove items
    // 3 and 4.
    const int last = std::min(n, First + Count);
    ItemList.erase(ItemList.begin() + First, ItemList.begin() + last);
    Render();
}

void TChatView::ClearView() {
    ItemList.clear();
    Render();
}

int TChatView::JumpCount() const {
    return Jumps;
}

// Translates a link number from a Jump signal into an index in ItemList, or -1. For the items
// text, link, text, link, number 1 gives index 3.
int TChatView::JumpItem(int Jump) const {
    int n = 0;
    for (int i = 0; i < ItemCount(); ++i) {
        const TChatItem& it = ItemList[static_cast<size_t>(i)];
        // The counter comes last in the condition, so it advances for link items only.
        if (it.Kind == TChatItem::ikText && IsJumpStyle(it.Style) && n++ == Jump) {
            return i;
        }
    }
    return -1;
}

void TChatView::FormatView() {
    // Lays the text out at the view's own width (adjustSize would pick a narrower one).
    document()->setTextWidth(viewport()->width());
}

void TChatView::RepaintView() {
    viewport()->update();
}

void TChatView::ScrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TChatView::CopySelection() {
    copy();
}

bool TChatView::HasSelection() const {
    return textCursor().hasSelection();
}

void TChatView::AddRichText(const QString& Text, int Flag) {
    const TChatItems items = FormatRichText(Text, Flag, ofSmileyPictures);
    // The count before adding is the index of the first new item. With 10 items present, a link at
    // position 2 of the new ones is recorded as item 12.
    const int base = ItemCount();
    AddItems(items);
    // The link list is optional; without it the text is still shown, but its web links are not
    // recorded.
    if (!Links) {
        return;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].Kind == TChatItem::ikText && items[i].Style == csWebLink) {
            Tlnks link;
            link.Kind = 1;
            link.Command = items[i].Text;
            link.ItemNo = base + static_cast<int>(i);
            Links->Append(link);
        }
    }
}

// Lays out and repaints but does not scroll, unlike the information lines below.
void TChatView::AddDateLine() {
    AddItems(DateLineItems(CurrentDate()));
    FormatView();
    RepaintView();
}

namespace {

// The order matters: the layout has to be brought up to date first, so that the scroll bar's
// maximum includes the new line.
void Finish(TChatView& View) {
    View.FormatView();
    View.RepaintView();
    View.ScrollToEnd();
}

}  // namespace

void TChatView::AddChimeReceivedLine(const QString& Prefix) {
    AddItems({InfoLineItem(ChimeReceivedLineText(Prefix))});
    // The line is shown in any case; the sound needs both the setting and an installed player.
    if (sfSoundSystem && PlayChimeSound) {
        PlayChimeSound();
    }
    Finish(*this);
}

void TChatView::AddChimeSentLine(const QString& Prefix) {
    AddItems({InfoLineItem(ChimeSentLineText(Prefix))});
    Finish(*this);
}

void TChatView::AddRoomDeletedLine() {
    AddItems({InfoLineItem(RoomDeletedLineText(CurrentTime()))});
    Finish(*this);
}

void TChatView::AddMemberJoinedLine(const QString& Login) {
    AddItems({InfoLineItem(MemberJoinedLineText(CurrentTime(), Login))});
    Finish(*this);
}

void TChatView::AddMemberLeftLine(const QString& Login) {
    AddItems({InfoLineItem(MemberLeftLineText(CurrentTime(), Login))});
    Finish(*this);
}

// ---- Appearance menu ----------------------------------------------------------------------

void TChatView::BuildMenu() {
    // The actions are created without text and filled by retranslate, which runs once here and
    // again on each language change. The menu belongs to the view and goes with it.
    richpopup = new QMenu(this);
    InHeadItem = richpopup->addAction(QString());
    OutHeadItem = richpopup->addAction(QString());
    MsgTextItem = richpopup->addAction(QString());
    BackgroundItem = richpopup->addAction(QString());
    DefaultLookItem = richpopup->addAction(QString());
    richpopup->addSeparator();
    CopyItem = richpopup->addAction(QString());
    ClearItem = richpopup->addAction(QString());
    // The English texts of this menu are our own twins of the Czech ones.
    const auto retranslate = [this] {
        InHeadItem->setText(Lang("Hlavička příchozí zprávy", "Incoming message header"));
        OutHeadItem->setText(Lang("Hlavička odchozí zprávy", "Outgoing message header"));
        MsgTextItem->setText(Lang("Text zprávy", "Message text"));
        BackgroundItem->setText(Lang("Barva pozadí", "Background colour"));
        DefaultLookItem->setText(Lang("* Zpět výchozí vzhled *", "* Default look *"));
        CopyItem->setText(Lang("Kopírovat text", "Copy text"));
        ClearItem->setText(Lang("Vymazat obsah", "Clear contents"));
    };
    retranslate();
    RegisterLanguageWindow(richpopup, retranslate);
    connect(InHeadItem, &QAction::triggered, this, [this] { ChooseFont(csPartnerHeader); });
    connect(OutHeadItem, &QAction::triggered, this, [this] { ChooseFont(csOwnHeader); });
    connect(MsgTextItem, &QAction::triggered, this, [this] { ChooseFont(csMessageText); });
    connect(BackgroundItem, &QAction::triggered, this, [this] { ChooseBackground(); });
    connect(DefaultLookItem, &QAction::triggered, this, [this] { RestoreDefaultLook(); });
    connect(CopyItem, &QAction::triggered, this, [this] { CopySelection(); });
    connect(ClearItem, &QAction::triggered, this, [this] { ClearContentAsked(); });
}

void TChatView::contextMenuEvent(QContextMenuEvent* Event) {
    // Set each time the menu opens, because the selection may have changed since.
    CopyItem->setEnabled(HasSelection());
    richpopup->exec(Event->globalPos());
}

void TChatView::ChooseFont(int Number) {
    // A room view does not use the font dialog; its colours are edited in a separate place, if one
    // is installed.
    if (IsRoomView) {
        if (OpenRoomColors) {
            OpenRoomColors();
        }
        return;
    }
    const TChatTextStyle& s = Style(Number);
    QFont preset(s.FontName, s.Size, s.Bold ? QFont::Bold : QFont::Normal, s.Italic);
    preset.setUnderline(s.Underline);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, preset, this);
    if (!ok) {
        return;
    }
    // Starts from the current style because a font carries no colour, so the text colour stays as
    // it was.
    TChatTextStyle chosen = s;
    chosen.FontName = font.family();
    // QFont gives -1 as point size when the size was set in pixels; the old size is kept then.
    chosen.Size = font.pointSize() > 0 ? font.pointSize() : s.Size;
    chosen.Bold = font.bold();
    chosen.Italic = font.italic();
    chosen.Underline = font.underline();
    ApplyStyleToAll(Number, chosen);
}

void TChatView::ChooseBackground() {
    const QColor c = QColorDialog::getColor(BackColor, this);
    // A cancelled dialog returns an invalid colour, which leaves the background alone.
    if (c.isValid()) {
        ApplyBackgroundToAll(c);
    }
}

// Writes the shared setting first and then updates each open view. The setting is what
// ApplyChatSettings reads, so both must change together. Numbers other than the three user styles
// are ignored.
void TChatView::ApplyStyleToAll(int Number, const TChatTextStyle& NewStyle) {
    if (Number == csMessageText) {
        MsgTextStyle = StyleToChatMod(NewStyle);
    } else if (Number == csOwnHeader) {
        OutHeadStyle = StyleToChatMod(NewStyle);
    } else if (Number == csPartnerHeader) {
        InHeadStyle = StyleToChatMod(NewStyle);
    } else {
        return;
    }
    for (TChatView* v : AllChatViews()) {
        v->SetStyle(Number, NewStyle);
        v->RepaintView();
    }
}

void TChatView::ApplyBackgroundToAll(const QColor& Color) {
    // Red goes into the lowest byte and blue into the third: red 0x12, green 0x34 and blue 0x56
    // give 0x563412.
    ChatBackground = Color.red() | (Color.green() << 8) | (Color.blue() << 16);
    for (TChatView* v : AllChatViews()) {
        v->SetBackground(Color);
    }
}

// Resets the shared settings and lets each view load them again. Styles outside the three user
// styles, such as those of room members, are not touched.
void TChatView::RestoreDefaultLook() {
    InHeadStyle = TChatMod{QStringLiteral("Arial"), 0x0000FF, csBold, 10};
    OutHeadStyle = TChatMod{QStringLiteral("Arial"), 0xFF0000, csBold, 10};
    MsgTextStyle = TChatMod{QStringLiteral("Arial"), 0x000000, 0, 10};
    ChatBackground = 0xFFFFFF;
    for (TChatView* v : AllChatViews()) {
        v->ApplyChatSettings();
    }
}

bool TChatView::ClearContentAsked() {
    const QString q = Lang("Chcete vymazat veškerý obsah příchozích zpráv?",
                           "Do you want to delete content of incoming messages?");
    bool yes = false;
    if (DlgYesNo) {
        yes = DlgYesNo->Ask(q);
    } else {
        // Without the shared dialog a temporary one is used, so the contents are never cleared
        // without a confirmation.
        TDlgYesNo dlg(window());
        yes = dlg.Ask(q);
    }
    if (!yes) {
        return false;
    }
    ClearView();
    if (Links) {
        // The recorded links refer to item numbers that no longer exist after clearing, so they go
        // as well.
        Links->Clear();
    }
    return true;
}
