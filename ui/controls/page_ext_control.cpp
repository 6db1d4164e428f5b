/*
 * Draws a strip of tabs on one side of a widget and shows one page sheet in the rest. The control
 * keeps the selection twice: Active points to the page, Current is its index among the pages whose
 * tab is showing, so code that adds, moves, hides or removes pages recomputes Current from Active.
 * Geometry is not stored: Layout works out rows, tab rectangles and strip on each call, and
 * painting, hit testing, scrolling and PageArea all read it. User selection goes through
 * SetTabIndex, which asks OnChanging and reports OnChange, while SetActivePage switches pages
 * without either. A sheet joins or leaves through SetPageControl, which calls InsertPage and
 * RemovePage.
 */
#include "ui/controls/page_ext_control.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The close mark is a CloseSize square with CloseMargin on both sides, so it takes 12 + 2 * 4 = 20
// pixels along the tab.
constexpr int CloseMargin = 4;
constexpr int CloseSize = 12;
constexpr int StripMargin = 2;
constexpr int TextPadding = 12;
constexpr int ScrollButton = 17;
// Space between neighbouring tabs in the button styles; tsTabs uses no gap.
constexpr int ButtonGap = 3;

// The accelerator character of a caption ("&x"), or a null character.
QChar AcceleratorOf(const QString& Caption) {
    // Stops one short of the end, so a lone "&" at the end marks nothing. A doubled "&&" is
    // skipped as a pair: in "Save && &Exit" the first two are passed over and the result is "e".
    for (int i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] == u'&') {
            if (Caption[i + 1] != u'&') {
                return Caption[i + 1].toLower();
            }
            ++i;
        }
    }
    return {};
}

}  // namespace

// Red sits in the lowest byte and blue in the third: 0x6A240A gives red 0x0A, green 0x24, blue
// 0x6A. The top byte is ignored.
QColor TColorValue(uint32_t Value) {
    return QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF));
}

// Gives the close area at the end of the tab where its caption ends: the top for tpLeft, the
// bottom for tpRight, else the right. Small returns just the 12 pixel square, otherwise the area
// spans the tab's full thickness. An 80 by 24 tab at 0,0 with tpTop gives left = 80 - 20 = 60, so
// the small square starts at 64,6 and the large area covers x 60 to 79.
QRect TabCloseRect(QRect R, int TabHeight, bool Small, TTabExtPosition Pos) {
    if (R.height() < TabHeight) {
        R.setHeight(TabHeight);
    }
    const int H = R.height();
    // These are the edges one past the last pixel, unlike QRect::right() and bottom(), hence the
    // "- 1" where corner points are built.
    const int right = R.left() + R.width();
    const int bottom = R.top() + R.height();
    const int across = R.left() + (R.width() - CloseSize) / 2;
    switch (Pos) {
        case TTabExtPosition::tpLeft:
            if (Small) {
                return QRect(across, R.top() + CloseMargin, CloseSize, CloseSize);
            }
            return QRect(QPoint(R.left(), R.top()), QPoint(right - 1, R.top() + CloseSize + 2 * CloseMargin - 1));
        case TTabExtPosition::tpRight:
            if (Small) {
                return QRect(across, bottom - CloseMargin - CloseSize, CloseSize, CloseSize);
            }
            return QRect(QPoint(R.left(), bottom - CloseSize - 2 * CloseMargin), QPoint(right - 1, bottom - 1));
        default:
            break;
    }
    // On a tab narrower than 20 pixels the area starts at the tab's left edge instead of reaching
    // into its neighbour.
    int left = std::max(R.left(), right - CloseSize - 2 * CloseMargin);
    if (!Small) {
        return QRect(QPoint(left, R.top()), QPoint(right - 1, bottom - 1));
    }
    left += CloseMargin;
    const int top = R.top() + (H - CloseSize) / 2;
    return QRect(left, top, CloseSize, CloseSize);
}

// Splits R into 256 strips, the first in colour S and the last in E. Each strip ends where the
// next begins, so there are no gaps or overlaps. When R is shorter than 256 pixels some strips are
// empty: at length 100, strip 0 runs from 0 to 100 / 256 = 0, while strip 2 runs from 0 to 300 /
// 256 = 1.
std::vector<std::pair<QRect, QColor>> GradientBands(const QRect& R, const QColor& S,
                                                    const QColor& E, bool LeftToRight) {
    std::vector<std::pair<QRect, QColor>> bands;
    const int64_t length = LeftToRight ? R.width() : R.height();
    auto mix = [](int s, int e, int i) { return int(s + (int64_t(e) - s) * i / 255); };
    for (int i = 0; i < 256; ++i) {
        const int from = int(i * length / 256);
        const int to = int((i + 1) * length / 256);
        const QColor c(mix(S.red(), E.red(), i), mix(S.green(), E.green(), i),
                       mix(S.blue(), E.blue(), i));
        const QRect band = LeftToRight ? QRect(R.left() + from, R.top(), to - from, R.height())
                                       : QRect(R.left(), R.top() + from, R.width(), to - from);
        bands.emplace_back(band, c);
    }
    return bands;
}

// The trailing blanks keep room for the close mark. TabLength measures this same string and
// DrawTab draws it, so both must keep using this function or the tab width and the text drift
// apart.
QString TabDrawCaption(const QString& Caption, bool CloseBtn) {
    const QString trimmed = Caption.trimmed();
    return CloseBtn ? trimmed + QStringLiteral("     ") : trimmed;
}

// Gives the text as it appears on screen, for measuring: the marker is dropped and the character
// after it kept, so "&File" becomes "File" and "R&&D" becomes "R&D". A single "&" at the very end
// stays.
QString TabPlainCaption(const QString& Caption) {
    QString plain;
    plain.reserve(Caption.size());
    for (int i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == u'&' && i + 1 < Caption.size()) {
            ++i;
        }
        plain += Caption[i];
    }
    return plain;
}

// ---- TTabExtSheet ----

TTabExtSheet::TTabExtSheet(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole page with its own colour. The sheet stays hidden until ShowOnly
    // picks it.
    setAutoFillBackground(false);
    hide();
}

