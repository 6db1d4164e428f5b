/*
 * Shows a column of tabs along the left edge and leaves the space beside it for the page content.
 * Changes to the page list ask the owning control to repaint, either one row or everything.
 * Painting also prepares input: drawing a tab stores its clickable rectangle, which the mouse
 * handlers later read to set the cursor and pick a page. Clicks and Ctrl+Tab both end in
 * SetPageIndex, which refuses disabled and hidden pages and reports the change through
 * OnPageChanged.
 */
#include "ui/controls/is_tab_control.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

// ---- TISPages -------------------------------------------------------------------------------

int TISPages::Add(const QString& text, const QString& hint) {
    TISTabSheet sheet;
    sheet.Text = text;
    sheet.Hint = hint;
    Items.push_back(sheet);
    Owner->update();
    return Count() - 1;
}

void TISPages::Clear() {
    Items.clear();
    Owner->update();
}

// Repaints after an edit of page i, which must be a valid index unless allRows is set. A hidden
// page has no row of its own, so editing it repaints nothing.
void TISPages::Changed(int i, bool allRows) {
    if (allRows) {
        Owner->update();
    } else if (Items[static_cast<size_t>(i)].Visible) {
        Owner->RedrawTab(i);
    }
}

void TISPages::SetText(int i, const QString& text) {
    Item(i).Text = text;
    Changed(i, false);
}

void TISPages::SetHint(int i, const QString& hint) {
    Item(i).Hint = hint;
    Changed(i, false);
}

void TISPages::SetEnabled(int i, bool on) {
    Item(i).Enabled = on;
    Changed(i, false);
}

void TISPages::SetVisible(int i, bool on) {
    Item(i).Visible = on;
    // Showing or hiding a page shifts the rows below it, so one row is not enough.
    Changed(i, true);
}

// ---- TISTabControl --------------------------------------------------------------------------

TISTabControl::TISTabControl(QWidget* parent) : QWidget(parent) {
    // Both fonts are copies taken now; a later change of the widget font reaches only the inactive
    // tabs.
    ActiveFont = font();
    HintFont = font();
    // Without tracking, moves would arrive only while a button is held, and the cursor could not
    // change on mere hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void TISTabControl::SetPageIndex(int index) {
    // While loading, the index is stored unchecked and without a callback, so it may be set before
    // its page exists.
    if (Loading) {
        FPageIndex = index;
        return;
    }
    if (index < 0 || index >= Pages.Count() || !Pages[index].Enabled || !Pages[index].Visible) {
        return;
    }
    const int old = FPageIndex;
    FPageIndex = index;
    // With no previous page, old is -1 and RedrawTab repaints the whole control. Choosing the
    // current page again still calls OnPageChanged.
    RedrawTab(old);
    RedrawTab(index);
    if (OnPageChanged) {
        OnPageChanged();
    }
}

void TISTabControl::SetTabWidth(int w) {
    FTabWidth = w;
    update();
}

void TISTabControl::SetTabHeight(int h) {
    FTabHeight = h;
    update();
}

void TISTabControl::SetShowFrame(bool on) {
    FShowFrame = on;
    update();
}

void TISTabControl::SetImages(std::vector<QImage> images) {
    Images = std::move(images);
    GrayImages.clear();
    for (const QImage& img : Images) {
        // Gray copies keep the order of Images, so one ImageIndex serves both lists.
        GrayImages.push_back(GrayBitmap(img));
    }
    update();
}

QImage TISTabControl::GrayBitmap(const QImage& src) {
    // The conversion gives 32-bit pixels, which the QRgb cast below relies on.
    QImage out = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            // Averages the channels and lightens the result, capped at 240: (200, 100, 30) gives
            // 110 + 25 = 135, black gives 25 and white 240. Alpha is kept.
            const int g = std::min(240, (qRed(c) + qGreen(c) + qBlue(c)) / 3 + 25);
            line[x] = qRgba(g, g, g, qAlpha(c));
        }
    }
    return out;
}

