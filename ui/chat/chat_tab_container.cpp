/*
 * Hosts the content panels of chat windows as pages of one tabbed window. Each page carries its
 * chat window's number in Tag, while ChatWinStates holds the page position of that window in
 * TabIndex; the two must agree, so adding, dragging, detaching and closing all update both. A
 * panel is borrowed from its TForm2 and has to be taken back before the page holding it is
 * deleted. Closing by the tab's button runs in two steps, TabSet1TabClose and then
 * TabSet1TabAfterClose, and closing the whole container leaves its rooms at once but frees the
 * pages from a timer.
 */
#include "ui/chat/chat_tab_container.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "chat/chat_tabs.h"
#include "crypto/random.h"
#include "lang/languages.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/controls/page_ext_control.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/options_window.h"

TForm34* Form34 = nullptr;

// The default touches the local state alone. Clearing IsRoom also means that later checks no
// longer treat the window as a room, so the same room is not left twice.
std::function<void(int)> ChatRoomLeave = [](int ChatWinNo) {
    if (ChatWinNo < 1 || ChatWinNo > ChatPoolSize) {
        return;
    }
    TChatWinState& W = ChatWinStates.Window(ChatWinNo);
    W.IsRoom = false;
    W.RoomId = {};
    W.RoomMembers.clear();
};

// Without a dialog object the answer is yes, so closing goes ahead.
std::function<bool(const QString&)> ChatRoomQuestion = [](const QString& Question) {
    return !DlgYesNo || DlgYesNo->Ask(Question);
};

namespace {

// A chat's caption as a tab shows it: "&" marks no accelerator there.
QString TabText(const TChatWinState& W) {
    return ChatTabCaption(W).replace(u'&', QStringLiteral("&&"));
}

// The tab pictures 0..8: online, offline, (unused), Jabber online, Jabber offline, room.
std::vector<QPixmap> TabPictures() {
    std::vector<QPixmap> images;
    // The position in this array is the picture index, so the unused places stay as invalid
    // colours and yield fully transparent pictures. Removing one would shift the room's picture
    // away from index 8.
    const QColor colours[9] = {QColor(0x2E, 0xA0, 0x3C), QColor(0x9A, 0x9A, 0x9A), {}, {},
                               QColor(0x1E, 0x7A, 0xC8), QColor(0x8A, 0x9A, 0xB0), {}, {},
                               QColor(0xE0, 0x8A, 0x1C)};
    for (const QColor& c : colours) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        if (c.isValid()) {
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing, true);
            g.setPen(c.darker(140));
            g.setBrush(c);
            g.drawEllipse(QRect(3, 3, 10, 10));
        }
        images.push_back(p);
    }
    return images;
}

TTabColors ChatTabColors() {
    TTabColors c;
    c.ActiveFill1 = TColorValue(ChatTabCurrentFill);
    c.InActivefill1 = TColorValue(ChatTabIdleFill);
    c.ActiveFontColor = c.InActiveFontColor = QColor(0, 0, 0);
    c.Color = QColor(0, 0, 0);
    return c;
}

// Changes the idle fill and keeps the page's other colours. A null page is accepted because
// callers pass on lookups that may find none.
void SetIdleFill(TTabExtSheet* Page, uint32_t Fill) {
    if (!Page) {
        return;
    }
    TTabColors c = Page->Colors();
    c.InActivefill1 = TColorValue(Fill);
    Page->SetColors(c);
}

// While this holds, closing a tab or the container asks no question about leaving rooms: the mode
// is being switched, the session is ending or the program is closing.
bool Quiet() {
    return ChatModeSwitch || SessionEnding || AppClosing;
}

}  // namespace

bool IsChatWinTabbed(int ChatWinNo) {
    return Form34 && ChatTabShows(ChatWinStates, Form34->PageTags(), ChatWinNo);
}