// Takes the sheet out of the control's list so no dangling pointer stays there. This is a full
// RemovePage: another page may become active and OnTabDelete runs.
TTabExtSheet::~TTabExtSheet() {
    if (Owner) {
        Owner->RemovePage(this);
    }
}

void TTabExtSheet::SetCaption(const QString& Text) {
    CaptionText = Text;
    if (Owner) {
        Owner->update();
    }
}

void TTabExtSheet::SetHighlighted(bool On) {
    IsHighlighted = On;
    if (Owner) {
        Owner->update();
    }
}

void TTabExtSheet::SetColors(const TTabColors& C) {
    // True when no colour used by the tab differs, in which case the strip needs no repaint and
    // only the page itself is updated.
    const bool pageOnly = C.ActiveFontColor == TabColors.ActiveFontColor &&
                          C.InActiveFontColor == TabColors.InActiveFontColor &&
                          C.ActiveFill1 == TabColors.ActiveFill1 &&
                          C.ActiveFill2 == TabColors.ActiveFill2 &&
                          C.InActivefill1 == TabColors.InActivefill1 &&
                          C.InActivefill2 == TabColors.InActivefill2;
    TabColors = C;
    if (!pageOnly && Owner) {
        Owner->update();
    }
    update();
}

// Hiding the tab of the active page leaves no page selected: no neighbour is chosen and OnChange
// does not run. For any other page the selection stays, but Current has to be counted again, since
// hidden tabs have no index. With A, B, C and C active, hiding A turns Current from 2 into 1.
void TTabExtSheet::SetTabVisible(bool Visible) {
    if (Showing == Visible) {
        return;
    }
    TTabExtSheet* active = Owner ? Owner->Active : nullptr;
    Showing = Visible;
    if (Owner) {
        if (!Visible && active == this) {
            Owner->Active = nullptr;
            Owner->Current = -1;
            Owner->ShowOnly(nullptr);
        } else if (active) {
            Owner->Current = active->TabIndex();
        }
        Owner->update();
    }
}

// Counts the showing pages in front of this one. A page that is hidden or belongs to no control
// has no tab index and gives -1; PageIndex, by contrast, counts hidden pages too.
int TTabExtSheet::TabIndex() const {
    if (!Owner || !Showing) {
        return -1;
    }
    int k = 0;
    for (TTabExtSheet* p : Owner->Pages) {
        if (p == this) {
            return k;
        }
        if (p->Showing) {
            ++k;
        }
    }
    return -1;
}

int TTabExtSheet::PageIndex() const {
    if (!Owner) {
        return -1;
    }
    const auto it = std::find(Owner->Pages.begin(), Owner->Pages.end(), this);
    return it == Owner->Pages.end() ? -1 : static_cast<int>(it - Owner->Pages.begin());
}

// Index is a position among all pages, hidden ones included. An out of range value throws before
// anything moves; a sheet without a control ignores the call.
void TTabExtSheet::SetPageIndex(int Index) {
    if (!Owner) {
        return;
    }
    const int last = Owner->GetPageCount() - 1;
    if (Index < 0 || Index > last) {
        throw ETabExtError(
            QStringLiteral("%1 is an invalid PageIndex value.  PageIndex must be between 0 and %2")
                .arg(Index)
                .arg(last)
                .toStdString());
    }
    Owner->MovePage(this, Index);
}

// Moves the sheet between controls, leaving the old one first so that it is never listed in two.
// With null the sheet ends up hidden and without a parent, so the control's destruction no longer
// frees it and the caller has to.
void TTabExtSheet::SetPageControl(TPageExtControl* Control) {
    if (Owner == Control) {
        return;
    }
    if (Owner) {
        Owner->RemovePage(this);
    }
    if (Control) {
        Control->InsertPage(this);
    } else {
        setParent(nullptr);
        hide();
    }
}

void TTabExtSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TabColors.Color);
}

// ---- TPageExtControl ----

TPageExtControl::TPageExtControl(QWidget* parent) : QWidget(parent) {
    // Without tracking, mouseMoveEvent would arrive only while a button is held, and CloseHot is
    // worked out there.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setMinimumSize(60, 40);
}

TPageExtControl::~TPageExtControl() {
    // Pages still here are freed with the control; they must not call back into it.
    for (TTabExtSheet* p : Pages) {
        // The QWidget destructor deletes the child sheets after this body has run. With Owner
        // cleared, their destructors skip RemovePage, which would otherwise work on a control
        // already torn down.
        p->Owner = nullptr;
    }
    Pages.clear();
}

void TPageExtControl::SetCloseBtn(bool On) {
    Close = On;
    OwnerDraw = On;
    update();
}

void TPageExtControl::SetFlat(bool On) {
    IsFlat = On;
    LayoutPages();
    update();
}

// 0 means automatic: StripHeight then derives the thickness from font and images. The page area
// depends on it, so the active page is laid out again.
void TPageExtControl::SetTabHeight(int Height) {
    if (Height < 0 || Height > 32767) {
        throw ETabExtError("TPageExtControl property out of range");
    }
    FixedTabHeight = Height;
    LayoutPages();
    update();
}

// 0 means each tab is measured from its caption by TabLength; any other value is used for all tabs
// alike.
void TPageExtControl::SetTabWidth(int Width) {
    if (Width < 0 || Width > 32767) {
        throw ETabExtError("TPageExtControl property out of range");
    }
    FixedTabWidth = Width;
    LayoutPages();
    update();
}

// Keeps two rules: tabs at the sides need several lines, and the button styles need tabs on top.
// Both are checked before the value is stored, so a throw leaves the control as it was. Callers
// that want side tabs must call SetMultiLine(true) first.
void TPageExtControl::SetTabPosition(TTabExtPosition Value) {
    const bool side = Value == TTabExtPosition::tpLeft || Value == TTabExtPosition::tpRight;
    if (side && !IsMultiLine) {
        throw ETabExtError("MultiLine must be True when TabPosition is tpLeft or tpRight");
    }
    if (Value != TTabExtPosition::tpTop && TabStyle != TTabExtStyle::tsTabs) {
        throw ETabExtError("Tab position incompatible with current tab style");
    }
    Position = Value;
    LayoutPages();
    update();
}

