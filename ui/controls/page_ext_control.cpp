#include "ui/controls/page_ext_control.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace {

constexpr int CloseMargin = 4;
constexpr int CloseSize = 12;
constexpr int StripMargin = 2;
constexpr int TextPadding = 12;

}  // namespace

QColor TColorValue(uint32_t Value) {
    return QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF));
}

QRect TabCloseRect(QRect R, int TabHeight, bool Small, TTabExtPosition Pos) {
    if (R.height() < TabHeight) {
        R.setHeight(TabHeight);
    }
    const int H = R.height();
    const int right = R.left() + R.width();
    const int bottom = R.top() + R.height();
    switch (Pos) {
        case TTabExtPosition::tpLeft:
            return QRect(QPoint(R.left(), R.top()), QPoint(right - 1, R.top() + CloseSize + 2 * CloseMargin - 1));
        case TTabExtPosition::tpRight:
            return QRect(QPoint(R.left(), bottom - CloseSize - 2 * CloseMargin), QPoint(right - 1, bottom - 1));
        default:
            break;
    }
    int left = std::max(R.left(), right - CloseSize - 2 * CloseMargin);
    if (!Small) {
        return QRect(QPoint(left, R.top()), QPoint(right - 1, bottom - 1));
    }
    left += CloseMargin;
    const int top = R.top() + (H - CloseSize) / 2;
    return QRect(left, top, CloseSize, CloseSize);
}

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

QString TabDrawCaption(const QString& Caption, bool CloseBtn) {
    const QString trimmed = Caption.trimmed();
    return CloseBtn ? trimmed + QStringLiteral("     ") : trimmed;
}

// ---- TTabExtSheet ----

TTabExtSheet::TTabExtSheet(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
    hide();
}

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

void TTabExtSheet::SetColors(const TTabColors& C) {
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

void TTabExtSheet::SetPageIndex(int Index) {
    if (Owner) {
        Owner->MovePage(this, Index);
    }
}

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
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setMinimumSize(60, 40);
}

TPageExtControl::~TPageExtControl() {
    // Pages still here are freed with the control; they must not call back into it.
    for (TTabExtSheet* p : Pages) {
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

bool TPageExtControl::SetTabHeight(int Height) {
    if (Height < 0) {
        return false;
    }
    FixedTabHeight = Height;
    LayoutPages();
    update();
    return true;
}

TTabExtSheet* TPageExtControl::GetPage(int Index) const {
    return Index >= 0 && Index < GetPageCount() ? Pages[size_t(Index)] : nullptr;
}

int TPageExtControl::TabCount() const {
    return static_cast<int>(std::count_if(Pages.begin(), Pages.end(),
                                          [](const TTabExtSheet* p) { return p->Showing; }));
}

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
    update();
    if (OnChange) {
        OnChange();
    }
}

void TPageExtControl::SetActivePage(TTabExtSheet* Page) {
    if (Page && (Page->Owner != this || !Page->Showing)) {
        return;
    }
    if (Activating) {
        return;
    }
    Activating = true;
    Active = Page;
    Current = Page ? Page->TabIndex() : -1;
    ShowOnly(Page);
    Activating = false;
    update();
}

void TPageExtControl::UpdateActivePage() {
    SetActivePage(PageOfTab(Current));
}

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

int TPageExtControl::GetImageIndex(int TabIndex) {
    TTabExtSheet* page = PageOfTab(TabIndex);
    int index = page ? page->ImageIndex : -1;
    if (OnGetImageIndex) {
        index = TabIndex;
        OnGetImageIndex(TabIndex, index);
    }
    return index;
}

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

void TPageExtControl::RemovePage(TTabExtSheet* Page) {
    const auto it = std::find(Pages.begin(), Pages.end(), Page);
    if (it == Pages.end()) {
        return;
    }
    const bool wasActive = Page == Active;
    const int oldTab = Page->TabIndex();
    Pages.erase(it);
    Page->Owner = nullptr;
    Page->hide();
    if (wasActive) {
        // The tab at the same place becomes current, or the last one.
        const int count = TabCount();
        Current = count == 0 ? -1 : std::min(oldTab < 0 ? 0 : oldTab, count - 1);
        Active = nullptr;
        SetActivePage(PageOfTab(Current));
    } else if (Active) {
        Current = Active->TabIndex();
    }
    update();
    if (OnTabDelete) {
        OnTabDelete(Current);
    }
}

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
    const int from = Current < 0 ? (Forward ? -1 : 0) : Current;
    SetTabIndex(((from + (Forward ? 1 : -1)) % count + count) % count);
}

