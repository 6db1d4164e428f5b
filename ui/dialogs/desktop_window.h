// The shared-desktop window: the offer with Activate and Refuse, the waiting face with its
// dots, the sharer's running panel with the allow-control box and the end button, and the
// viewer's picture, whose mouse and keys become input commands. A thin view: what it shows
// comes from the desktop controller, what the user does goes back through the callbacks.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

#include "media/desktop_packets.h"

class QCheckBox;
class QMenu;
class QAction;
class TGlobalHotkeys;
class QLabel;
class QPushButton;
class QTimer;
class TDesktopPicture;

// Where the viewer's window goes for a remote picture: maximised with scroll bars and the
// fit button when the screen cannot show the picture with 5 pixels to spare, else centred
// with a client area of exactly the picture.
struct TViewerLayout {
    bool Maximised = false;
    bool FitEnabled = false;
};
TViewerLayout ViewerLayoutFor(QSize picture, int screenWidth, int maximisedHeight);

// The Windows virtual-key code of a Qt key (0 when it has none).
uint16_t VirtualKeyOfQtKey(int key);

class TForm13 : public QWidget {
    Q_OBJECT

public:
    explicit TForm13(QWidget* parent = nullptr);
    ~TForm13() override;

    std::function<void()> OnActivate;
    std::function<void()> OnClosed;  // every way the window closes
    std::function<void(bool)> OnAllowControl;
    std::function<void(const sd::TInput&)> OnInput;

    void SetLanguage(int languageIndex);
    void ShowOfferSent();
    void ShowOffer(const QString& name);
    void ShowConnecting();
    void ApplyDesktopUiCode(int code);
    // Viewer: the picture's size is known; then each picture and the control indicator.
    void PrepareViewer(int width, int height);
    void ShowFrame(const QImage& picture);
    // The first picture's layout of the window (by ViewerLayoutFor on this screen).
    void LayoutViewerWindow();
    void LayoutViewerWindow(int screenWidth, int maximisedHeight);
    // The slide-in bar: whole (top 0) or slid back (only its lowest 3 pixels visible).
    void ShowBar(bool whole);
    bool BarShownWhole() const;
    QWidget* TopControl = nullptr;
    QPushButton *sBitBtn7 = nullptr, *sBitBtn6 = nullptr, *sBitBtn4 = nullptr;  // fit, minimise, close
    bool PictureStretched() const;
    QWidget* PictureWidget() const;
    void SetControlIndicator(bool allowed);
    // Closes without telling OnClosed (the session has ended already).
    void CloseQuietly();

    bool Sharing() const { return Role == 1; }
    int ShownRole() const { return Role; }
    bool AllowControlChecked() const;
    void SetAllowControlChecked(bool on);
    QImage ShownPicture() const;
    QString ControlText() const;
    QLabel* StateLabel() const { return sLabel3; }

    // The sharer's tray icon (its picture is set by the owner): shown while the desktop is
    // shared; a double click shows the window, the right button opens PopupMenu1.
    QIcon TrayPicture;
    bool TrayIconShown() const { return DesktopTrayIcon != nullptr; }
    void TrayIconEvent(QSystemTrayIcon::ActivationReason reason);
    QMenu* PopupMenu1 = nullptr;
    QAction* Ukonit1 = nullptr;
    // Win+F12, registered while the window is shown; 0 when none could be.
    int HotKeyId() const { return DesktopHotKeyId; }
    // The register step of the hot key (tests put a refusing one in); by default Win+F12
    // through the window's own TGlobalHotkeys.
    std::function<int()> RegisterHotKey;
    std::function<void(int id)> UnregisterHotKey;
    void HotKeyPressed(int id);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    QString T(const char* cz, const char* en) const;
    void ShowPanel(QWidget* panel);
    void SendMouse(QPoint at, Qt::MouseButton button, uint8_t action);
    void AddTrayIcon();
    void CentreBar();
    void ToggleFit();
    void RemoveTrayIcon();

    int Lang = 1;
    int Role = 0;  // 1 sharing, 2 viewing
    bool Quiet = false;
    QWidget *incomingstart = nullptr, *mystart = nullptr, *panelshared = nullptr;
    QLabel *usernamelabel = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr,
           *controlLabel = nullptr, *sharedLabel = nullptr;
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr, *endButton = nullptr,
                *sBitBtn3 = nullptr;
    QLabel *sLabel1 = nullptr, *sLabel2 = nullptr;
    QSystemTrayIcon* DesktopTrayIcon = nullptr;
    class QScrollArea* ScrollBox = nullptr;
    QLabel* sLabel6 = nullptr;
    bool LaidOut = false;
    std::unique_ptr<TGlobalHotkeys> Hotkeys;
    int DesktopHotKeyId = 0;
    QCheckBox* sCheckBox1 = nullptr;
    TDesktopPicture* Picture = nullptr;
    QTimer* animtimer = nullptr;
    QTimer* mouseMoveSender = nullptr;
    int Dots = 1;
    uint8_t Modifiers = 0;
    QPoint MousePos{-1, -1}, SentPos{-1, -1};
};
