/*
 * Draws and operates a multi-select list of group headings and contacts, kept in vectors that
 * belong to others and are reached through pointers. RebuildContactList turns contacts and groups
 * into rows, and paintEvent draws them from the top row down. The scroll bar counts rows, not
 * pixels, so positions come from adding up RowHeight from TopIndex. Mouse, keys and wheel change
 * Selection, FocusedRow and AnchorRow, then report through signals. Whoever changes the rows from
 * outside has to call RefreshRows, so that the selection flags and the scroll range match them
 * again.
 */
#include "ui/controls/contact_list_box.h"

#include <QContextMenuEvent>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <array>

#include "app/utils/log_categories.h"
#include "app/utils/wire_text.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/controls/drawing.h"

namespace {

constexpr int IconColumn = 24;  // width of the status picture column
// Indexes 0 to 18: three native pictures, four Jabber sets of three, and two Jabber sets of two.
constexpr int StatusIconCount = 19;
const QColor GroupBack(192, 192, 192);

// Sizes are in pixels because the row layout is in pixels too; the style hint picks another sans
// serif font where Tahoma is missing.
QFont Tahoma(int PixelSize, bool Bold = false, bool Italic = false) {
    QFont F(QStringLiteral("Tahoma"));
    F.setStyleHint(QFont::SansSerif);
    F.setPixelSize(PixelSize);
    F.setBold(Bold);
    F.setItalic(Italic);
    return F;
}

QFont ListFont() {
    return Tahoma(11);
}

// A new QImage holds undefined pixels, so it has to be cleared before anything is drawn on it.
QImage BlankImage(int W, int H) {
    QImage Img(W, H, QImage::Format_ARGB32_Premultiplied);
    Img.fill(Qt::transparent);
    return Img;
}

// Presence shown by a status picture.
enum class TShown { Present, Away, Offline };

// The ball is centred on (12, 12) of a 24 by 24 picture, where the offline bar and the away mark
// are placed too. A half-transparent white spot makes the highlight.
void DrawBall(QPainter& P, const QColor& Fill) {
    P.setPen(QPen(Fill.darker(160), 1.2));
    P.setBrush(Fill);
    P.drawEllipse(QRectF(4.5, 4.5, 15, 15));
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(255, 255, 255, 150));
    P.drawEllipse(QRectF(8, 7, 5, 4));
}

// A small clock face. The hands stop 1.5 short of the radius so they stay inside the outline: 3
// pixels long for radius 4.5.
void DrawAwayMark(QPainter& P, const QPointF& Centre, double Radius) {
    P.setPen(QPen(QColor(90, 70, 0), 1));
    P.setBrush(QColor(255, 214, 60));
    P.drawEllipse(Centre, Radius, Radius);
    P.drawLine(Centre, Centre + QPointF(0, -Radius + 1.5));
    P.drawLine(Centre, Centre + QPointF(Radius - 1.5, 0));
}

QImage NativeIcon(TShown Shown) {
    QImage Img = BlankImage(24, 24);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    switch (Shown) {
        case TShown::Present:
            DrawBall(P, QColor(60, 180, 60));
            break;
        case TShown::Offline:
            DrawBall(P, QColor(200, 60, 50));
            P.setPen(QPen(Qt::white, 2));
            P.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
            break;
        case TShown::Away:
            DrawBall(P, QColor(235, 190, 40));
            DrawAwayMark(P, QPointF(12, 12), 4.5);
            break;
    }
    return Img;
}

// A Jabber network's picture: a diamond in the set's colour, grey when offline.
QImage JabberIcon(int Set, TShown Shown) {
    // Indexed by Set without a check, so callers must keep it within 0 to 5; MakeStatusIcon does.
    static const std::array<QColor, 6> SetColours = {QColor(40, 150, 170), QColor(50, 100, 210),
                                                     QColor(140, 70, 190), QColor(230, 130, 30),
                                                     QColor(220, 80, 140), QColor(140, 95, 60)};
    const QColor Base = SetColours[static_cast<size_t>(Set)];
    QImage Img = BlankImage(24, 24);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    const QPolygonF Diamond({QPointF(12, 3), QPointF(21, 12), QPointF(12, 21), QPointF(3, 12)});
    P.setPen(QPen(Base.darker(150), 1.5));
    P.setBrush(Shown == TShown::Offline ? QColor(200, 200, 200) : Base);
    P.drawPolygon(Diamond);
    P.setPen(QPen(Shown == TShown::Offline ? QColor(120, 120, 120) : QColor(Qt::white), 1.5));
    P.drawLine(QPointF(12, 8), QPointF(12, 16));
    P.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (Shown == TShown::Away) {
        DrawAwayMark(P, QPointF(18, 18), 4);
    }
    return Img;
}

