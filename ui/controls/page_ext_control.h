// TPageExtControl: a tab strip over a stack of pages whose tabs it draws itself in per-page
// colours (optionally as gradients), with a close button on each tab, a click event per tab,
// reordering by dragging, a double-click event, a flat mode and a picture shown while no tab
// is current. Exactly one page (the active page) is visible; hidden pages have no tab.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

class TPageExtControl;

enum class TTabExtPosition { tpTop, tpBottom, tpLeft, tpRight };
enum class TTabExtStyle { tsTabs, tsButtons, tsFlatButtons };

// An invalid property value of the tab control, with the platform's message.
class ETabExtError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TTabColors {
    QColor Color = QColor(0xF0, 0xF0, 0xF0);              // the page's background
    QColor ActiveFontColor = QColor(0xFF, 0xFF, 0xFF);    // caption text
    QColor InActiveFontColor = QColor(0x43, 0x4E, 0x54);  // inactive caption text
    QColor ActiveFill1 = QColor(0x99, 0xB4, 0xD1);
    QColor ActiveFill2 = QColor(0xB9, 0xD1, 0xEA);
    QColor InActivefill1 = QColor(0xBF, 0xCD, 0xDB);
    QColor InActivefill2 = QColor(0xD7, 0xE4, 0xF2);
};

// One page. Its tab index is the number of visible pages before it, -1 while hidden.
class TTabExtSheet : public QWidget {
    Q_OBJECT
public:
    explicit TTabExtSheet(QWidget* parent = nullptr);
    ~TTabExtSheet() override;

    QString Caption() const { return CaptionText; }
    void SetCaption(const QString& Text);
    const TTabColors& Colors() const { return TabColors; }
    // A new colour repaints the control (Color repaints the page).
    void SetColors(const TTabColors& Colors);
    bool TabVisible() const { return Showing; }
    void SetTabVisible(bool Visible);
    int TabIndex() const;
    int PageIndex() const;
    // Moves the page (and its tab) to Index of the page list; throws ETabExtError outside it.
    void SetPageIndex(int Index);
    bool Highlighted() const { return IsHighlighted; }
    void SetHighlighted(bool On);
    // The window docked into this page, nullptr for an ordinary page.
    QWidget* DockedWindow() const { return Docked; }
    TPageExtControl* PageControl() const { return Owner; }
    // Takes the page out of its control (when it had one) and appends it to Control's pages;
    // nullptr only takes it out.
    void SetPageControl(TPageExtControl* Control);

    int ImageIndex = 0;
    int DrawImageIndex = 0;  // the picture the tab drawing shows
    int Tag = 0;

protected:
    void paintEvent(class QPaintEvent* Event) override;

private:
    friend class TPageExtControl;
    TPageExtControl* Owner = nullptr;
    QString CaptionText;
    TTabColors TabColors;
    bool Showing = true;
    bool IsHighlighted = false;
    QWidget* Docked = nullptr;
};

class TPageExtControl : public QWidget {
    Q_OBJECT
public:
    explicit TPageExtControl(QWidget* parent = nullptr);
    ~TPageExtControl() override;

    // Properties.
    bool CloseBtn() const { return Close; }
    void SetCloseBtn(bool On);
    bool SmallCloseBtn = true;
    bool Flat() const { return IsFlat; }
    void SetFlat(bool On);
    bool TabFillGradient = false;
    bool TabDragDrop = false;
    bool HotTrack = false;
    bool OwnerDraw = false;
    // Setters that refuse a value throw ETabExtError with the platform's message.
    TTabExtPosition TabPosition() const { return Position; }
    void SetTabPosition(TTabExtPosition Value);  // left and right need MultiLine
    TTabExtStyle Style() const { return TabStyle; }
    void SetStyle(TTabExtStyle Value);  // button styles only with tabs on top
    bool MultiLine() const { return IsMultiLine; }
    void SetMultiLine(bool On);
    bool RaggedRight() const { return IsRagged; }
    void SetRaggedRight(bool On);
    bool ScrollOpposite() const { return IsScrollOpposite; }
    void SetScrollOpposite(bool On);  // on also sets MultiLine
    int TabHeight() const { return FixedTabHeight; }
    void SetTabHeight(int Height);
    int TabWidth() const { return FixedTabWidth; }
    void SetTabWidth(int Width);
    // Windows can be docked as pages; a drag of such a page's tab out of the strip undocks it.
    bool DockSite = false;
    QPixmap Picture;                // stretched over the client area while no tab is current
    std::vector<QPixmap> Images;    // tab pictures, all of one size
    bool CloseHot = false;          // the pointer is over the current tab's close button

