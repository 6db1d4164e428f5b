// The main window's tray icon: its picture for the sign-in and presence state, its tip and
// its menu (PopupMenu1). Without a system tray the icon is never shown; the menu and the
// state are still kept.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

constexpr int TrayTipMaxChars = 127;

enum class TTrayPicture { SignedOut, Present, Away };

// Our own drawn pictures: grey (not signed in), green (present), amber (away).
QIcon TrayPictureIcon(TTrayPicture picture);

// The captions of the tray menu's items 0, 1, 3, 4 and 5 for a language (0 Czech, 1 English);
// item 4 follows whether the session's client is connected.
struct TTrayMenuTexts {
    QString Present, Away, Show, SignIn, Quit;
};
bool TrayMenuTextsFor(int language, bool connected, TTrayMenuTexts& out);

class TTrayIconHost : public QObject {
    Q_OBJECT

public:
    explicit TTrayIconHost(QObject* parent = nullptr);
    ~TTrayIconHost() override;

    // TForm1.TrayTip and TForm1.TrayIcon; set them, then UpdateTrayIcon.
    QString TrayTip = QStringLiteral("Vantok");
    TTrayPicture TrayIcon = TTrayPicture::SignedOut;

    // Shows the icon when the desktop has a tray; returns whether it is shown.
    bool AddTrayIcon();
    void RemoveTrayIcon();
    // Copies the tip (at most 127 characters) and the picture into the shown icon.
    void UpdateTrayIcon();
    bool Shown() const;
    QString ShownTip() const { return AppliedTip; }

    // Writes the menu captions for LanguageIndex (other values leave them).
    void Retranslate(bool connected);
    // Item 4's caption after a connect or a disconnect.
    void SetConnected(bool connected);
    // The hidden status items: check one, uncheck the other.
    void CheckStatus(bool present, bool away);

    // PopupMenu1 and its items.
    QMenu* PopupMenu1 = nullptr;
    QAction* ptomen1 = nullptr;
    QAction* pry1 = nullptr;
    QAction* Separator = nullptr;
    QAction* Zobrazit1 = nullptr;
    QAction* Pihlsit1 = nullptr;
    QAction* Konec1 = nullptr;

    // The window's handlers: a double click and "Zobrazit" show the main window.
    std::function<void()> OnShowMain, OnPresent, OnAway, OnSignIn, OnQuit;

private:
    std::unique_ptr<QSystemTrayIcon> Icon;
    QString AppliedTip;
};