// The other half of the rule in SetTabPosition: whichever of position and style is set second is
// the one refused.
void TPageExtControl::SetStyle(TTabExtStyle Value) {
    if (Value != TTabExtStyle::tsTabs && Position != TTabExtPosition::tpTop) {
        throw ETabExtError("Tab style incompatible with current tab position");
    }
    TabStyle = Value;
    LayoutPages();
    update();
}

// Refused while the tabs are at a side. Turning it off also ends ScrollOpposite, which makes sense
// only with several rows, and may start scrolling, so the current tab is brought into view.
void TPageExtControl::SetMultiLine(bool On) {
    if (!On && Sideways()) {
        throw ETabExtError("MultiLine must be True when TabPosition is tpLeft or tpRight");
    }
    IsMultiLine = On;
    if (!On) {
        IsScrollOpposite = false;
    }
    EnsureVisible(Current);
    LayoutPages();
    update();
}

void TPageExtControl::SetRaggedRight(bool On) {
    IsRagged = On;
    update();
}

// Needs rows to distribute, so it switches on several lines by itself; turning it off leaves them
// on.
void TPageExtControl::SetScrollOpposite(bool On) {
    IsScrollOpposite = On;
    if (On) {
        IsMultiLine = true;
    }
    LayoutPages();
    update();
}

bool TPageExtControl::Sideways() const {
    return Position == TTabExtPosition::tpLeft || Position == TTabExtPosition::tpRight;
}

TTabExtSheet* TPageExtControl::GetPage(int Index) const {
    return Index >= 0 && Index < GetPageCount() ? Pages[size_t(Index)] : nullptr;
}

int TPageExtControl::TabCount() const {
    return static_cast<int>(std::count_if(Pages.begin(), Pages.end(),
                                          [](const TTabExtSheet* p) { return p->Showing; }));
}

// Inverse of TTabExtSheet::TabIndex. Hidden pages are passed over without counting, and an index
// with no tab, -1 included, gives null.
TTabExtSheet* TPageExtControl::PageOfTab(int TabIndex) const {
    int k = 0;
    for (TTabExtSheet* p : Pages) {
        if (!p->Showing) {
            continue;
        }
        if (k++ == TabIndex) {
            return p;
        }
    }
    return nullptr;
}

// The path for a selection that can be refused. -1 is valid and shows no page; values out of range
// or equal to Current are ignored without any callback. OnChanging runs before anything is
// touched, so a refusal needs no undo, and OnChange runs last, when Current, Active and the shown
// page agree.
void TPageExtControl::SetTabIndex(int Value) {
    if (Value < -1 || Value >= TabCount() || Value == Current) {
        return;
    }
    bool allow = true;
    if (OnChanging) {
        OnChanging(allow);
    }
    if (!allow) {
        return;
    }
    Current = Value;
    UpdateActivePage();
    EnsureVisible(Current);
    update();
    if (OnChange) {
        OnChange();
    }
}

// Switches at once, without OnChanging or OnChange. A page of another control or one whose tab is
// hidden is ignored; null deselects.
void TPageExtControl::SetActivePage(TTabExtSheet* Page) {
    if (Page && (Page->Owner != this || !Page->Showing)) {
        return;
    }
    // Showing and hiding pages can run code that calls back in here. The flag drops such nested
    // calls, so the outer one finishes with Active and Current matching.
    if (Activating) {
        return;
    }
    Activating = true;
    Active = Page;
    Current = Page ? Page->TabIndex() : -1;
    EnsureVisible(Current);
    ShowOnly(Page);
    Activating = false;
    update();
}

void TPageExtControl::UpdateActivePage() {
    SetActivePage(PageOfTab(Current));
}

// The page gets its geometry here because LayoutPages keeps only the active one up to date; a page
// hidden during a resize still has its old size.
void TPageExtControl::ShowOnly(TTabExtSheet* Page) {
    for (TTabExtSheet* p : Pages) {
        if (p != Page) {
            p->hide();
        }
    }
    if (Page) {
        Page->setGeometry(PageArea());
        Page->show();
        Page->raise();
    }
}

void TPageExtControl::UpdateTab(TTabExtSheet* Page) {
    if (!Page || Page->Owner != this) {
        return;
    }
    const int k = Page->TabIndex();
    if (k >= 0) {
        GetImageIndex(k);
    }
    update();
}

// With a handler set, the page's own ImageIndex is not used: the handler starts from the tab index
// and may replace it.
int TPageExtControl::GetImageIndex(int TabIndex) {
    TTabExtSheet* page = PageOfTab(TabIndex);
    int index = page ? page->ImageIndex : -1;
    if (OnGetImageIndex) {
        index = TabIndex;
        OnGetImageIndex(TabIndex, index);
    }
    return index;
}

// Appends the page without selecting it. There is no check for a page already in the list;
// SetPageControl makes sure of that by returning early or removing it first.
void TPageExtControl::InsertPage(TTabExtSheet* Page) {
    Page->Owner = this;
    Page->setParent(this);
    Pages.push_back(Page);
    Page->hide();
    if (Current >= 0 && Active) {
        Current = Active->TabIndex();
    }
    update();
}

// Drops the page from the list without deleting it and picks a successor when it was active. A
// page not in the list is ignored.
void TPageExtControl::RemovePage(TTabExtSheet* Page) {
    const auto it = std::find(Pages.begin(), Pages.end(), Page);
    if (it == Pages.end()) {
        return;
    }
    const bool wasActive = Page == Active;
    // Must be read before the erase, because TabIndex searches the owner's list.
    const int oldTab = Page->TabIndex();
    Pages.erase(it);
    Page->Owner = nullptr;
    Page->hide();
    if (wasActive) {
        // The tab at the same place becomes current, or the last one.
        const int count = TabCount();
        // With A, B, C and B active, oldTab is 1 and two tabs remain, so min(1, 1) selects C. Had
        // C been active, min(2, 1) = 1 selects B. A page whose tab was hidden counts as 0.
        Current = count == 0 ? -1 : std::min(oldTab < 0 ? 0 : oldTab, count - 1);
        Active = nullptr;
        SetActivePage(PageOfTab(Current));
    } else if (Active) {
        Current = Active->TabIndex();
    }
    // A drag in progress must not keep a pointer to a page that may be about to be deleted.
    if (Page == Undocking) {
        Undocking = nullptr;
    }
    // Fewer tabs may need less scrolling; a step of 0 just brings First back into range.
    ScrollTabs(0);
    LayoutPages();
    update();
    // The argument is the index that is current now, not that of the removed page.
    if (OnTabDelete) {
        OnTabDelete(Current);
    }
}