// Rows are counted over visible pages only. With a tab height of 40 and page 1 hidden, page 3 is
// in row 2 and starts 80 below the top.
QRect TISTabControl::GetTabRect(int i) const {
    int row = 0;
    for (int k = 0; k < i && k < Pages.Count(); ++k) {
        if (Pages[k].Visible) {
            ++row;
        }
    }
    const QRect c = rect();
    return QRect(c.left(), c.top() + FTabHeight * row, FTabWidth, FTabHeight);
}

QRect TISTabControl::ChildRect() const {
    QRect r = rect();
    if (FShowFrame) {
        r.adjust(1, 1, -1, -1);
    }
    // Moves only the left edge, so the right edge and the frame inset stay.
    r.setLeft(r.left() + FTabWidth);
    return r;
}

// Walks round the pages in one direction to the next enabled and visible one, and returns start
// when there is no other. A start of -1 works too: forward begins at page 0, backward at the last
// page.
int TISTabControl::FindNextPage(int start, bool goForward) const {
    const int n = Pages.Count();
    if (n == 0) {
        return -1;
    }
    int i = start;
    for (int step = 0; step < n; ++step) {
        i = goForward ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
        if (i == start) {
            return start;
        }
        if (Pages[i].Enabled && Pages[i].Visible) {
            return i;
        }
    }
    return start;
}

// The reverse of GetTabRect: at height 40, y = 95 is row 2, which is page 3 when page 1 is hidden.
int TISTabControl::PageAtRow(int y) const {
    if (FTabHeight <= 0 || y < 0) {
        return -1;
    }
    int row = y / FTabHeight;
    for (int i = 0; i < Pages.Count(); ++i) {
        if (!Pages[i].Visible) {
            continue;
        }
        if (row == 0) {
            return i;
        }
        --row;
    }
    return -1;
}

int TISTabControl::HotPageAt(QPoint p) const {
    const int i = PageAtRow(p.y());
    // HotRect can be smaller than the row, so a point in the right row may still miss the tab.
    if (i < 0 || !Pages[i].Enabled || !Pages[i].HotRect.contains(p)) {
        return -1;
    }
    return i;
}

void TISTabControl::RedrawTab(int i) {
    if (i < 0 || i >= Pages.Count()) {
        update();
        return;
    }
    update(GetTabRect(i));
}

void TISTabControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(backgroundRole()));
    if (FShowFrame) {
        p.setPen(ActiveColor);
        // drawRect outlines one pixel beyond the given size, hence the - 1 that keeps the right
        // and bottom lines inside the widget.
        p.drawRect(QRect(FTabWidth, 0, width() - FTabWidth - 1, height() - 1));
    }
    for (int i = 0; i < Pages.Count(); ++i) {
        DrawTab(p, i);
    }
}

