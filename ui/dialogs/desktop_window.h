// The shared-desktop window: the offer with Activate and Refuse, the waiting face with its
// dots, the sharer's running panel with the allow-control box and the end button, and the
// viewer's picture, whose mouse and keys become input commands. A thin view: what it shows
// comes from the desktop controller, what the user does goes back through the callbacks.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

#include "media/desktop_packets.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TDesktopPicture;

// The Windows virtual-key code of a Qt key (0 when it has none).
uint16_t VirtualKeyOfQtKey(int key);

class TForm13 : public QWidget {
    Q_OBJECT

public:
    explicit TForm13(QWidget* parent = nullptr);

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

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    QString T(const char* cz, const char* en) const;
    void ShowPanel(QWidget* panel);
    void SendMouse(QPoint at, Qt::MouseButton button, uint8_t action);

    int Lang = 1;
    int Role = 0;  // 1 sharing, 2 viewing
    bool Quiet = false;
    QWidget *incomingstart = nullptr, *mystart = nullptr, *panelshared = nullptr;
    QLabel *usernamelabel = nullptr, *sLabel3 = nullptr, *sLabel4 = nullptr,
           *controlLabel = nullptr, *sharedLabel = nullptr;
    QPushButton *sBitBtn1 = nullptr, *sBitBtn2 = nullptr, *endButton = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    TDesktopPicture* Picture = nullptr;
    QTimer* animtimer = nullptr;
    QTimer* mouseMoveSender = nullptr;
    int Dots = 1;
    uint8_t Modifiers = 0;
    QPoint MousePos{-1, -1}, SentPos{-1, -1};
};
