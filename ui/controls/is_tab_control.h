// A column of tabs on the left of a panel, one per page: text, optional description under it,
// optional picture, a delimiter line and a dot beside the current page. The area right of the
// column holds the page's controls (ChildRect).
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QImage;

// One page of the control.
struct TISTabSheet {
    QString Text;
    QString Hint;  // drawn under the text when ShowHintAsDescr
    int ImageIndex = -1;
    bool Enabled = true;
    bool Visible = true;
    QRect HotRect;  // the clickable area, empty until the tab is drawn
};

class TISTabControl;

// The pages, owned by the control; every change redraws what it touches.
class TISPages {
public:
    explicit TISPages(TISTabControl* owner) : Owner(owner) {}
    int Count() const { return static_cast<int>(Items.size()); }
    const TISTabSheet& operator[](int i) const { return Items[static_cast<size_t>(i)]; }
    TISTabSheet& Item(int i) { return Items[static_cast<size_t>(i)]; }
    int Add(const QString& text, const QString& hint = QString());
    void Clear();
    void SetText(int i, const QString& text);
    void SetHint(int i, const QString& hint);
    void SetEnabled(int i, bool on);
    void SetVisible(int i, bool on);

private:
    void Changed(int i, bool allRows);
    TISTabControl* Owner;
    std::vector<TISTabSheet> Items;
};

class TISTabControl : public QWidget {
    Q_OBJECT
public:
    explicit TISTabControl(QWidget* parent = nullptr);

    TISPages Pages{this};

    int PageIndex() const { return FPageIndex; }
    // Takes only an existing, enabled and visible page (then OnPageChanged runs, also when
    // the value did not change); any other value is ignored. While Loading it is only stored.
    void SetPageIndex(int index);
    bool Loading = false;

    int TabWidth() const { return FTabWidth; }
    void SetTabWidth(int w);
    int TabHeight() const { return FTabHeight; }
    void SetTabHeight(int h);
    bool ShowFrame() const { return FShowFrame; }
    void SetShowFrame(bool on);
    bool ShowHintAsDescr = true;
    int ActivePointSize = 4;
    QColor InactiveDelimiter{0xC0, 0xC0, 0xC0};
    QFont ActiveFont;
    QColor ActiveColor{0x80, 0, 0};  // maroon
    QFont HintFont;
    QColor HintColor{0x0A, 0x24, 0x6A};  // 0x6A240A as 0x00BBGGRR
    QColor TabTextColor;                  // other tabs; invalid: the palette's text
    std::vector<QImage> Images;
    std::vector<QImage> GrayImages;  // rebuilt by SetImages
    void SetImages(std::vector<QImage> images);
    Qt::CursorShape HotTrackCursor = Qt::PointingHandCursor;

    std::function<void()> OnPageChanged;

    QRect GetTabRect(int i) const;
    // The area for the page's controls: right of the tab column (1 pixel in with the frame).
    QRect ChildRect() const;
    // The next enabled and visible page from start, wrapping; start when none qualifies.
    int FindNextPage(int start, bool goForward) const;
    // The visible page drawn in the row under y, or -1.
    int PageAtRow(int y) const;
    // What the pointer at p would pick: a page that exists, is enabled and has p in its
    // hot rectangle; else -1.
    int HotPageAt(QPoint p) const;

    // Grey copy of an image: the average of red, green and blue plus 25, at most 240.
    static QImage GrayBitmap(const QImage& src);

    void RedrawTab(int i);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void DrawTab(class QPainter& p, int i);
    bool HandleCtrlTab(QKeyEvent* k);
    int FPageIndex = -1;
    int FTabWidth = 64;
    int FTabHeight = 24;
    bool FShowFrame = true;
};