// Index is the final position, as the page is erased before being inserted: moving A in A, B, C, D
// to 2 leaves B, C, D and then gives B, C, A, D. Out of range values are clamped. Active stays the
// same page, so Current is counted again.
void TPageExtControl::MovePage(TTabExtSheet* Page, int Index) {
    const auto it = std::find(Pages.begin(), Pages.end(), Page);
    if (it == Pages.end()) {
        return;
    }
    Index = std::clamp(Index, 0, GetPageCount() - 1);
    Pages.erase(it);
    Pages.insert(Pages.begin() + Index, Page);
    if (Active) {
        Current = Active->TabIndex();
    }
    update();
}

void TPageExtControl::SelectNextPage(bool Forward) {
    const int count = TabCount();
    if (count == 0) {
        return;
    }
    // With nothing selected, forward starts at -1 and reaches tab 0, backward starts at 0 and
    // wraps to the last tab. The remainder is taken twice because it can be negative in C++: from
    // 0 back with 4 tabs, (-1 % 4 + 4) % 4 = 3.
    const int from = Current < 0 ? (Forward ? -1 : 0) : Current;
    SetTabIndex(((from + (Forward ? 1 : -1)) % count + count) % count);
}

// Thickness of one row, measured across the strip. Images are not rotated for side tabs, so there
// it is their width that counts. The first image stands for the size of them all.
int TPageExtControl::StripHeight() const {
    if (FixedTabHeight > 0) {
        return FixedTabHeight;
    }
    int h = fontMetrics().height() + 6;
    if (!Images.empty()) {
        h = std::max(h, (Sideways() ? Images.front().width() : Images.front().height()) + 4);
    }
    return std::max(h, 20);
}

// Length of a tab along its row: the fixed width if set, else caption, padding and image room, but
// at least 24. An index with no tab gives 0.
int TPageExtControl::TabLength(int TabIndex) const {
    const TTabExtSheet* page = PageOfTab(TabIndex);
    if (!page) {
        return 0;
    }
    if (FixedTabWidth > 0) {
        return FixedTabWidth;
    }
    const QString caption = TabPlainCaption(TabDrawCaption(page->CaptionText, Close));
    int w = fontMetrics().horizontalAdvance(caption) + TextPadding;
    if (!Images.empty()) {
        w += (Sideways() ? Images.front().height() : Images.front().width()) + 5;
    }
    return std::max(w, 24);
}