    // Pages and tabs.
    int GetPageCount() const { return static_cast<int>(Pages.size()); }
    TTabExtSheet* GetPage(int Index) const;
    int TabCount() const;
    int GetTabIndex() const { return Current; }
    // Makes tab Value current (OnChanging may refuse), activates its page, then OnChange.
    void SetTabIndex(int Value);
    TTabExtSheet* ActivePage() const { return Active; }
    void SetActivePage(TTabExtSheet* Page);
    // Activates the page of the current tab, or none.
    void UpdateActivePage();
    // Writes the page's caption into its tab and asks for its picture again.
    void UpdateTab(TTabExtSheet* Page);
    // The page that owns tab TabIndex (visible pages only), nullptr for none.
    TTabExtSheet* PageOfTab(int TabIndex) const;
    // Docks Window as a new last page (DockSite must be on); nullptr when refused.
    TTabExtSheet* DockWindow(QWidget* Window);
    // Gives a docked page's window back as a window of its own at Global and frees the page.
    void UndockPage(TTabExtSheet* Page, QPoint Global);

    // Geometry.
    QRect TabRect(int TabIndex) const;
    int TabAt(const QPoint& Point) const;  // -1 outside every tab
    QRect GetCloseRect(int TabIndex) const;
    QRect PageArea() const;
    // One row of tabs that is wider than the strip scrolls: FirstTab is the first tab shown,
    // the two scroll buttons stand at the strip's end.
    bool Scrolling() const;
    int FirstTab() const { return First; }
    void ScrollTabs(int Delta);
    QRect ScrollButtonRect(bool Forward) const;  // empty while not scrolling
    int RowCount() const;
    // The rectangle of the strip (all rows on the tabs' side).
    QRect StripRect() const;
    // The caption the tab shows (with room for the close button).
    int GetImageIndex(int TabIndex);

    // Events.
    std::function<void(int TabIndex, bool& CanClose)> OnTabClose;
    std::function<void(int TabIndex, int Tag)> OnTabAfterClose;
    std::function<void(int TabIndex)> OnTabClick;
    std::function<void(int TabIndex)> OnTabDelete;
    std::function<void(int TabIndex, int& ImageIndex)> OnGetImageIndex;
    std::function<void(bool& AllowChange)> OnChanging;
    std::function<void()> OnChange;
    std::function<void()> OnTabDblClick;
    std::function<void(QPoint Point)> OnDragDrop;
    std::function<void(Qt::MouseButton Button, QPoint Point)> OnMouseDown;

    // Ctrl+Tab / Ctrl+Shift+Tab: the next or previous visible page (wrapping).
    void SelectNextPage(bool Forward);

protected:
    void paintEvent(class QPaintEvent* Event) override;
    void resizeEvent(class QResizeEvent* Event) override;
    void mousePressEvent(class QMouseEvent* Event) override;
    void mouseMoveEvent(class QMouseEvent* Event) override;
    void mouseReleaseEvent(class QMouseEvent* Event) override;
    void mouseDoubleClickEvent(class QMouseEvent* Event) override;
    void wheelEvent(class QWheelEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    struct TLayout {
        std::vector<QRect> Tabs;  // by tab index
        int Rows = 1;
        int NearRows = 1;         // rows on the tabs' side (the rest scrolled to the opposite side)
        bool Scroll = false;
        QRect Strip;
    };
    TLayout Layout() const;
    bool Sideways() const;
    int TabLength(int TabIndex) const;
    void EnsureVisible(int TabIndex);
    friend class TTabExtSheet;
    void InsertPage(TTabExtSheet* Page);
    void RemovePage(TTabExtSheet* Page);
    void MovePage(TTabExtSheet* Page, int Index);
    void ShowOnly(TTabExtSheet* Page);
    void DrawTab(class QPainter& P, int TabIndex, const QRect& R, bool Active);
    int StripHeight() const;
    void LayoutPages();

    std::vector<TTabExtSheet*> Pages;
    TTabExtSheet* Active = nullptr;
    int Current = -1;
    bool Close = false;
    bool IsFlat = false;
    int FixedTabHeight = 0;
    int FixedTabWidth = 0;
    TTabExtPosition Position = TTabExtPosition::tpTop;
    TTabExtStyle TabStyle = TTabExtStyle::tsTabs;
    bool IsMultiLine = false;
    bool IsRagged = false;
    bool IsScrollOpposite = false;
    int First = 0;
    TTabExtSheet* Undocking = nullptr;
    bool Activating = false;
    bool DragArmed = false;
    bool Dragging = false;
    QPoint DragStart;
};

// The rectangle of a tab's close button: Tab is the tab's rectangle, TabHeight the fixed tab
// height (0 none). Small: a 12 x 12 square 4 pixels before the tab's end; else the 20-pixel
// end of the tab.
QRect TabCloseRect(QRect Tab, int TabHeight, bool Small, TTabExtPosition Pos);
// A gradient fill as 256 bands (left to right or top to bottom), band 255 exactly End.
std::vector<std::pair<QRect, QColor>> GradientBands(const QRect& R, const QColor& Start,
                                                    const QColor& End, bool LeftToRight);
// The caption a tab shows: trimmed, followed by five blanks with close buttons on.
QString TabDrawCaption(const QString& Caption, bool CloseBtn);
// A caption as shown: "&x" marks the accelerator x, "&&" is a single "&".
QString TabPlainCaption(const QString& Caption);
// A TColor value (0x00BBGGRR) as a colour.
QColor TColorValue(uint32_t Value);