// Expects an index already checked by StatusIconPicture. Within a group of three the order is
// present, offline, away.
QImage MakeStatusIcon(int Index) {
    if (Index <= 2) {
        return NativeIcon(Index == 0   ? TShown::Present
                          : Index == 1 ? TShown::Offline
                                       : TShown::Away);
    }
    if (Index <= 14) {
        // Index 10 gives K = 7: set 2, kind 1, so the offline picture of the third set.
        const int K = Index - 3;
        const int Kind = K % 3;
        return JabberIcon(K / 3, Kind == 0   ? TShown::Present
                                 : Kind == 1 ? TShown::Offline
                                             : TShown::Away);
    }
    // The last two sets have no away picture: 15 and 16 are set 4, 17 and 18 are set 5, with the
    // even index offline.
    const int Set = Index <= 16 ? 4 : 5;
    const bool Offline = Index == 16 || Index == 18;
    return JabberIcon(Set, Offline ? TShown::Offline : TShown::Present);
}

}  // namespace

// Pictures are drawn on first request and then served from the cache, since the list asks for them
// on each repaint. An index outside the range gives a null pixmap.
QPixmap StatusIconPicture(int Index) {
    if (Index < 0 || Index >= StatusIconCount) {
        return {};
    }
    static std::array<QPixmap, StatusIconCount> Cache;
    QPixmap& P = Cache[static_cast<size_t>(Index)];
    if (P.isNull()) {
        P = QPixmap::fromImage(MakeStatusIcon(Index));
    }
    return P;
}

// Points down for an expanded group and right for a collapsed one.
QPixmap GroupArrowPicture(bool Open) {
    QImage Img = BlankImage(14, 14);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(60, 60, 60));
    if (Open) {
        P.drawPolygon(QPolygonF({QPointF(3, 5), QPointF(11, 5), QPointF(7, 10)}));
    } else {
        P.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(10, 7), QPointF(5, 11)}));
    }
    P.end();
    return QPixmap::fromImage(Img);
}

QPixmap BadgePicture() {
    QImage Img = BlankImage(8, 11);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(QColor(150, 100, 0), 1));
    P.setBrush(QColor(255, 200, 0));
    P.drawPolygon(
        QPolygonF({QPointF(4, 0.5), QPointF(7.5, 5.5), QPointF(4, 10.5), QPointF(0.5, 5.5)}));
    P.end();
    return QPixmap::fromImage(Img);
}

QPixmap InvisiblePicture() {
    QImage Img = BlankImage(12, 10);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    QPainterPath Eye;
    Eye.moveTo(0.5, 5);
    // The control points lie outside the picture, but a quadratic curve goes only halfway towards
    // them, so the lids reach y = 2 and y = 8.
    Eye.quadTo(6, -1, 11.5, 5);
    Eye.quadTo(6, 11, 0.5, 5);
    P.setPen(QPen(QColor(40, 40, 40), 1));
    P.setBrush(Qt::white);
    P.drawPath(Eye);
    P.setBrush(QColor(40, 40, 40));
    P.drawEllipse(QPointF(6, 5), 2, 2);
    P.setPen(QPen(QColor(200, 0, 0), 1.3));
    P.drawLine(QPointF(1, 9), QPointF(11, 1));
    P.end();
    return QPixmap::fromImage(Img);
}