TForm34::TForm34(QWidget* parent)
    : QWidget(parent, Qt::Window),
      taballcloser(this, 1, [this] { taballcloserTimer(); }),
      tabupdater(this, 1, [this] { tabupdaterTimer(); }) {
    setObjectName(QStringLiteral("Form34"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setMinimumSize(300, 350);
    // The remembered size is raised to the minimum: a stored 250 by 600 opens as 300 by 600.
    resize(std::max(300, ChatWinWidth), std::max(350, ChatWinHeight));
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        // On a screen 1920 wide a 500 wide window starts at x 710. The height is centred in the
        // available area, so a top of 0, 1040 usable pixels and a 400 high window give y 320.
        move((s->size().width() - width()) / 2,
             s->availableGeometry().top() + (s->availableGeometry().height() - height()) / 2);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TabSet1 = new TPageExtControl(this);
    TabSet1->SetCloseBtn(true);
    TabSet1->SetFlat(true);
    TabSet1->TabDragDrop = true;
    TabSet1->Images = TabPictures();
    layout->addWidget(TabSet1);
    TabSet1->OnChange = [this] { TabSet1Change(true); };
    TabSet1->OnDragDrop = [this](QPoint) { TabSet1DragDrop(); };
    TabSet1->OnGetImageIndex = [this](int k, int& i) { TabSet1GetImageIndex(k, i); };
    TabSet1->OnMouseDown = [this](Qt::MouseButton, QPoint) {
        StopFlashing();
        FocusCurrentInput();
    };
    TabSet1->OnTabClose = [this](int k, bool& c) { TabSet1TabClose(k, c); };
    TabSet1->OnTabDelete = [this](int k) { TabSet1TabDelete(k); };
    TabSet1->OnTabAfterClose = [this](int k, int tag) { TabSet1TabAfterClose(k, tag); };
    TabSet1->OnTabDblClick = [this] { DetachChatTab(); };
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [this] { TabSet1->SelectNextPage(true); });
    // With Shift held, Qt reports the Tab key as Key_Backtab, so the backward shortcut is bound to
    // that key.
    auto* prev = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    connect(prev, &QShortcut::activated, this, [this] { TabSet1->SelectNextPage(false); });
    setWindowTitle(QStringLiteral("Vantok chat"));
    // Runs again on a language change. The title is replaced only when there is a page and a
    // caption for it, otherwise the current title stays.
    RegisterLanguageWindow(this, [this] {
        const QString caption = ChatContainerCaption(ChatWinStates, CurrentWindow(), LanguageIndex);
        if (!caption.isNull() && TabSet1->GetPageCount() > 0) {
            setWindowTitle(caption);
        }
    });
}

TForm34::~TForm34() {
    // Panels go back to their windows before the pages are freed with the control.
    for (int n : UndockAllChatTabs(ChatWinStates, ofChatTabs)) {
        if (TForm2* w = ChatWindow(n)) {
            w->TakeBackPanel();
        }
    }
}

std::vector<int> TForm34::PageTags() const {
    std::vector<int> tags;
    for (int i = 0; i < TabSet1->GetPageCount(); ++i) {
        tags.push_back(TabSet1->GetPage(i)->Tag);
    }
    return tags;
}

// A page whose Tag lies outside 1..ChatPoolSize counts as no window, so callers get either 0 or a
// number that is valid for ChatWinStates.
int TForm34::CurrentWindow() const {
    const TTabExtSheet* page = TabSet1->PageOfTab(TabSet1->GetTabIndex());
    return page && page->Tag >= 1 && page->Tag <= ChatPoolSize ? page->Tag : 0;
}

bool TForm34::Watching(int n) const {
    // The test n > 0 matters because CurrentWindow gives 0 when there is no page; without it a
    // query for window 0 would succeed in an empty container.
    return isVisible() && isActiveWindow() && !isMinimized() && CurrentWindow() == n && n > 0;
}

void TForm34::ShowInactive(bool Minimized) {
    // The attribute is set just around the show call, so that this show does not take the focus
    // from the user but later ones activate as usual.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (Minimized) {
        showMinimized();
    } else {
        show();
    }
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

// Ends in one of three ways: an existing page gets a fresh caption, a full container changes
// nothing, or a new page is built, takes the form's panel and is recorded in the window's state. A
// new page becomes active here only when it is the first one, so a chat arriving later does not
// replace the one being read.
void TForm34::AddChatTab(TForm2* Form, int ChatWinNo) {
    if (!Form || ChatWinNo < 1 || ChatWinNo > ChatPoolSize) {
        return;
    }
    TChatWinState& W = ChatWinStates.Window(ChatWinNo);
    for (int i = 0; i < TabSet1->GetPageCount(); ++i) {
        TTabExtSheet* page = TabSet1->GetPage(i);
        // Tag, position and docked panel must all agree before the page is reused; a matching Tag
        // alone could belong to a page whose panel has already gone back.
        if (page->Tag == ChatWinNo && i == W.TabIndex && Form->PanelDockedIn(page)) {
            page->SetCaption(TabText(W));
            TabSet1->UpdateTab(page);
            return;
        }
    }
    if (TabSet1->GetPageCount() >= ChatTabLimit) {
        return;
    }
    auto* page = new TTabExtSheet();
    page->SetColors(ChatTabColors());
    Form->ArrangeRoomControls();
    // The page joins the control before the panel is docked and before its TabIndex is read below,
    // since its position comes from the control.
    page->SetPageControl(TabSet1);
    Form->DockPanel(page);
    page->setObjectName(QStringLiteral("tabsheetID%1%2%3")
                            .arg(Random(2147483647))
                            .arg(Random(2147483647))
                            .arg(Random(2147483647)));
    page->SetCaption(TabText(W));
    page->Tag = ChatWinNo;
    // From here on the window's state points at this page, and FlashChatTab, SelectChatTab and
    // RefreshTab find it through this value.
    W.TabIndex = page->TabIndex();
    Form->ArrangeRoomControls();
    if (TabSet1->GetPageCount() == 1) {
        TabSet1->SetActivePage(page);
        const QString caption = ChatContainerCaption(ChatWinStates, ChatWinNo, LanguageIndex);
        if (!caption.isNull()) {
            setWindowTitle(caption);
        }
    }
    if (!isVisible()) {
        // Either option can minimise a room, but a plain chat obeys ofChatMinimized alone. With
        // only ofRoomsMinimized set, a room opens the container minimised and a plain chat opens
        // it normally.
        ShowInactive(ofChatMinimized || (W.IsRoom && ofRoomsMinimized));
    }
}

void TForm34::FlashChatTab(int ChatWinNo) {
    if (ChatWinNo < 1 || ChatWinNo > ChatPoolSize) {
        return;
    }
    const int k = ChatWinStates.Window(ChatWinNo).TabIndex;
    // TabIndex also holds markers for windows without a page, so it is checked against the page
    // range before it is used.
    if (k < 0 || k >= TabSet1->GetPageCount()) {
        return;
    }
    SetIdleFill(TabSet1->GetPage(k), ChatTabUnseenFill);
    if (!isVisible()) {
        ShowInactive(ofChatMinimized);
    }
    // A duration of 0 lets the alert last until the window is activated.
    QApplication::alert(this, 0);
    Flashing = true;
}

void TForm34::StopFlashing() {
    // The platform's alert ends when the window is activated; only the flag is ours.
    Flashing = false;
}

void TForm34::SelectChatTab(int ChatWinNo) {
    if (ChatWinNo < 1 || ChatWinNo > ChatPoolSize) {
        return;
    }
    const int k = ChatWinStates.Window(ChatWinNo).TabIndex;
    TTabExtSheet* page = TabSet1->GetPage(k);
    // Checking the Tag keeps an outdated index from bringing up another chat's page.
    if (!page || page->Tag != ChatWinNo) {
        return;
    }
    TabSet1->SetActivePage(page);
    // Called without focus handling because the input box is focused explicitly below, even when
    // text is selected in the view.
    TabSet1Change(false);
    if (TForm2* w = ChatWindow(ChatWinNo)) {
        w->Memo2->setFocus();
    }
}

// Common follow-up to a change of the current tab: the page loses its unseen colour, the container
// takes its caption and, if asked, the input box gets the focus. Callers that merely refresh pass
// false, so the keyboard focus stays where it is.
void TForm34::TabSet1Change(bool Focus) {
    const int k = TabSet1->GetTabIndex();
    if (k < 0 || k >= TabSet1->GetPageCount()) {
        return;
    }
    TTabExtSheet* page = TabSet1->PageOfTab(k);
    SetIdleFill(page, ChatTabIdleFill);
    const QString caption = ChatContainerCaption(ChatWinStates, page->Tag, LanguageIndex);
    if (!caption.isNull()) {
        setWindowTitle(caption);
    }
    // The focus moves only if the container already has it or is the active window, so a tab
    // change in the background does not pull typing away from another window.
    if (Focus && (hasFocus() || TabSet1->hasFocus() || isActiveWindow())) {
        TForm2* w = ChatWindow(page->Tag);
        // A selection in the message view holds the focus back, which lets the user go on to copy
        // it.
        if (w && w->PanelDockedIn(page) && !w->RichView1->HasSelection()) {
            w->Memo2->setFocus();
        }
    }
    update();
}

void TForm34::FocusCurrentInput() {
    TForm2* w = ChatWindow(CurrentWindow());
    if (w && !w->RichView1->HasSelection()) {
        w->Memo2->setFocus();
    }
}

void TForm34::TabSet1GetImageIndex(int TabIndex, int& ImageIndex) {
    TTabExtSheet* page = TabSet1->PageOfTab(TabIndex);
    // For a page without a valid window number ImageIndex keeps the value the control passed in.
    if (!page || page->Tag < 1 || page->Tag > ChatPoolSize) {
        return;
    }
    ImageIndex = ChatTabImage(ChatWinStates.Window(page->Tag), ImageIndex);
    page->DrawImageIndex = ImageIndex;
}

// First step of closing by the tab's button. It may refuse through CanClose; otherwise it leaves
// the room, stops the typing notice and takes the page out of the window numbering. The page and
// its panel are still in place here and are dealt with in TabSet1TabAfterClose.
void TForm34::TabSet1TabClose(int TabIndex, bool& CanClose) {
    CanClose = true;
    TTabExtSheet* page = TabSet1->PageOfTab(TabIndex);
    const int n = page ? page->Tag : 0;
    // Remembered because the second step receives just the index and Tag, yet has to delete the
    // page.
    ClosingPage = page;
    if (n < 1 || n > ChatPoolSize) {
        return;
    }
    TChatWinState& W = ChatWinStates.Window(n);
    if (ClosingAsksToLeaveRoom(W, SessionState == 2, Quiet())) {
        CanClose = ChatRoomQuestion(LeaveRoomQuestion(RoomQuestionName(W)));
    }
    if (!CanClose) {
        // The page stays, so it must not remain marked for deletion.
        ClosingPage = nullptr;
        return;
    }
    // A room in a tab that really closes is always left.
    if (W.IsRoom) {
        ChatRoomLeave(n);
    }
    if (TForm2* w = ChatWindow(n)) {
        w->StopTyping();
    }
    // The scope operator picks the free function that works on the window states and tags, not the
    // member of the same name, which would also delete the page.
    std::vector<int> tags = PageTags();
    ::RemoveChatTab(ChatWinStates, tags, page->PageIndex(),
                    ofChatTabs ? TabNotDocked : TabOwnWindow);
    ClosingPage = page;
}

// Second step of closing by the button. The panel returns to its window first, because deleting
// the page would destroy a panel still inside it. The last page closes the container too.
void TForm34::TabSet1TabAfterClose(int, int Tag) {
    if (TForm2* w = ChatWindow(Tag)) {
        w->TakeBackPanel();
        w->ArrangeRoomControls();
    }
    delete ClosingPage;
    ClosingPage = nullptr;
    if (TabSet1->GetPageCount() == 0) {
        close();
    }
}

void TForm34::TabSet1TabDelete(int TabIndex) {
    // A negative index with pages left means that nothing is selected, so the first page is
    // chosen.
    if (TabIndex < 0 && TabSet1->GetPageCount() > 0) {
        TabSet1->SetTabIndex(0);
    }
    if (TabSet1->GetTabIndex() >= 0) {
        TabSet1Change(true);
    }
    // Captions and pictures of the remaining tabs are refreshed from the timer, after the control
    // has finished removing the page.
    tabupdater.Start();
}

void TForm34::tabupdaterTimer() {
    tabupdater.Stop();
    for (int i = 0; i < TabSet1->GetPageCount(); ++i) {
        TTabExtSheet* page = TabSet1->GetPage(i);
        if (page->Tag >= 1 && page->Tag <= ChatPoolSize) {
            page->SetCaption(TabText(ChatWinStates.Window(page->Tag)));
        }
        TabSet1->UpdateTab(page);
    }
    TabSet1Change(true);
}

// After a drag the page order is the truth, and the window states and panels are brought in line
// with it. If the order is now 5, 2, window 5 is docked in page 0 and window 2 in page 1.
void TForm34::TabSet1DragDrop() {
    const std::vector<int> tags = PageTags();
    RenumberChatTabs(ChatWinStates, tags);
    for (size_t i = 0; i < tags.size(); ++i) {
        if (TForm2* w = ChatWindow(tags[i])) {
            w->DockPanel(TabSet1->GetPage(int(i)));
            w->ArrangeRoomControls();
        }
    }
}

void TForm34::DetachChatTab() {
    const int k = TabSet1->GetTabIndex();
    TTabExtSheet* page = TabSet1->PageOfTab(k);
    if (!page) {
        return;
    }
    // The number and the tags are read while the page still exists; it is deleted before the
    // window is shown.
    const int n = page->Tag;
    std::vector<int> tags = PageTags();
    ::RemoveChatTab(ChatWinStates, tags, page->PageIndex(), TabOwnWindow);
    TForm2* w = ChatWindow(n);
    if (w) {
        // The panel must leave the page before the delete below, or it would be destroyed with it.
        w->TakeBackPanel();
    }
    page->SetPageControl(nullptr);
    delete page;
    if (w) {
        // Offset from the container, which stays where it is while other tabs remain.
        if (TabSet1->GetPageCount() > 0) {
            QRect at(pos() + QPoint(32, 32), w->size());
            if (const QScreen* s = screen()) {
                const QRect a = s->availableGeometry();
                // Keeps the right and bottom edges inside the available area. A 500 wide window
                // offset to x 1532 ends at 2031; if the area ends at 1919 it moves left to x 1420.
                at.moveRight(std::min(at.right(), a.right()));
                at.moveBottom(std::min(at.bottom(), a.bottom()));
            }
            w->move(at.topLeft());
        }
        w->showNormal();
        w->raise();
        w->activateWindow();
        w->Memo2->setFocus();
        w->ShowDockButton(true);
    }
    if (TabSet1->GetPageCount() > 0) {
        TabSet1Change(true);
    } else {
        // The last page is gone, so closeEvent finds no rooms to ask about and goes straight to
        // the delayed cleanup.
        close();
    }
    if (w) {
        w->Panel1->update();
    }
}

void TForm34::RemoveChatTab(int ChatWinNo) {
    if (ChatWinNo < 1 || ChatWinNo > ChatPoolSize) {
        return;
    }
    TChatWinState& W = ChatWinStates.Window(ChatWinNo);
    const int k = W.TabIndex;
    // Proceeds only if the page at the stored position really belongs to this window, so calling
    // it for a window without a page does nothing.
    if (k < 0 || k >= TabSet1->GetPageCount() || TabSet1->GetPage(k)->Tag != ChatWinNo) {
        return;
    }
    TTabExtSheet* page = TabSet1->GetPage(k);
    std::vector<int> tags = PageTags();
    ::RemoveChatTab(ChatWinStates, tags, k, TabNotDocked);
    if (TForm2* w = ChatWindow(ChatWinNo)) {
        w->TakeBackPanel();
    }
    page->SetPageControl(nullptr);
    delete page;
    if (TabSet1->GetPageCount() > 0) {
        // The page now current is refreshed without moving the focus, as the removal need not come
        // from a user action in this container.
        TabSet1Change(false);
    } else {
        close();
    }
}

void TForm34::RefreshTab(int ChatWinNo) {
    if (!ChatTabShows(ChatWinStates, PageTags(), ChatWinNo)) {
        return;
    }
    TTabExtSheet* page = TabSet1->GetPage(ChatWinStates.Window(ChatWinNo).TabIndex);
    page->SetCaption(TabText(ChatWinStates.Window(ChatWinNo)));
    TabSet1->UpdateTab(page);
    // Also runs when another tab was refreshed; it then just sets the current page's caption and
    // colour again.
    TabSet1Change(false);
}

void TForm34::CloseAllTabs(bool ChatTabs) {
    // All panels are taken back first, so the loop that deletes the pages below destroys no chat
    // content.
    for (int n : UndockAllChatTabs(ChatWinStates, ChatTabs)) {
        if (TForm2* w = ChatWindow(n)) {
            w->TakeBackPanel();
            w->ArrangeRoomControls();
        }
    }
    while (TabSet1->GetPageCount() > 0) {
        // Page 0 is taken each time because the remaining pages move down after every removal.
        TTabExtSheet* page = TabSet1->GetPage(0);
        page->SetPageControl(nullptr);
        delete page;
    }
    // hide sends no close event, so no question is asked and no room is left here; callers that
    // want rooms left must do so beforehand.
    hide();
}

void TForm34::closeEvent(QCloseEvent* Event) {
    if (!Quiet()) {
        QString names;
        for (int tag : PageTags()) {
            if (tag < 1 || tag > ChatPoolSize) continue;
            const TChatWinState& W = ChatWinStates.Window(tag);
            // Rooms with a single member are not worth a question. The others are joined into one,
            // so rooms A and B are asked about as A,B.
            if (W.IsRoom && W.RoomMembers.size() > 1) {
                names += (names.isEmpty() ? QString() : QStringLiteral(",")) + RoomQuestionName(W);
            }
        }
        // Asked only in session state 2. A refusal returns before any room is left, so the
        // container stays complete.
        if (!names.isEmpty() && SessionState == 2 && !ChatRoomQuestion(LeaveRoomQuestion(names))) {
            Event->ignore();
            return;
        }
    }
    // Once closing is settled every room is left, including those with one member that the
    // question did not name.
    for (int tag : PageTags()) {
        if (tag >= 1 && tag <= ChatPoolSize && ChatWinStates.Window(tag).IsRoom) {
            ChatRoomLeave(tag);
        }
    }
    Event->accept();
    // The pages are freed from the timer rather than inside the close event, which leaves time for
    // the container to be shown again with its pages intact.
    taballcloser.Start();
}

void TForm34::taballcloserTimer() {
    taballcloser.Stop();
    if (isVisible()) {
        return;  // shown again meanwhile: the pages stay
    }
    CloseAllTabs(ofChatTabs);
}

void TForm34::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Sizes are not stored until the first activation has cleared Starting, so the resizing done
    // while the window is set up does not overwrite the remembered size.
    if (!Starting && isVisible()) {
        ChatWinWidth = width();
        ChatWinHeight = height();
    }
}