void TISTabControl::DrawTab(QPainter& p, int i) {
    TISTabSheet& page = Pages.Item(i);
    const QRect r = GetTabRect(i);
    // A current page that was disabled or hidden loses its place here, without OnPageChanged. This
    // has to come before the return for hidden pages, or they would stay current.
    if (i == FPageIndex && (!page.Enabled || !page.Visible)) {
        FPageIndex = -1;
    }
    if (!page.Visible) {
        return;
    }
    const bool current = i == FPageIndex;
    const QColor textColor = TabTextColor.isValid() ? TabTextColor : palette().color(QPalette::WindowText);
    const QColor penColor = current ? ActiveColor : InactiveDelimiter;
    p.setFont(current ? ActiveFont : font());

    QRect t(r.left(), r.top(), r.width() - 8, r.height());
    QRect img;
    const bool hasImage = !Images.empty() && page.ImageIndex >= 0;
    if (hasImage) {
        // The first image sets the size of the picture area for all tabs.
        const QSize s = Images.front().size();
        img = QRect(r.left(), r.top(), s.width(), s.height() + 1);
        t.setLeft(t.left() + s.width() + 4);
    }
    const int flags = Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop;
    // Allows roughly three wrapped lines: a text box 100 wide cuts the text at 300.
    const QString text = p.fontMetrics().elidedText(page.Text, Qt::ElideRight, t.width() * 3);
    QRect measured = p.fontMetrics().boundingRect(t, flags, text);
    t.setHeight(measured.height());
    // Lines up the bottom edges by moving the higher one down, so picture and text both rest on
    // the delimiter line.
    if (!img.isNull()) {
        if (t.bottom() < img.bottom()) {
            t.translate(0, img.bottom() - t.bottom());
        } else if (img.bottom() < t.bottom()) {
            img.translate(0, t.bottom() - img.bottom());
        }
    }
    const auto drawText = [&](const QRect& box, const QString& s) {
        if (!page.Enabled) {
            p.setPen(palette().color(QPalette::Light));
            // Disabled text is drawn twice, a light copy one pixel down and right under a dark
            // one, for an engraved look.
            p.drawText(box.translated(1, 1), flags, s);
            p.setPen(palette().color(QPalette::Dark));
        } else {
            p.setPen(current ? ActiveColor : textColor);
        }
        p.drawText(box, flags, s);
    };
    drawText(t, text);

    // An index past the end of Images leaves the picture space empty and makes the whole row
    // clickable.
    if (!hasImage || page.ImageIndex >= static_cast<int>(Images.size())) {
        page.HotRect = r;
    } else {
        const auto& list = page.Enabled ? Images : GrayImages;
        p.drawImage(img.topLeft(), list[static_cast<size_t>(page.ImageIndex)]);
        // Otherwise the clickable area runs from the higher of picture and text down to their
        // common bottom, leaving out the hint below.
        page.HotRect = QRect(QPoint(img.left(), std::min(img.top(), t.top())),
                             QPoint(r.right(), img.bottom()));
    }
    const int y = t.bottom() + 1;
    // Inactive lines stop 6 pixels short of the current one.
    const int lineEnd = current ? r.right() : r.right() - 6;
    p.setPen(penColor);
    p.drawLine(r.left(), y, lineEnd, y);
    if (ShowHintAsDescr && !page.Hint.isEmpty()) {
        p.setFont(HintFont);
        const QRect h(QPoint(t.left(), y + 2), QPoint(r.right() - 8, r.bottom()));
        if (page.Enabled) {
            p.setPen(HintColor);
            p.drawText(h, flags, page.Hint);
        } else {
            drawText(h, page.Hint);
        }
    }
    if (current && ActivePointSize > 0) {
        const int s = ActivePointSize;
        p.setPen(ActiveColor);
        p.setBrush(ActiveColor);
        // The marker sits at the line's right end, centred about its height.
        p.drawEllipse(QRect(QPoint(lineEnd - s, y - s / 2), QPoint(lineEnd, y + s / 2 + 1)));
        // The painter is shared by the tabs drawn after this one, so the fill must not stay set.
        p.setBrush(Qt::NoBrush);
    }
}

void TISTabControl::mouseMoveEvent(QMouseEvent* e) {
    QWidget::mouseMoveEvent(e);
    if (HotPageAt(e->position().toPoint()) >= 0) {
        setCursor(HotTrackCursor);
    } else {
        unsetCursor();
    }
}

void TISTabControl::leaveEvent(QEvent* e) {
    unsetCursor();
    QWidget::leaveEvent(e);
}

void TISTabControl::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const int i = HotPageAt(e->position().toPoint());
        if (i >= 0) {
            SetPageIndex(i);
        }
    }
    QWidget::mousePressEvent(e);
}

bool TISTabControl::HandleCtrlTab(QKeyEvent* k) {
    const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
    if (!tab || !(k->modifiers() & Qt::ControlModifier) || Pages.Count() == 0) {
        return false;
    }
    // Qt usually reports Shift+Tab as Key_Backtab, so either form means backwards.
    const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
    SetPageIndex(FindNextPage(FPageIndex, !back));
    return true;
}

bool TISTabControl::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        if (tab && (k->modifiers() & Qt::ControlModifier)) {
            // Accepting the override claims the key for this control, and Qt then sends it as a
            // normal key press, where the page changes.
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
                return true;
            }
            if (HandleCtrlTab(k)) {
                e->accept();
                return true;
            }
        }
    }
    return QWidget::event(e);
}