QPixmap BlockedPicture() {
    QImage Img = BlankImage(11, 13);
    QPainter P(&Img);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QPen(QColor(200, 0, 0), 1.6));
    P.setBrush(Qt::white);
    P.drawEllipse(QPointF(5.5, 6.5), 4.5, 4.5);
    // The slash runs through the centre (5.5, 6.5) and ends about 4.2 from it, just inside the
    // ring of radius 4.5.
    P.drawLine(QPointF(2.5, 3.5), QPointF(8.5, 9.5));
    P.end();
    return QPixmap::fromImage(Img);
}

// Starts on the application's global lists; SetSource can point the box at others. Only addresses
// are stored, so the lists must outlive the box or be replaced first.
TsodListBox::TsodListBox(QWidget* Parent)
    : QAbstractScrollArea(Parent),
      SourceRows(&ListRows),
      SourceContacts(&ContactList),
      SourceCount(&ContactCount),
      SourceGroups(&GroupList) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(ListFont());
    // paintEvent fills the whole viewport itself, so no background needs to be painted before it.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    Selection.assign(Rows().size(), false);
    UpdateScrollRange();
}

// The box keeps the pointers and takes no ownership. Selection, focus and anchor are dropped
// because they are row numbers of the previous source.
void TsodListBox::SetSource(std::vector<TListRow>* Rows, std::vector<Tklient>* Contacts, int* Count,
                            std::vector<TGroupItem>* Groups) {
    SourceRows = Rows;
    SourceContacts = Contacts;
    SourceCount = Count;
    SourceGroups = Groups;
    // The parameter Rows hides the accessor of the same name here, so the size is taken through
    // RowCount, after the pointers have been switched.
    Selection.assign(RowCount(), false);
    FocusedRow = -1;
    AnchorRow = -1;
    UpdateScrollRange();
    viewport()->update();
}

// Selection, focus and anchor are carried over by row number, not by contact. If 10 rows shrink to
// 6, a focus on row 7 becomes -1, and an anchor on row 7 follows it.
void TsodListBox::RebuildContactList() {
    const int Keep = FocusedRow;
    *SourceRows = RebuildListRows(*SourceContacts, *SourceCount, *SourceGroups, ofHideOffline);
    Selection.resize(RowCount(), false);
    FocusedRow = Keep < RowCount() ? Keep : -1;
    if (AnchorRow >= RowCount()) {
        AnchorRow = FocusedRow;
    }
    RebuiltSincePaint = true;
    UpdateScrollRange();
    viewport()->update();
}

// For rows that were changed in place: it brings the flags and the scroll range in line without
// building the rows again. Flags for added rows start unselected.
void TsodListBox::RefreshRows() {
    if (static_cast<int>(Selection.size()) != RowCount()) {
        Selection.resize(RowCount(), false);
    }
    UpdateScrollRange();
    viewport()->update();
}

int TsodListBox::GetSelectedContact() const {
    return SelectedContactOfRows(Rows(), FocusedRow, SelCount());
}

int TsodListBox::RowCount() const {
    return static_cast<int>(Rows().size());
}

// Moves the focus alone: the selection, the anchor and the scroll position stay, and no signal is
// sent. A row out of range means no focus, stored as -1.
void TsodListBox::SetItemIndex(int Row) {
    FocusedRow = Row >= 0 && Row < RowCount() ? Row : -1;
    viewport()->update();
}

int TsodListBox::SelCount() const {
    // Rows and flags can differ in length between a change of the source and the next refresh.
    // With 5 rows and 8 flags, the first 5 are counted.
    const int N = std::min(RowCount(), static_cast<int>(Selection.size()));
    return static_cast<int>(std::count(Selection.begin(), Selection.begin() + N, true));
}

bool TsodListBox::Selected(int Row) const {
    return Row >= 0 && Row < RowCount() && Row < static_cast<int>(Selection.size()) &&
           Selection[static_cast<size_t>(Row)];
}

// Changes one flag and leaves focus and anchor alone. It sends no SelectionClicked, so code can
// set the selection without looking like a user's click.
void TsodListBox::SetSelected(int Row, bool On) {
    if (Row < 0 || Row >= RowCount()) {
        return;
    }
    Selection.resize(RowCount(), false);
    Selection[static_cast<size_t>(Row)] = On;
    viewport()->update();
}