int TPageExtControl::StripHeight() const {
    if (FixedTabHeight > 0) {
        return FixedTabHeight;
    }
    int h = fontMetrics().height() + 6;
    if (!Images.empty()) {
        h = std::max(h, Images.front().height() + 4);
    }
    return std::max(h, 20);
}

int TPageExtControl::TabWidthFor(int TabIndex) const {
    const TTabExtSheet* page = PageOfTab(TabIndex);
    if (!page) {
        return 0;
    }
    int w = fontMetrics().horizontalAdvance(TabDrawCaption(page->CaptionText, Close)) + TextPadding;
    if (!Images.empty()) {
        w += Images.front().width() + 5;
    }
    return std::max(w, 24);
}

QRect TPageExtControl::TabRect(int TabIndex) const {
    if (TabIndex < 0 || TabIndex >= TabCount()) {
        return {};
    }
    int x = StripMargin;
    for (int i = 0; i < TabIndex; ++i) {
        x += TabWidthFor(i);
    }
    const int h = StripHeight();
    const int y = TabPosition == TTabExtPosition::tpBottom ? height() - StripMargin - h : StripMargin;
    return QRect(x, y, TabWidthFor(TabIndex), h);
}

int TPageExtControl::TabAt(const QPoint& Point) const {
    for (int i = 0; i < TabCount(); ++i) {
        if (TabRect(i).contains(Point)) {
            return i;
        }
    }
    return -1;
}

QRect TPageExtControl::GetCloseRect(int TabIndex) const {
    return TabCloseRect(TabRect(TabIndex), FixedTabHeight, SmallCloseBtn, TabPosition);
}

QRect TPageExtControl::PageArea() const {
    const int strip = StripHeight() + StripMargin;
    QRect r = TabPosition == TTabExtPosition::tpBottom ? QRect(0, 0, width(), height() - strip)
                                                       : QRect(0, strip, width(), height() - strip);
    r = r.adjusted(4, 4, -4, -4);
    if (TabPosition == TTabExtPosition::tpTop) {
        r.translate(0, 2);
        r.setBottom(r.bottom() - 2);
    }
    if (IsFlat) {
        r = r.adjusted(-4, -4, 4, 4);
    }
    return r;
}

void TPageExtControl::LayoutPages() {
    if (Active) {
        Active->setGeometry(PageArea());
    }
}

void TPageExtControl::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    LayoutPages();
    update();
}

