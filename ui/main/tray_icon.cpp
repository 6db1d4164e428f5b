/*
 * Draws the tray icon's picture, owns the tray menu and passes clicks on to the handlers that the
 * window sets. The menu and its actions last as long as the host, while the QSystemTrayIcon lives
 * from AddTrayIcon to RemoveTrayIcon, so captions and check marks can be set with no icon there. A
 * new TrayTip or TrayIcon reaches the desktop through UpdateTrayIcon, which AddTrayIcon also runs.
 * Retranslate and SetConnected share the caption table of TrayMenuTextsFor.
 */
#include "ui/main/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "settings/settings_globals.h"

QIcon TrayPictureIcon(TTrayPicture picture) {
    QColor fill;
    switch (picture) {
        case TTrayPicture::Present:
            fill = QColor(0x2e, 0xa0, 0x43);
            break;
        case TTrayPicture::Away:
            fill = QColor(0xe8, 0xa3, 0x17);
            break;
        default:
            fill = QColor(0x8c, 0x8c, 0x8c);
            break;
    }
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(fill.darker(160), size / 16.0));
        p.setBrush(fill);
        // The inset leaves room for the pen: at 32 pixels the edge runs from 1 to 31 and the 2
        // pixel pen reaches 0 and 32, so nothing is cut off.
        p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(size * 5 / 8);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
        // The painter must let go of the pixmap before the icon takes its copy.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// For a language other than 0 and 1 this returns false with out untouched, and the callers then
// keep the captions they have.
bool TrayMenuTextsFor(int language, bool connected, TTrayMenuTexts& out) {
    if (language == 0) {
        out = {QStringLiteral("\"přítomen\""), QStringLiteral("\"pryč\""),
               QStringLiteral("Zobrazit"),
               connected ? QStringLiteral("Odhlásit") : QStringLiteral("Přihlásit"),
               QStringLiteral("Ukončit")};
        return true;
    }
    if (language == 1) {
        out = {QStringLiteral("\"online\""), QStringLiteral("\"away\""), QStringLiteral("Show"),
               connected ? QStringLiteral("Log Out") : QStringLiteral("Log In"),
               QStringLiteral("Exit")};
        return true;
    }
    return false;
}

TTrayIconHost::TTrayIconHost(QObject* parent) : QObject(parent) {
    PopupMenu1 = new QMenu();
    ptomen1 = PopupMenu1->addAction(QStringLiteral("\"přítomen\""));
    pry1 = PopupMenu1->addAction(QStringLiteral("\"pryč\""));
    Separator = PopupMenu1->addSeparator();
    Zobrazit1 = PopupMenu1->addAction(QStringLiteral("Zobrazit"));
    Pihlsit1 = PopupMenu1->addAction(QStringLiteral("Přihlásit"));
    Konec1 = PopupMenu1->addAction(QStringLiteral("Ukončit"));
    for (QAction* a : {ptomen1, pry1, Separator})
        a->setVisible(false);
    ptomen1->setCheckable(true);
    pry1->setCheckable(true);

    // The handlers are read at the click, not here, so the window may set them after construction;
    // an empty one is skipped.
    auto call = [](const std::function<void()>& fn) {
        if (fn)
            fn();
    };
    connect(ptomen1, &QAction::triggered, this, [this, call] { call(OnPresent); });
    connect(pry1, &QAction::triggered, this, [this, call] { call(OnAway); });
    connect(Zobrazit1, &QAction::triggered, this, [this, call] { call(OnShowMain); });
    connect(Pihlsit1, &QAction::triggered, this, [this, call] { call(OnSignIn); });
    connect(Konec1, &QAction::triggered, this, [this, call] { call(OnQuit); });
}

// The icon goes first because it still refers to the menu. QSystemTrayIcon does not own its
// context menu and the menu has no parent, hence the delete.
TTrayIconHost::~TTrayIconHost() {
    RemoveTrayIcon();
    delete PopupMenu1;
}

bool TTrayIconHost::AddTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!Icon) {
        Icon = std::make_unique<QSystemTrayIcon>();
        Icon->setContextMenu(PopupMenu1);
        connect(Icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick && OnShowMain)
                        OnShowMain();
                });
    }
    // Tip and picture are set before show(), so the icon does not appear without a picture.
    UpdateTrayIcon();
    Icon->show();
    return Icon->isVisible();
}

void TTrayIconHost::RemoveTrayIcon() {
    if (Icon)
        Icon->hide();
    Icon.reset();
}

void TTrayIconHost::UpdateTrayIcon() {
    // The cut tip is stored even without an icon, so ShownTip follows each update.
    AppliedTip = TrayTip.left(TrayTipMaxChars);
    if (!Icon)
        return;
    Icon->setToolTip(AppliedTip);
    Icon->setIcon(TrayPictureIcon(TrayIcon));
}

bool TTrayIconHost::Shown() const {
    // A tray that went away (the panel ended) brings nothing back either.
    return Icon && Icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIconHost::Retranslate(bool connected) {
    TTrayMenuTexts t;
    if (!TrayMenuTextsFor(LanguageIndex, connected, t))
        return;
    ptomen1->setText(t.Present);
    pry1->setText(t.Away);
    Zobrazit1->setText(t.Show);
    Pihlsit1->setText(t.SignIn);
    Konec1->setText(t.Quit);
}

void TTrayIconHost::SetConnected(bool connected) {
    TTrayMenuTexts t;
    if (TrayMenuTextsFor(LanguageIndex, connected, t))
        Pihlsit1->setText(t.SignIn);
}

// setChecked does not emit triggered, so OnPresent and OnAway are not called from here.
void TTrayIconHost::CheckStatus(bool present, bool away) {
    ptomen1->setChecked(present);
    pry1->setChecked(away);
}