void TsodListBox::ClearSelection() {
    Selection.assign(RowCount(), false);
    viewport()->update();
}

int TsodListBox::TopIndex() const {
    return verticalScrollBar()->value();
}

// The scroll bar clamps the value to its range, so after a change of rows UpdateScrollRange has to
// come first.
void TsodListBox::SetTopIndex(int Row) {
    verticalScrollBar()->setValue(Row);
}

int TsodListBox::RowHeight(int Row) const {
    // The contact height is the starting value that MeasureListRow may replace.
    int H = ContactRowHeight;
    MeasureListRow(Rows(), Row, H);
    return H;
}

// Gives an empty rectangle for a row above the top, below the view or out of range, which includes
// the -1 of no focus. A row cut off by the lower edge still gets its full height.
QRect TsodListBox::ItemRect(int Row) const {
    if (Row < TopIndex() || Row >= RowCount()) {
        return {};
    }
    int Y = 0;
    for (int R = TopIndex(); R < Row; ++R) {
        Y += RowHeight(R);
        if (Y >= viewport()->height()) {
            return {};
        }
    }
    return {0, Y, viewport()->width(), RowHeight(Row)};
}

int TsodListBox::ItemAtPos(const QPoint& Pos) const {
    if (Pos.y() < 0) {
        return -1;
    }
    return ListRowAtY(Rows(), TopIndex(), Pos.y());
}

void TsodListBox::UpdateScrollRange() {
    // The highest top row that still fills the view down to the last row.
    const int View = viewport()->height();
    // Counts back from the last row while whole rows fit. Ten rows of 30 pixels in a view of 100
    // leave room for three, so MaxTop is 7. When everything fits it is 0, and the scroll bar
    // hides.
    int MaxTop = RowCount();
    int Sum = 0;
    while (MaxTop > 0 && Sum + RowHeight(MaxTop - 1) <= View) {
        Sum += RowHeight(--MaxTop);
    }
    QScrollBar* Bar = verticalScrollBar();
    Bar->setRange(0, MaxTop);
    // At least 1, because the paging keys use this step and would not move with 0 in a very low
    // view.
    Bar->setPageStep(std::max(1, View / ContactRowHeight));
}

// Scrolls as little as needed: a row above the view becomes the top row, and a row below it ends
// up as the last one that fits.
void TsodListBox::EnsureVisible(int Row) {
    if (Row < 0 || Row >= RowCount()) {
        return;
    }
    if (Row < TopIndex()) {
        SetTopIndex(Row);
        return;
    }
    // Move the top down until the whole row fits.
    const int View = viewport()->height();
    int Top = TopIndex();
    auto Bottom = [&] {
        int Y = 0;
        for (int R = Top; R <= Row; ++R) {
            Y += RowHeight(R);
        }
        return Y;
    };
    // With rows of 30 pixels, a view of 100 and the top at 0, row 5 moves the top to 3, since rows
    // 3 to 5 take 90. Stopping at Row itself shows a row taller than the view from its upper edge.
    while (Top < Row && Bottom() > View) {
        ++Top;
    }
    SetTopIndex(Top);
}

// Replaces the whole selection with the rows between From and To, in either direction: 6 and 3
// select rows 3 to 6. Without an anchor (-1) just To is selected. Focus and anchor are left to the
// caller.
void TsodListBox::SelectRange(int From, int To) {
    Selection.assign(RowCount(), false);
    if (From < 0) {
        From = To;
    }
    for (int R = std::min(From, To); R <= std::max(From, To); ++R) {
        if (R >= 0 && R < RowCount()) {
            Selection[static_cast<size_t>(R)] = true;
        }
    }
}

void TsodListBox::MoveFocusTo(int Row, bool Extend) {
    if (RowCount() == 0) {
        // Needed before the clamp below, whose upper bound would be -1 in an empty list.
        return;
    }
    Row = std::clamp(Row, 0, RowCount() - 1);
    // The anchor stays put while extending, so repeated Shift moves grow or shrink the range from
    // the same row. A plain move starts a new range.
    if (Extend) {
        SelectRange(AnchorRow, Row);
    } else {
        SelectRange(Row, Row);
        AnchorRow = Row;
    }
    FocusedRow = Row;
    EnsureVisible(Row);
    viewport()->update();
    // Sent last, when selection, focus and scroll position are settled, so a receiver can query
    // the box.
    emit SelectionClicked(SelCount());
}