void TForm34::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
}

// Activation counts as seeing the current chat: unless the container is minimised, its flash ends,
// the tab loses its unseen colour and a window with pending messages stops flashing. The other
// tabs keep their colour until they are selected.
void TForm34::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Starting = false;
        if (isVisible() && !isMinimized()) {
            StopFlashing();
            SetIdleFill(TabSet1->PageOfTab(TabSet1->GetTabIndex()), ChatTabIdleFill);
            if (TForm2* w = ChatWindow(CurrentWindow()); w && w->Pending()) {
                w->StopFlashing();
            }
        }
        FocusCurrentInput();
    }
}

// Both directions first collect the plain chats to carry over and show them again only after the
// old arrangement is gone. Rooms are not collected, so they do not reappear in the new mode.
void SwitchChatWindowMode(bool ToTabs) {
    std::vector<int> moved;
    if (ToTabs) {
        for (int n = 1; n <= ChatPoolSize; ++n) {
            TForm2* w = ChatWindow(n);
            if (!w) continue;
            TChatWinState& W = ChatWinStates.Window(n);
            // Clears any old position, so that AddChatTab below builds a new page instead of
            // matching an outdated one.
            W.TabIndex = TabNotDocked;
            w->ShowDockButton(false);
            // A hidden window gets the new marker but no tab.
            if (!w->isVisible()) continue;
            if (W.IsRoom) {
                w->close();
            } else {
                w->hide();
                moved.push_back(n);
            }
        }
        if (Form34) {
            for (int n : moved) {
                Form34->AddChatTab(ChatWindow(n), n);
            }
        }
        return;
    }
    if (Form34) {
        for (int n : Form34->PageTags()) {
            if (n < 1 || n > ChatPoolSize) continue;
            if (ChatWinStates.Window(n).IsRoom) {
                ChatRoomLeave(n);
            } else {
                // The numbers must be gathered before CloseAllTabs, which deletes the pages that
                // carry them.
                moved.push_back(n);
            }
        }
        Form34->CloseAllTabs(false);
    }
    for (int n = 1; n <= ChatPoolSize; ++n) {
        // Applies to the whole pool, including numbers without a window, so that none is left
        // marked as tabbed.
        ChatWinStates.Window(n).TabIndex = TabOwnWindow;
        if (TForm2* w = ChatWindow(n)) {
            w->TakeBackPanel();
            w->ShowDockButton(false);
        }
    }
    for (int n : moved) {
        if (TForm2* w = ChatWindow(n)) {
            // Several windows may appear in a row here, and none of them should take the focus.
            w->setAttribute(Qt::WA_ShowWithoutActivating, true);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
    }
}