// Computes the whole tab geometry from the current state and changes nothing. Tabs is indexed by
// tab index. The steps build on each other: measure, break into rows, stretch the rows, find the
// current row, place the rows.
TPageExtControl::TLayout TPageExtControl::Layout() const {
    TLayout L;
    const int count = TabCount();
    L.Tabs.resize(static_cast<size_t>(count));
    const bool side = Sideways();
    const int t = StripHeight();
    const int gap = TabStyle == TTabExtStyle::tsTabs ? 0 : ButtonGap;
    // At least 1, so the row breaking below works with a positive length even on a tiny widget.
    const int avail = std::max(1, (side ? height() : width()) - 2 * StripMargin);
    std::vector<int> len(static_cast<size_t>(count));
    int total = 0;
    for (int i = 0; i < count; ++i) {
        len[size_t(i)] = TabLength(i);
        total += len[size_t(i)] + (i ? gap : 0);
    }

    // Rows of tabs in tab order.
    std::vector<std::vector<int>> rows(1);
    if (IsMultiLine) {
        int used = 0;
        for (int i = 0; i < count; ++i) {
            // A row is broken only if it already holds a tab, so a tab longer than the widget gets
            // a row to itself and no row stays empty. With 100 available, lengths 40, 40, 40 and
            // no gap, the third would reach 120 and opens row two.
            if (!rows.back().empty() && used + len[size_t(i)] > avail) {
                rows.emplace_back();
                used = 0;
            }
            rows.back().push_back(i);
            used += len[size_t(i)] + gap;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            rows[0].push_back(i);
        }
    }
    const int n = static_cast<int>(rows.size());
    L.Rows = n;
    // Stretches each row to the full length. The extra is shared evenly and the last tab takes the
    // rest of the division: two tabs of 40 in 101 leave 21, so each gets 10 and the last one more,
    // giving 50 and 51. Dividing by the row size is fine because with n > 1 every row has a tab.
    if (IsMultiLine && n > 1 && !IsRagged) {
        for (const auto& row : rows) {
            int used = gap * (static_cast<int>(row.size()) - 1);
            for (int i : row) used += len[size_t(i)];
            const int extra = std::max(0, avail - used);
            const int each = extra / static_cast<int>(row.size());
            for (int i : row) len[size_t(i)] += each;
            len[size_t(row.back())] += extra - each * static_cast<int>(row.size());
        }
    }

    // The row of the current tab lies next to the pages.
    int sel = 0;
    for (int r = 0; r < n; ++r) {
        if (std::find(rows[size_t(r)].begin(), rows[size_t(r)].end(), Current) != rows[size_t(r)].end()) {
            sel = r;
        }
    }
    // With ScrollOpposite, the rows before the current one move to the far side of the pages: 3
    // rows with sel 1 leave 2 near and 1 opposite.
    L.NearRows = IsScrollOpposite ? n - sel : n;
    const int opposite = n - L.NearRows;

    // Position across the strip of slot s (0 next to the pages) of a strip of Rows rows.
    auto across = [&](bool nearSide, int Rows, int s) {
        TTabExtPosition pos = Position;
        if (!nearSide) {
            pos = pos == TTabExtPosition::tpTop      ? TTabExtPosition::tpBottom
                  : pos == TTabExtPosition::tpBottom ? TTabExtPosition::tpTop
                  : pos == TTabExtPosition::tpLeft   ? TTabExtPosition::tpRight
                                                     : TTabExtPosition::tpLeft;
        }
        switch (pos) {
            case TTabExtPosition::tpTop:
            case TTabExtPosition::tpLeft:
                return StripMargin + (Rows - 1 - s) * t;
            case TTabExtPosition::tpBottom:
                return height() - StripMargin - (Rows - s) * t;
            case TTabExtPosition::tpRight:
                return width() - StripMargin - (Rows - s) * t;
        }
        return 0;
    };

    // Only a single line scrolls; several lines wrap instead.
    L.Scroll = !IsMultiLine && total > avail;
    int offset = 0;
    if (L.Scroll) {
        // First can be out of date after tabs were removed or hidden, so it is clamped before it
        // is used to index the lengths.
        const int first = std::clamp(First, 0, std::max(0, count - 1));
        for (int i = 0; i < first; ++i) offset += len[size_t(i)] + gap;
    }
    for (int r = 0; r < n; ++r) {
        bool nearSide = true;
        int slot = 0;
        if (IsScrollOpposite) {
            nearSide = r >= sel;
            slot = nearSide ? r - sel : sel - 1 - r;
        } else {
            // Rotates the rows so that the current one gets slot 0 and the order is kept: with n =
            // 3 and sel = 1, rows 1, 2, 0 get slots 0, 1, 2.
            slot = (r - sel + n) % n;
        }
        const int c = across(nearSide, nearSide ? L.NearRows : opposite, slot);
        // While scrolling, tabs before First get negative positions. They keep valid rectangles,
        // so drawing and hit testing have to limit themselves to Strip.
        int a = StripMargin - offset;
        for (int i : rows[size_t(r)]) {
            const int l = len[size_t(i)];
            L.Tabs[size_t(i)] = side ? QRect(c, a, t, l) : QRect(a, c, l, t);
            a += l + gap;
        }
    }
    // Strip covers only the rows on the near side, not those ScrollOpposite has moved across.
    const int thick = L.NearRows * t;
    switch (Position) {
        case TTabExtPosition::tpTop:
            L.Strip = QRect(0, StripMargin, width(), thick);
            break;
        case TTabExtPosition::tpBottom:
            L.Strip = QRect(0, height() - StripMargin - thick, width(), thick);
            break;
        case TTabExtPosition::tpLeft:
            L.Strip = QRect(StripMargin, 0, thick, height());
            break;
        case TTabExtPosition::tpRight:
            L.Strip = QRect(width() - StripMargin - thick, 0, thick, height());
            break;
    }
    if (L.Scroll) {
        // Leaves room for the two scroll buttons that ScrollButtonRect places right after it. Only
        // a single line scrolls and the setters allow side tabs only with several lines, so the
        // strip is horizontal here.
        L.Strip.setRight(width() - StripMargin - 2 * ScrollButton - 1);
    }
    return L;
}

int TPageExtControl::RowCount() const {
    return Layout().Rows;
}

QRect TPageExtControl::StripRect() const {
    return Layout().Strip;
}

bool TPageExtControl::Scrolling() const {
    return Layout().Scroll;
}

// Empty when the tabs do not scroll, so a hit test against it fails by itself.
QRect TPageExtControl::ScrollButtonRect(bool Forward) const {
    const TLayout L = Layout();
    if (!L.Scroll) {
        return {};
    }
    const int x = width() - StripMargin - 2 * ScrollButton + (Forward ? ScrollButton : 0);
    return QRect(x, L.Strip.top(), ScrollButton, L.Strip.height());
}

// Moves the first visible tab by Delta and keeps it in range; First goes back to 0 when everything
// fits. Resizing and removing call it with 0 for the clamping alone.
void TPageExtControl::ScrollTabs(int Delta) {
    const TLayout L = Layout();
    if (!L.Scroll || L.Tabs.empty()) {
        First = 0;
        return;
    }
    // The last first tab: the one from which the remaining tabs fit.
    const int count = TabCount();
    int last = count - 1;
    int used = L.Tabs[size_t(last)].width();
    // Walks back from the last tab while one more still fits. With a strip of 152, less the margin
    // of 2, and five tabs of 50, three fit and last becomes 2, so scrolling stops with the last
    // tab fully visible.
    while (last > 0 && used + L.Tabs[size_t(last - 1)].width() <= L.Strip.width() - StripMargin) {
        --last;
        used += L.Tabs[size_t(last)].width();
    }
    First = std::clamp(First + Delta, 0, last);
    update();
}

// Scrolls no further than needed. A tab before First becomes the first one; a tab past the right
// end is approached one step at a time.
void TPageExtControl::EnsureVisible(int TabIndex) {
    if (TabIndex < 0 || TabIndex >= TabCount()) {
        return;
    }
    if (TabIndex < First) {
        First = TabIndex;
        update();
        return;
    }
    // Each step changes First and thereby all positions, so the layout is computed again. It also
    // stops once the tab is itself the first, which covers a tab wider than the strip; guard
    // bounds the loop by the number of tabs.
    for (int guard = TabCount(); guard > 0; --guard) {
        const TLayout L = Layout();
        if (!L.Scroll) {
            First = 0;
            return;
        }
        if (L.Tabs[size_t(TabIndex)].right() <= L.Strip.right() || First >= TabIndex) {
            return;
        }
        ++First;
        update();
    }
}

QRect TPageExtControl::TabRect(int TabIndex) const {
    if (TabIndex < 0 || TabIndex >= TabCount()) {
        return {};
    }
    return Layout().Tabs[size_t(TabIndex)];
}

int TPageExtControl::TabAt(const QPoint& Point) const {
    const TLayout L = Layout();
    // Tabs scrolled out of sight still have rectangles, some of them under the scroll buttons, so
    // points outside the strip are refused first.
    if (L.Scroll && !L.Strip.contains(Point)) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(L.Tabs.size()); ++i) {
        if (L.Tabs[size_t(i)].contains(Point)) {
            return i;
        }
    }
    return -1;
}