void TsodListBox::DrawRow(QPainter& Canvas, int Row, const QRect& Rect, bool IsSelected) const {
    const QColor Back = IsSelected ? palette().color(QPalette::Highlight) : QColor(Qt::white);
    const QColor Ink = IsSelected ? palette().color(QPalette::HighlightedText) : QColor(Qt::black);
    const int Left = Rect.left();
    const int Top = Rect.top();
    // QRect::right() would give one less than left plus width, so the bounds are worked out here.
    const int Right = Rect.left() + Rect.width();  // the edges as exclusive bounds
    const int Bottom = Rect.top() + Rect.height();
    Canvas.setFont(ListFont());
    Canvas.setPen(Ink);

    if (Row < 0 || Row >= RowCount()) {
        Canvas.fillRect(Rect, Back);
        return;
    }
    const TListRow& Line = Rows()[static_cast<size_t>(Row)];

    if (Line.Kind == rkGroup) {
        // A heading keeps its grey strip when selected; the selection shows in the colour of the
        // name alone.
        Canvas.fillRect(Rect, GroupBack);
        Canvas.setFont(Tahoma(11, false, true));
        Canvas.setPen(Qt::black);
        Canvas.drawLine(Left, Top, Right - 1, Top);
        // A heading whose index matches no group keeps the strip and the line but gets no arrow or
        // name.
        if (Line.Index >= 0 && Line.Index < static_cast<int>(SourceGroups->size())) {
            const TGroupItem& G = (*SourceGroups)[static_cast<size_t>(Line.Index)];
            Canvas.drawPixmap(Left + 5, Top + 1, GroupArrowPicture(G.Expanded));
            Canvas.setPen(Ink);
            DrawWideText(Canvas, Left + 25, Top + 1, FromCp1250(G.Name));
        }
        return;
    }

    // Contacts are numbered from 1, so the last usable index is the vector size less one. A count
    // of 5 with a vector of 4 entries allows indexes 1 to 3. Rows outside that return before any
    // fill and stay white from paintEvent.
    const int Count = std::min(*SourceCount, static_cast<int>(SourceContacts->size()) - 1);
    if (Line.Index < 1 || Line.Index > Count) {
        return;
    }
    const Tklient& C = (*SourceContacts)[static_cast<size_t>(Line.Index)];
    Canvas.fillRect(Rect, Back);

    // A negative icon number means the contact has no status picture; its column stays reserved
    // and the name does not move.
    const int Icon = ContactStatusIcon(C);
    if (Icon >= 0) {
        Canvas.drawPixmap(Left, Top + 1, StatusIconPicture(Icon));
    }
    if (C.Kind == ckNative && C.Badge) {
        Canvas.drawPixmap(Left + 1, Top + 13, BadgePicture());
    }

    const bool AvatarShown = ofShowAvatars && !C.Avatar.isNull();
    const QString Name = C.Alias.isEmpty() ? FromCp1250(C.Login) : C.Alias;
    // With a status text the row has two lines, the name in bold at the top and the smaller text
    // at the bottom. Without one the name is centred in the height.
    if (!C.StatusText.isEmpty()) {
        Canvas.setFont(Tahoma(11, true));
        DrawWideText(Canvas, Left + IconColumn + 5, Top + 1, Name);
        // This font has to be set before FitStatusText runs, because the callback measures with
        // the canvas's current font.
        Canvas.setFont(Tahoma(9));
        const QString Shown =
            FitStatusText(C.StatusText, Left, Right, Top, Bottom, AvatarShown,
                          [&Canvas](const QString& T) { return WideTextWidth(Canvas, T); });
        const int Y = Top + ContactRowHeight - WideTextHeight(Canvas, Shown) - 1;
        DrawWideText(Canvas, Left + IconColumn + 9, Y, Shown);
    } else {
        // Measured before the bold font is set. In a row of 30 pixels a text height of 14 puts the
        // name 8 pixels below the top.
        const int H = WideTextHeight(Canvas, Name);  // the list's own font
        Canvas.setFont(Tahoma(11, true));
        DrawWideText(Canvas, Left + IconColumn + 5, Top + (Bottom - Top - H) / 2, Name);
    }

    if (AvatarShown) {
        // One pixel is left free above, below and to the right. A row 30 high and 200 wide gets a
        // 28 pixel square from x = 171. It is drawn after the name, so it covers a name long
        // enough to reach it.
        const int Side = Bottom - Top - 2;
        const QRect Square(Right - Side - 1, Top + 1, Side, Side);
        // Keeps the smoothing hint from affecting what is drawn later on the same canvas.
        Canvas.save();
        Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        Canvas.drawImage(Square, C.Avatar);
        Canvas.restore();
    }

    // The two flags are tested separately and may both be set; the eye is 10 pixels high from Top
    // + 1, so the sign at Top + 12 goes below it.
    if (C.Kind == ckNative) {
        if ((C.Flags & cfInvisible) != 0) {
            Canvas.drawPixmap(Left + Right - 26 - 12, Top + 1, InvisiblePicture());
        }
        if ((C.Flags & cfBlocked) != 0) {
            Canvas.drawPixmap(Left + Right - 26 - 11, Top + 12, BlockedPicture());
        }
    }
}

