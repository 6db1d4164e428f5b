// The message view of a chat window: numbered text styles, smiley pictures, breaks and
// clickable items, drawn into a QTextDocument.
#pragma once

#include <QImage>
#include <QTextBrowser>

#include <functional>
#include <vector>

#include "chat/chat_view_items.h"
#include "chat/chat_view_links.h"
#include "chat/chat_view_styles.h"

class QMenu;
class QAction;
class QTextCursor;

// Plays the chime event sound; set by the main window (no sound while empty).
extern std::function<void()> PlayChimeSound;
// Opens the room-colours window; set by its owner.
extern std::function<void()> OpenRoomColors;

class TChatView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TChatView(QWidget* parent = nullptr);
    ~TChatView() override;

    // The Links list of the owning window; AddRichText appends to it and "clear content"
    // empties it. May stay unset.
    void SetLinks(TChatLinks* List) { Links = List; }
    TChatLinks* BoundLinks() const { return Links; }
    // In a room window the three font entries open the room-colours window.
    bool IsRoomView = false;

    // Styles: 0..9 at creation (0..2 from the settings), 10 and up added for room members.
    int StyleCount() const { return static_cast<int>(Styles.size()); }
    const TChatTextStyle& Style(int Number) const;
    // Sets style Number; a number beyond the count adds styles up to it (copies of 9).
    void SetStyle(int Number, const TChatTextStyle& NewStyle);
    // Drops the room member styles (10 and up).
    void TruncateStyles();
    // Styles 0..2 from MsgTextStyle, OutHeadStyle, InHeadStyle; background ChatBackground.
    void ApplyChatSettings();
    void SetBackground(const QColor& Color);
    QColor Background() const { return BackColor; }
    // Pictures of an image list (the smilies are drawn by default, the status list is empty:
    // a missing picture is shown as an empty 16 by 16 square).
    void SetImageList(TImageList List, const std::vector<QImage>& Pictures);

    // Items.
    void AddText(int Style, const QString& Text, bool NewLine);
    // Text split at line breaks: the first line starts a new line when FirstNewLine.
    void AddTextLines(int Style, const QString& Text, bool FirstNewLine);
    void AddPicture(TImageList List, int Index, bool NewLine);
    void AddBreak();
    void AddItems(const TChatItems& NewItems);
    // Deletes Count items from First (clipped to the items present).
    void DeleteItems(int First, int Count);
    void ClearView();
    int ItemCount() const { return static_cast<int>(ItemList.size()); }
    const TChatItems& Items() const { return ItemList; }
    // Clickable items in order: jump number n is the n-th item of style 4 or 5.
    int JumpCount() const;
    int JumpItem(int Jump) const;  // its item index, -1 for none

    void FormatView();
    void RepaintView();
    void ScrollToEnd();
    void CopySelection();
    bool HasSelection() const;

    // Message text (Flag 0 new line, 1 continue the line); web links go to the bound Links
    // list as {Kind 1, Command = link, ItemNo = its item}. The caller formats and scrolls.
    void AddRichText(const QString& Text, int Flag);

    // Informational lines at the current date and time.
    void AddDateLine();
    void AddChimeReceivedLine(const QString& Prefix);
    void AddChimeSentLine(const QString& Prefix);
    void AddRoomDeletedLine();
    void AddMemberJoinedLine(const QString& Login);
    void AddMemberLeftLine(const QString& Login);

    // The view menu and its entries (for the language procedures).
    QMenu* richpopup = nullptr;
    QAction* InHeadItem = nullptr;
    QAction* OutHeadItem = nullptr;
    QAction* MsgTextItem = nullptr;
    QAction* BackgroundItem = nullptr;
    QAction* DefaultLookItem = nullptr;
    QAction* CopyItem = nullptr;
    QAction* ClearItem = nullptr;
    // Menu actions, also callable directly.
    void ApplyStyleToAll(int Number, const TChatTextStyle& NewStyle);
    void ApplyBackgroundToAll(const QColor& Color);
    void RestoreDefaultLook();
    // Asks, then clears the view and the bound Links list; returns whether it cleared.
    bool ClearContentAsked();

signals:
    // A clickable item was clicked: its jump number.
    void Jump(int Id);

protected:
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    void Render();
    void RenderItem(QTextCursor& Cursor, const TChatItem& Item, int JumpNo);
    QString ImageName(TImageList List, int Index);
    void BuildMenu();
    void ChooseFont(int Number);
    void ChooseBackground();

    std::vector<TChatTextStyle> Styles;
    TChatItems ItemList;
    int Jumps = 0;
    bool AtDocStart = true;
    bool AfterBreak = false;
    QColor BackColor = Qt::white;
    std::vector<QImage> SmileyList;
    std::vector<QImage> StatusList;
    TChatLinks* Links = nullptr;
};

// Every chat view alive, in creation order (the appearance menus act on all of them).
const std::vector<TChatView*>& AllChatViews();