QRect TPageExtControl::GetCloseRect(int TabIndex) const {
    // The fixed height is passed as the minimum; with automatic height it is 0 and the tab's own
    // rectangle decides.
    return TabCloseRect(TabRect(TabIndex), FixedTabHeight, SmallCloseBtn, Position);
}

// What the rows on both sides leave over, less a border. On top, with height 200 and one row of
// 20, the area first runs from 22 to 199, the border makes that 26 to 195 and the extra step for
// tpTop 28 to 195. Flat gives the 4 pixels back: 24 to 199.
QRect TPageExtControl::PageArea() const {
    const TLayout L = Layout();
    const int t = StripHeight();
    const int nearSide = StripMargin + L.NearRows * t;
    const int farSide = L.Rows > L.NearRows ? StripMargin + (L.Rows - L.NearRows) * t : 0;
    QRect r = rect();
    switch (Position) {
        case TTabExtPosition::tpTop:
            r.setTop(nearSide);
            r.setBottom(height() - 1 - farSide);
            break;
        case TTabExtPosition::tpBottom:
            r.setBottom(height() - 1 - nearSide);
            r.setTop(farSide);
            break;
        case TTabExtPosition::tpLeft:
            r.setLeft(nearSide);
            r.setRight(width() - 1 - farSide);
            break;
        case TTabExtPosition::tpRight:
            r.setRight(width() - 1 - nearSide);
            r.setLeft(farSide);
            break;
    }
    r = r.adjusted(4, 4, -4, -4);
    if (Position == TTabExtPosition::tpTop) {
        r.translate(0, 2);
        r.setBottom(r.bottom() - 2);
    }
    if (IsFlat) {
        r = r.adjusted(-4, -4, 4, 4);
    }
    return r;
}

// Only the active page is visible, so only it is resized; the others get their geometry in
// ShowOnly.
void TPageExtControl::LayoutPages() {
    if (Active) {
        Active->setGeometry(PageArea());
    }
}

void TPageExtControl::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Clamping comes first, as a wider control may need less scrolling; then the current tab is
    // brought back into view in case the control became narrower.
    ScrollTabs(0);
    EnsureVisible(Current);
    LayoutPages();
    update();
}

// Paints the inside of a tab in this order: fill, caption, image, highlight frame, close mark. The
// outline is left to paintEvent, which must also have set DrawImageIndex beforehand.
void TPageExtControl::DrawTab(QPainter& P, int TabIndex, const QRect& R, bool IsActive) {
    TTabExtSheet* page = PageOfTab(TabIndex);
    if (!page) {
        return;
    }
    const TTabColors& c = page->TabColors;
    const QColor fill = IsActive ? c.ActiveFill1 : c.InActivefill1;
    const bool sideways = Sideways();
    // HotTrack switches the gradient off in favour of the plain fill.
    if (!TabFillGradient || HotTrack) {
        P.fillRect(R, fill);
    } else {
        QRect g = R;
        if (IsActive) {
            g.adjust(1, 0, -1, 0);
            for (const auto& [band, colour] : GradientBands(g, c.ActiveFill2, c.ActiveFill1, !sideways))
                P.fillRect(band, colour);
        } else {
            // Moves and widens the fill so that an inactive tab's gradient runs two pixels beyond
            // the tab on the side of the pages.
            switch (Position) {
                case TTabExtPosition::tpTop:
                case TTabExtPosition::tpBottom:
                    g.adjust(1, -1, -1, 1);
                    g.translate(0, Position == TTabExtPosition::tpBottom ? -1 : 1);
                    break;
                case TTabExtPosition::tpLeft:
                case TTabExtPosition::tpRight:
                    g.adjust(-1, 0, 1, 0);
                    g.translate(Position == TTabExtPosition::tpLeft ? 1 : -1, 0);
                    break;
            }
            for (const auto& [band, colour] :
                 GradientBands(g, c.InActivefill1, c.InActivefill2, !sideways))
                P.fillRect(band, colour);
        }
    }
    P.setPen(IsActive ? c.ActiveFontColor : c.InActiveFontColor);
    QRect text = R;
    const bool images = !Images.empty();
    const QSize image = images ? Images.front().size() : QSize();
    if (images) {
        // Sets aside room for the image where the caption begins: the lower end for tpLeft, which
        // reads upwards, the upper end for tpRight, the left otherwise.
        switch (Position) {
            case TTabExtPosition::tpLeft:
                text.setBottom(text.bottom() - image.height() - 5);
                break;
            case TTabExtPosition::tpRight:
                text.setTop(text.top() + image.height() + 5);
                break;
            default:
                text.setLeft(text.left() + image.width() + 5);
                break;
        }
    }
    const QString caption = TabDrawCaption(page->CaptionText, Close);
    // Measured without the markers, as drawText with TextShowMnemonic does not print them;
    // otherwise the caption would sit off centre.
    const int w = P.fontMetrics().horizontalAdvance(TabPlainCaption(caption));
    const int h = P.fontMetrics().height();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
    int x = text.left() + (text.width() - w) / 2;
    int y = text.top() + (text.height() - h) / 2;
    P.save();
    // Intersecting keeps the strip clip that paintEvent sets while scrolling; replacing it would
    // let text run over the scroll buttons.
    P.setClipRect(text, Qt::IntersectClip);
    if (!sideways) {
        if (!IsActive) {
            // The caption of an inactive tab is shifted two pixels towards the pages.
            y += Position == TTabExtPosition::tpBottom ? -2 : 2;
        }
        P.drawText(QRect(x, y, w, h), flags, caption);
    } else if (Position == TTabExtPosition::tpLeft) {
        // Read from bottom to top, starting at the lower end of the text area.
        x = text.left() + (text.width() - h) / 2;
        // After the turn by -90 degrees text runs upwards from the origin, so the origin is the
        // lower end of the centred text. With an area 100 high and text 60 long that is 20 + 60 =
        // 80 from the top.
        y = text.top() + (text.height() - w) / 2 + w;
        P.translate(x, y);
        P.rotate(-90);
        P.drawText(QRect(0, 0, w, h), flags, caption);
    } else {
        // Turned by 90 degrees, text runs down and its height extends to the left of the origin,
        // so the origin is moved right by h.
        x = text.left() + (text.width() - h) / 2 + h;
        y = text.top() + (text.height() - w) / 2;
        P.translate(x, y);
        P.rotate(90);
        P.drawText(QRect(0, 0, w, h), flags, caption);
    }
    // Ends the rotation and the text clip. The image is drawn in widget coordinates and lies
    // outside the text area; x and y still hold the caption's origin and place it.
    P.restore();
    if (images) {
        const int i = page->DrawImageIndex;
        // An index without an image draws none, but the room set aside above remains.
        if (i >= 0 && i < static_cast<int>(Images.size())) {
            QPoint at(x - image.width() - 5, y - 2);
            if (Position == TTabExtPosition::tpLeft) {
                at = QPoint(x + (IsActive ? 0 : 2), y + 5);
            } else if (Position == TTabExtPosition::tpRight) {
                at = QPoint(x - h + (IsActive ? 0 : -2), y - image.height() - 5);
            }
            P.drawPixmap(at, Images[size_t(i)]);
        }
    }
    if (page->IsHighlighted) {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        P.setPen(pen);
        P.drawRect(R.adjusted(1, 1, -1, -1));
    }
    if (Close) {
        const QRect b = GetCloseRect(TabIndex);
        // Covers the caption and any gradient under the close mark with the plain fill, so this
        // has to come after both.
        P.fillRect(b, fill);
        P.save();
        P.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(CloseHot && IsActive ? QColor(0xC0, 0, 0) : QColor(0x40, 0x40, 0x40));
        pen.setWidthF(1.6);
        P.setPen(pen);
        const QRect g = b.adjusted(3, 3, -3, -3);
        P.drawLine(g.topLeft(), g.bottomRight());
        P.drawLine(g.topRight(), g.bottomLeft());
        P.restore();
    }
}

void TPageExtControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool buttons = TabStyle != TTabExtStyle::tsTabs;
    if (!IsFlat && !buttons) {
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(PageArea().adjusted(-2, -2, 1, 1));
    }
    const TLayout L = Layout();
    p.save();
    if (L.Scroll) {
        // Keeps partly scrolled tabs from painting over the area of the scroll buttons.
        p.setClipRect(L.Strip);
    }
    for (int i = 0; i < static_cast<int>(L.Tabs.size()); ++i) {
        TTabExtSheet* page = PageOfTab(i);
        // OnGetImageIndex runs in the middle of painting. The handler must leave the set of pages
        // alone, since L was computed before the loop and the page pointer is used without a
        // check.
        page->DrawImageIndex = GetImageIndex(i);
        const QRect r = L.Tabs[size_t(i)];
        DrawTab(p, i, r, i == Current);
        if (TabStyle == TTabExtStyle::tsFlatButtons) {
            // Flat buttons: a separator after each one, a frame only round the current one.
            p.setPen(palette().color(QPalette::Mid));
            p.drawLine(r.topRight() + QPoint(ButtonGap / 2 + 1, 2),
                       r.bottomRight() + QPoint(ButtonGap / 2 + 1, -2));
            if (i == Current) {
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
        } else if (buttons) {
            // Buttons: raised, the current one pressed.
            const QColor light = palette().color(QPalette::Light);
            const QColor dark = palette().color(QPalette::Dark);
            p.setPen(i == Current ? dark : light);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(i == Current ? light : dark);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        } else {
            p.setPen(palette().color(QPalette::Mid));
            // One pixel less on each side, because drawRect with a thin pen draws its right and
            // bottom lines just outside the given size.
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    p.restore();
    if (L.Scroll) {
        const int last = First;
        for (bool forward : {false, true}) {
            const QRect b = ScrollButtonRect(forward);
            p.fillRect(b, palette().color(QPalette::Button));
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(b.adjusted(0, 0, -1, -1));
            // A button looks enabled only while scrolling that way reveals something: forward
            // while the last tab ends beyond the strip, back while First is above 0.
            const bool enabled = forward ? L.Tabs.back().right() > L.Strip.right() : last > 0;
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(enabled ? QPalette::Active : QPalette::Disabled,
                                       QPalette::ButtonText));
            const QPoint m = b.center();
            const int d = forward ? 1 : -1;
            const QPoint arrow[3] = {m + QPoint(3 * d, 0), m + QPoint(-2 * d, -4),
                                     m + QPoint(-2 * d, 4)};
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawPolygon(arrow, 3);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(Qt::NoBrush);
        }
    }
    // With no current tab the picture is stretched over the whole control, tabs included, as it is
    // painted last.
    if (!Picture.isNull() && Current < 0) {
        p.drawPixmap(rect(), Picture);
    }
}

// Left presses go through a fixed order: scroll buttons, selection, OnMouseDown, close area,
// OnTabClick, start of a drag. Other buttons only reach OnMouseDown.
void TPageExtControl::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(Event);
        if (OnMouseDown) {
            OnMouseDown(Event->button(), Event->pos());
        }
        return;
    }
    for (bool forward : {false, true}) {
        if (ScrollButtonRect(forward).contains(Event->pos())) {
            ScrollTabs(forward ? 1 : -1);
            // A press on a scroll button ends here and reports no mouse or tab event.
            return;
        }
    }
    const int hit = TabAt(Event->pos());
    if (hit >= 0) {
        SetTabIndex(hit);
    }
    if (OnMouseDown) {
        OnMouseDown(Event->button(), Event->pos());
    }
    // Read again instead of using hit: OnChanging may have refused the selection, and OnMouseDown
    // may have changed it. The close test therefore applies to the current tab, and a press on the
    // close area of another tab first selects that tab.
    const int k = Current;
    if (k < 0 || hit < 0) {
        return;
    }
    if (Close && GetCloseRect(k).contains(Event->pos())) {
        bool canClose = true;
        if (OnTabClose) {
            OnTabClose(k, canClose);
        }
        // Looked up after OnTabClose, since the handler may have changed the pages; it can then be
        // null.
        TTabExtSheet* page = PageOfTab(k);
        if (canClose && page) {
            // Saved before the page is detached, because OnTabDelete runs during the removal and
            // OnTabAfterClose still needs the value. The page is detached here, not deleted.
            const int tag = page->Tag;
            page->SetPageControl(nullptr);
            if (OnTabAfterClose) {
                OnTabAfterClose(k, tag);
            }
        }
        return;
    }
    if (OnTabClick) {
        OnTabClick(k);
    }
    TTabExtSheet* page = PageOfTab(k);
    // A docked window takes precedence: dragging its tab pulls the window out, so TabDragDrop does
    // not reorder such a page.
    if (DockSite && page && page->Docked) {
        Undocking = page;
        DragStart = Event->pos();
    } else if (TabDragDrop) {
        DragArmed = true;
        DragStart = Event->pos();
    }
}