void TsodListBox::paintEvent(QPaintEvent* /*Event*/) {
    QPainter Canvas(viewport());
    const int W = viewport()->width();
    const int View = viewport()->height();
    Canvas.fillRect(viewport()->rect(), Qt::white);  // rows that draw nothing stay blank
    int Y = 0;
    // Starts at the top row and stops once a row would begin below the view, so the last one drawn
    // may be cut off.
    for (int R = TopIndex(); R < RowCount() && Y < View; ++R) {
        const QRect Rect(0, Y, W, RowHeight(R));
        DrawRow(Canvas, R, Rect, Selected(R));
        // The frame appears only while the box has the keyboard focus. White or black is chosen to
        // contrast with the row.
        if (R == FocusedRow && hasFocus()) {
            Canvas.setPen(QPen(Selected(R) ? Qt::white : Qt::black, 1, Qt::DotLine));
            Canvas.setBrush(Qt::NoBrush);
            // drawRect with a one pixel pen reaches one pixel past the rectangle's size, so it is
            // reduced to stay within the row.
            Canvas.drawRect(Rect.adjusted(0, 0, -1, -1));
        }
        Y += Rect.height();
    }
    // Logged once per rebuild, on the first paint after it, and not for repaints caused by
    // scrolling or focus.
    if (RebuiltSincePaint && RowCount() > 0) {
        qCDebug(lcContacts) << "contact list drawn," << *SourceCount << "contacts";
    }
    RebuiltSincePaint = false;
}

void TsodListBox::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    // The height decides how many rows fit, and with that the highest top row.
    UpdateScrollRange();
}

void TsodListBox::scrollContentsBy(int /*Dx*/, int /*Dy*/) {
    // The scroll value is a row number and rows differ in height, so the old picture cannot be
    // shifted by the distance given and is drawn anew.
    viewport()->update();
}

// Only the left button changes the selection; other buttons move the focus and leave it as it was.
// A press below the rows changes neither.
void TsodListBox::mousePressEvent(QMouseEvent* Event) {
    const int Row = ItemAtPos(Event->position().toPoint());
    if (Event->button() == Qt::LeftButton && Row >= 0) {
        const Qt::KeyboardModifiers Mods = Event->modifiers();
        Selection.resize(RowCount(), false);
        // Ctrl is tested first, so Ctrl with Shift toggles one row. Toggling also moves the
        // anchor, and a later Shift click extends from there.
        if ((Mods & Qt::ControlModifier) != 0) {
            Selection[static_cast<size_t>(Row)] = !Selection[static_cast<size_t>(Row)];
            AnchorRow = Row;
        } else if ((Mods & Qt::ShiftModifier) != 0) {
            SelectRange(AnchorRow, Row);
        } else {
            SelectRange(Row, Row);
            AnchorRow = Row;
        }
    }
    // Any button: the row under the pointer takes the focus; the menu flags follow it.
    if (Row >= 0) {
        FocusedRow = Row;
    }
    // Worked out after the selection has changed, and kept for contextMenuEvent, which uses it
    // when the mouse opens the menu.
    LastMenuFlags = ListMenuFlags(Rows(), Row, SelCount());
    viewport()->update();
    if (Event->button() == Qt::LeftButton && Row >= 0) {
        emit SelectionClicked(SelCount());
    }
}