void TPageExtControl::DrawTab(QPainter& P, int TabIndex, const QRect& R, bool IsActive) {
    TTabExtSheet* page = PageOfTab(TabIndex);
    if (!page) {
        return;
    }
    const TTabColors& c = page->TabColors;
    const QColor fill = IsActive ? c.ActiveFill1 : c.InActivefill1;
    const bool sideways =
        TabPosition == TTabExtPosition::tpLeft || TabPosition == TTabExtPosition::tpRight;
    if (!TabFillGradient || HotTrack) {
        P.fillRect(R, fill);
    } else {
        QRect g = R;
        if (IsActive) {
            g.adjust(1, 0, -1, 0);
            for (const auto& [band, colour] : GradientBands(g, c.ActiveFill2, c.ActiveFill1, !sideways))
                P.fillRect(band, colour);
        } else {
            g.adjust(1, -1, -1, 1);
            g.translate(0, TabPosition == TTabExtPosition::tpBottom ? -1 : 1);
            for (const auto& [band, colour] :
                 GradientBands(g, c.InActivefill1, c.InActivefill2, !sideways))
                P.fillRect(band, colour);
        }
    }
    P.setPen(IsActive ? c.ActiveFontColor : c.InActiveFontColor);
    QRect text = R;
    const bool images = !Images.empty();
    if (images) {
        text.setLeft(text.left() + Images.front().width() + 5);
    }
    const QString caption = TabDrawCaption(page->CaptionText, Close);
    const int w = P.fontMetrics().horizontalAdvance(caption);
    const int h = P.fontMetrics().height();
    int x = text.left() + (text.width() - w) / 2;
    int y = text.top() + (text.height() - h) / 2;
    if (!IsActive) {
        y += TabPosition == TTabExtPosition::tpBottom ? -2 : 2;
    }
    P.save();
    P.setClipRect(text);
    P.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignTop, caption);
    P.restore();
    if (images) {
        const int i = page->DrawImageIndex;
        if (i >= 0 && i < static_cast<int>(Images.size())) {
            P.drawPixmap(x - Images.front().width() - 5, y - 2, Images[size_t(i)]);
        }
    }
    if (Close) {
        const QRect b = GetCloseRect(TabIndex);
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
    if (!IsFlat) {
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(PageArea().adjusted(-2, -2, 1, 1));
    }
    for (int i = 0; i < TabCount(); ++i) {
        TTabExtSheet* page = PageOfTab(i);
        page->DrawImageIndex = GetImageIndex(i);
        const QRect r = TabRect(i);
        DrawTab(p, i, r, i == Current);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (!Picture.isNull() && Current < 0) {
        p.drawPixmap(rect(), Picture);
    }
}

void TPageExtControl::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(Event);
        if (OnMouseDown) {
            OnMouseDown(Event->button(), Event->pos());
        }
        return;
    }
    const int hit = TabAt(Event->pos());
    if (hit >= 0) {
        SetTabIndex(hit);
    }
    if (OnMouseDown) {
        OnMouseDown(Event->button(), Event->pos());
    }
    const int k = Current;
    if (k < 0 || hit < 0) {
        return;
    }
    if (Close && GetCloseRect(k).contains(Event->pos())) {
        bool canClose = true;
        if (OnTabClose) {
            OnTabClose(k, canClose);
        }
        TTabExtSheet* page = PageOfTab(k);
        if (canClose && page) {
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
    if (TabDragDrop) {
        DragArmed = true;
        DragStart = Event->pos();
    }
}

void TPageExtControl::mouseMoveEvent(QMouseEvent* Event) {
    QWidget::mouseMoveEvent(Event);
    CloseHot = Close && Current >= 0 && GetCloseRect(Current).contains(Event->pos());
    if (DragArmed && !Dragging && (Event->buttons() & Qt::LeftButton) &&
        (Event->pos() - DragStart).manhattanLength() >= QApplication::startDragDistance()) {
        Dragging = true;
        setCursor(Qt::DragMoveCursor);
    }
}

void TPageExtControl::mouseReleaseEvent(QMouseEvent* Event) {
    QWidget::mouseReleaseEvent(Event);
    const bool dropped = Dragging;
    DragArmed = Dragging = false;
    if (!dropped || Event->button() != Qt::LeftButton) {
        return;
    }
    unsetCursor();
    const int w = TabAt(Event->pos());
    if (w >= 0 && Active && w != Active->PageIndex()) {
        MovePage(Active, w);
    }
    if (OnDragDrop) {
        OnDragDrop(Event->pos());
    }
}

void TPageExtControl::mouseDoubleClickEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && OnTabDblClick) {
        OnTabDblClick();
    }
}

bool TPageExtControl::event(QEvent* Event) {
    if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const bool next = ctrl && key->key() == Qt::Key_Tab;
        const bool prev = ctrl && key->key() == Qt::Key_Backtab;
        if (next || prev) {
            if (Event->type() == QEvent::KeyPress) {
                SelectNextPage(next);
            }
            Event->accept();
            return true;
        }
    }
    return QWidget::event(Event);
}