void TPageExtControl::mouseMoveEvent(QMouseEvent* Event) {
    QWidget::mouseMoveEvent(Event);
    CloseHot = Close && Current >= 0 && GetCloseRect(Current).contains(Event->pos());
    // Three conditions keep a plain click from undocking: the left button is held, the pointer has
    // moved the platform's drag distance, and it has left the strip.
    if (Undocking && (Event->buttons() & Qt::LeftButton) &&
        (Event->pos() - DragStart).manhattanLength() >= QApplication::startDragDistance() &&
        !StripRect().contains(Event->pos())) {
        TTabExtSheet* page = Undocking;
        Undocking = nullptr;
        UndockPage(page, Event->globalPosition().toPoint());
        return;
    }
    if (DragArmed && !Dragging && (Event->buttons() & Qt::LeftButton) &&
        (Event->pos() - DragStart).manhattanLength() >= QApplication::startDragDistance()) {
        Dragging = true;
        setCursor(Qt::DragMoveCursor);
    }
}

void TPageExtControl::mouseReleaseEvent(QMouseEvent* Event) {
    QWidget::mouseReleaseEvent(Event);
    // Remembered before the flags are cleared; the drag state is reset whichever button was
    // released.
    const bool dropped = Dragging;
    DragArmed = Dragging = false;
    Undocking = nullptr;
    if (!dropped || Event->button() != Qt::LeftButton) {
        return;
    }
    unsetCursor();
    const int w = TabAt(Event->pos());
    if (w >= 0 && Active && w != Active->PageIndex()) {
        MovePage(Active, w);
    }
    // Reported for each finished drag, also when it ended on no tab and nothing moved.
    if (OnDragDrop) {
        OnDragDrop(Event->pos());
    }
}

void TPageExtControl::mouseDoubleClickEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && OnTabDblClick) {
        OnTabDblClick();
    }
}

void TPageExtControl::wheelEvent(QWheelEvent* Event) {
    if (Scrolling() && StripRect().contains(Event->position().toPoint())) {
        // Falls back to horizontal movement when there is no vertical one. Just the sign counts,
        // so each event scrolls by one tab.
        const int steps = Event->angleDelta().y() != 0 ? Event->angleDelta().y() : Event->angleDelta().x();
        ScrollTabs(steps > 0 ? -1 : 1);
        Event->accept();
        return;
    }
    QWidget::wheelEvent(Event);
}

// Wraps the window in a new page and selects it. Returns null when DockSite is off or there is no
// window. As it uses SetActivePage, the new selection cannot be refused and OnChange does not run.
TTabExtSheet* TPageExtControl::DockWindow(QWidget* Window) {
    if (!DockSite || !Window) {
        return nullptr;
    }
    auto* page = new TTabExtSheet(this);
    page->SetCaption(Window->windowTitle());
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    Window->setParent(page);
    Window->setWindowFlags(Qt::Widget);
    layout->addWidget(Window);
    // Changing parent and window flags hides a widget in Qt, so it must be shown explicitly.
    Window->show();
    page->Docked = Window;
    // Has to come before SetActivePage, which ignores a page whose Owner is not this control.
    page->SetPageControl(this);
    SetActivePage(page);
    return page;
}

// The reverse of DockWindow: the window becomes top level again at the given screen position with
// its old size, and its page goes away.
void TPageExtControl::UndockPage(TTabExtSheet* Page, QPoint Global) {
    if (!Page || Page->Owner != this || !Page->Docked) {
        return;
    }
    QWidget* window = Page->Docked;
    Page->Docked = nullptr;
    const QSize size = window->size();
    // The window must leave the page before the page is deleted, or it would be destroyed as its
    // child.
    window->setParent(nullptr, Qt::Window);
    Page->SetPageControl(nullptr);
    // Deferred because this runs from mouseMoveEvent, where events for the page may still be under
    // way.
    Page->deleteLater();
    window->resize(size);
    window->move(Global);
    window->show();
    window->raise();
}

bool TPageExtControl::event(QEvent* Event) {
    // Accepting ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of
    // triggering a shortcut. The selection moves only on KeyPress, so one keystroke counts once.
    if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const bool next = ctrl && key->key() == Qt::Key_Tab;
        // Qt reports Shift+Tab as Key_Backtab, so this is Ctrl+Shift+Tab.
        const bool prev = ctrl && key->key() == Qt::Key_Backtab;
        if (next || prev) {
            if (Event->type() == QEvent::KeyPress) {
                SelectNextPage(next);
            }
            Event->accept();
            return true;
        }
        // Alt and a caption's accelerator character selects its tab.
        if (Event->type() == QEvent::KeyPress && (key->modifiers() & Qt::AltModifier) &&
            !key->text().isEmpty()) {
            const QChar typed = key->text().front().toLower();
            // Goes through showing tabs only. When two captions share a character the first wins,
            // and the key counts as handled even if OnChanging refuses the change.
            for (int i = 0; i < TabCount(); ++i) {
                if (AcceleratorOf(PageOfTab(i)->CaptionText) == typed) {
                    SetTabIndex(i);
                    Event->accept();
                    return true;
                }
            }
        }
    }
    return QWidget::event(Event);
}