void TsodListBox::mouseDoubleClickEvent(QMouseEvent* Event) {
    // Qt delivers a double click in place of the second press, so the press handling has to be
    // done here for selection and focus to follow.
    mousePressEvent(Event);
    if (Event->button() != Qt::LeftButton || FocusedRow < 0 || FocusedRow >= RowCount()) {
        return;
    }
    // A copy, because RebuildContactList replaces the rows and Line.Index is still needed for the
    // signal afterwards.
    const TListRow Line = Rows()[static_cast<size_t>(FocusedRow)];
    if (Line.Kind != rkGroup) {
        emit ContactActivated(GetSelectedContact());
        return;
    }
    if (Line.Index < 0 || Line.Index >= static_cast<int>(SourceGroups->size())) {
        return;
    }
    TGroupItem& G = (*SourceGroups)[static_cast<size_t>(Line.Index)];
    G.Expanded = !G.Expanded;
    // Remembered before the rebuild, so the signal reports the state set here. It is sent once the
    // new rows are in place.
    const bool Expanded = G.Expanded;
    RebuildContactList();
    emit GroupToggled(Line.Index, Expanded);
}

// Targets may lie outside the list, as MoveFocusTo clamps them: with a page of 5, PageUp from row
// 2 asks for -3 and lands on 0. With no focus, Up, Down and PageUp start at row 0.
void TsodListBox::keyPressEvent(QKeyEvent* Event) {
    const bool Extend = (Event->modifiers() & Qt::ShiftModifier) != 0;
    const int Page = verticalScrollBar()->pageStep();
    const int From = FocusedRow;
    switch (Event->key()) {
        case Qt::Key_Up:
            MoveFocusTo(From < 0 ? 0 : From - 1, Extend);
            break;
        case Qt::Key_Down:
            MoveFocusTo(From + 1, Extend);
            break;
        case Qt::Key_PageUp:
            MoveFocusTo(From < 0 ? 0 : From - Page, Extend);
            break;
        case Qt::Key_PageDown:
            MoveFocusTo(From + Page, Extend);
            break;
        case Qt::Key_Home:
            MoveFocusTo(0, Extend);
            break;
        case Qt::Key_End:
            MoveFocusTo(RowCount() - 1, Extend);
            break;
        default:
            // Other keys go to the base class and skip the accept below, so its handling decides
            // whether they travel on.
            QAbstractScrollArea::keyPressEvent(Event);
            return;
    }
    Event->accept();
}

void TsodListBox::wheelEvent(QWheelEvent* Event) {
    const QPoint Delta = Event->angleDelta();
    if (Delta.y() == 0 && Delta.x() != 0) {
        Event->ignore();  // a sideways wheel
        return;
    }
    // One row per wheel message, as the arrow keys move it.
    QKeyEvent Key(QEvent::KeyPress, Delta.y() > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    keyPressEvent(&Key);
    Event->accept();
}

void TsodListBox::contextMenuEvent(QContextMenuEvent* Event) {
    QPoint Global = Event->globalPos();
    // A menu opened from the keyboard has no press before it, so the flags are worked out for the
    // focused row and the menu is placed at its centre. If that row is scrolled out of view, the
    // position from the event is kept.
    if (Event->reason() != QContextMenuEvent::Mouse) {
        LastMenuFlags = ListMenuFlags(Rows(), FocusedRow, SelCount());
        const QRect Rect = ItemRect(FocusedRow);
        if (!Rect.isEmpty()) {
            Global = viewport()->mapToGlobal(Rect.center());
        }
    }
    emit ContextMenuRequested(Global, LastMenuFlags);
    Event->accept();
}
