/*
 * Shows one of four panels at a time, switched by ShowPanel, as a shared desktop goes from offer
 * to running session. Role tells the side: ShowOfferSent makes it the sharer (1), ShowOffer the
 * viewer (2), and closing puts it back to 0. The sharer reaches its running panel through code 10
 * in ApplyDesktopUiCode; the viewer gets a black picture from PrepareViewer, then real ones from
 * ShowFrame, the first of which sizes the window. Mouse and key events become sd::TInput values
 * for OnInput. The buttons, the menu and the hot key all end in closeEvent, which resets the state
 * before OnClosed is told.
 */
#include "ui/dialogs/desktop_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/hotkeys.h"
#include "ui/dialogs/dialog_common.h"

// The remote picture, 1:1 or stretched to the widget.
class TDesktopPicture : public QWidget {
public:
    explicit TDesktopPicture(QWidget* parent) : QWidget(parent) {
        // Without tracking, Qt reports moves only while a button is held, and OnMove would miss
        // plain pointer movement.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    QImage Image;
    bool Stretched = false;
    std::function<void(QMouseEvent*, bool down)> OnButton;
    std::function<void(QPoint)> OnMove;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The black fill is all there is before a picture arrives, and later forms the margins
        // around a fitted one.
        p.fillRect(rect(), Qt::black);
        if (Image.isNull())
            return;
        if (!Stretched) {
            p.drawImage(0, 0, Image);
            return;
        }
        // Fits the picture with its proportions kept and centres it. A 1000x500 picture in an
        // 800x600 widget becomes 800x400 and is drawn at (0, 100).
        const QSize s = Image.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), Image);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (OnButton)
            OnButton(e, true);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (OnButton)
            OnButton(e, false);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (OnMove)
            OnMove(e->position().toPoint());
    }
};

uint16_t VirtualKeyOfQtKey(int key) {
    // Qt numbers its letters, digits and function keys in unbroken runs, so the distance from the
    // first gives the code: Key_C is 'A' + 2 = 'C'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint16_t('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint16_t('0' + (key - Qt::Key_0));
    // F5 lies 4 after F1, which gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return uint16_t(0x70 + (key - Qt::Key_F1));
    struct TPair {
        int Key;
        uint16_t Vk;
    };
    // Qt reports the character produced, while the input carries the key and its modifiers apart.
    // Shift+5 arrives as Key_Percent and goes out as '5' with kmShift.
    static const TPair table[] = {
        {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Return, 0x0D},
        {Qt::Key_Enter, 0x0D},     {Qt::Key_Escape, 0x1B},   {Qt::Key_Space, 0x20},
        {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
        {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},     {Qt::Key_Insert, 0x2D},
        {Qt::Key_Delete, 0x2E},    {Qt::Key_Menu, 0x5D},     {Qt::Key_Semicolon, 0xBA},
        {Qt::Key_Equal, 0xBB},     {Qt::Key_Comma, 0xBC},    {Qt::Key_Minus, 0xBD},
        {Qt::Key_Period, 0xBE},    {Qt::Key_Slash, 0xBF},    {Qt::Key_QuoteLeft, 0xC0},
        {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD},
        {Qt::Key_Apostrophe, 0xDE},
        // Shifted characters: the key that carries them (Shift goes with the modifiers).
        {Qt::Key_Exclam, '1'},     {Qt::Key_At, '2'},        {Qt::Key_NumberSign, '3'},
        {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},   {Qt::Key_AsciiCircum, '6'},
        {Qt::Key_Ampersand, '7'},  {Qt::Key_Asterisk, '8'},  {Qt::Key_ParenLeft, '9'},
        {Qt::Key_ParenRight, '0'}, {Qt::Key_Underscore, 0xBD}, {Qt::Key_Plus, 0xBB},
        {Qt::Key_Colon, 0xBA},     {Qt::Key_QuoteDbl, 0xDE}, {Qt::Key_Less, 0xBC},
        {Qt::Key_Greater, 0xBE},   {Qt::Key_Question, 0xBF}, {Qt::Key_AsciiTilde, 0xC0},
        {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Bar, 0xDC},      {Qt::Key_BraceRight, 0xDD},
    };
    for (const TPair& p : table)
        if (p.Key == key)
            return p.Vk;
    // keyPressEvent drops a key that gives 0, so a key missing from the table is not sent.
    return 0;
}

TForm13::TForm13(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Form13");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);

    incomingstart = new QWidget(this);
    auto* in = new QVBoxLayout(incomingstart);
    sLabel1 = new QLabel(incomingstart);
    sLabel2 = new QLabel(incomingstart);
    usernamelabel = new QLabel(incomingstart);
    usernamelabel->setAlignment(Qt::AlignCenter);
    auto* user = new QHBoxLayout;
    user->addWidget(sLabel2);
    user->addWidget(usernamelabel, 1);
    auto* buttons = new QHBoxLayout;
    sBitBtn1 = new QPushButton(incomingstart);
    sBitBtn2 = new QPushButton(incomingstart);
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn2);
    in->addWidget(sLabel1);
    in->addLayout(user);
    in->addLayout(buttons);

    mystart = new QWidget(this);
    auto* my = new QVBoxLayout(mystart);
    sLabel3 = new QLabel(mystart);
    sLabel4 = new QLabel(mystart);
    for (QLabel* l : {sLabel3, sLabel4}) {
        l->setAlignment(Qt::AlignCenter);
        my->addWidget(l);
    }
    sBitBtn3 = new QPushButton(mystart);
    my->addWidget(sBitBtn3, 0, Qt::AlignCenter);

    panelshared = new QWidget(this);
    auto* sh = new QVBoxLayout(panelshared);
    sharedLabel = new QLabel(panelshared);
    sCheckBox1 = new QCheckBox(panelshared);
    endButton = new QPushButton(panelshared);
    sh->addWidget(sharedLabel);
    sh->addWidget(sCheckBox1);
    sh->addWidget(endButton);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setAlignment(Qt::AlignCenter);
    ScrollBox->viewport()->setBackgroundRole(QPalette::Shadow);
    Picture = new TDesktopPicture(ScrollBox);
    ScrollBox->setWidget(Picture);
    // The filters on the viewport, the picture and TopControl let eventFilter see where the
    // pointer enters, which is what slides the bar in and out.
    ScrollBox->viewport()->installEventFilter(this);
    Picture->installEventFilter(this);
    for (QWidget* w : {incomingstart, mystart, panelshared, static_cast<QWidget*>(ScrollBox)})
        root->addWidget(w);

    // The viewer's bar over the picture, not in the layout.
    TopControl = new QWidget(this);
    TopControl->setObjectName(QStringLiteral("TopControl"));
    // A plain child widget paints no background of its own, so the picture would show through the
    // bar.
    TopControl->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(TopControl);
    bar->setContentsMargins(6, 2, 6, 4);
    sLabel6 = new QLabel(TopControl);
    controlLabel = new QLabel(TopControl);
    sBitBtn7 = new QPushButton(QStringLiteral("[ ]"), TopControl);
    sBitBtn6 = new QPushButton(QStringLiteral("_"), TopControl);
    sBitBtn4 = new QPushButton(QStringLiteral("X"), TopControl);
    bar->addWidget(sLabel6);
    bar->addWidget(controlLabel);
    bar->addSpacing(12);
    for (QPushButton* b : {sBitBtn7, sBitBtn6, sBitBtn4}) {
        // Keys always go to the sharer, never to the bar's buttons.
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedWidth(30);
        bar->addWidget(b);
    }
    TopControl->installEventFilter(this);
    TopControl->hide();
    connect(sBitBtn7, &QPushButton::clicked, this, [this] { ToggleFit(); });
    // The bar slides back before minimising, so it is out of the way when the window is restored.
    connect(sBitBtn6, &QPushButton::clicked, this, [this] {
        ShowBar(false);
        showMinimized();
    });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { close(); });

    animtimer = new QTimer(this);
    animtimer->setInterval(500);
    // Each tick shows Dots dots and then moves the count on, from 1 to 10 and back to 1. At 500 ms
    // a tick, a full round takes 5 seconds.
    connect(animtimer, &QTimer::timeout, this, [this] {
        QString dots;
        for (int i = 0; i < Dots; ++i)
            dots += QStringLiteral(". ");
        sLabel4->setText(dots.trimmed());
        Dots = Dots >= 10 ? 1 : Dots + 1;
    });
    mouseMoveSender = new QTimer(this);
    mouseMoveSender->setInterval(200);
    connect(mouseMoveSender, &QTimer::timeout, this, [this] {
        // Moves are sampled: OnMove just stores the position and this timer sends it if it
        // changed, at most five times a second. The x test skips the starting value (-1, -1),
        // which stands for no position yet.
        if (MousePos != SentPos && MousePos.x() >= 0) {
            SentPos = MousePos;
            SendMouse(MousePos, Qt::NoButton, sd::maUp);
        }
    });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        if (OnActivate)
            OnActivate();
    });
    // Refusing, ending and cancelling are all a plain close, so closeEvent does the clean-up and
    // tells OnClosed the same way for each.
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { close(); });
    connect(endButton, &QPushButton::clicked, this, [this] { close(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { close(); });
    PopupMenu1 = new QMenu(this);
    Ukonit1 = PopupMenu1->addAction(QString());
    connect(Ukonit1, &QAction::triggered, this, [this] { close(); });
    // The TGlobalHotkeys object is made at the first registration, so a caller that puts in its
    // own RegisterHotKey never creates it. That is also why the unregister step tests the pointer.
    RegisterHotKey = [this] {
        if (!Hotkeys)
            Hotkeys = std::make_unique<TGlobalHotkeys>([this](int id) { HotKeyPressed(id); });
        return RegisterDesktopHotkey(*Hotkeys);
    };
    UnregisterHotKey = [this](int id) {
        if (Hotkeys)
            Hotkeys->Unregister(id);
    };
    // Uses toggled rather than clicked, so unticking the box from code, as closeEvent does, also
    // reaches OnAllowControl. Qt emits it only when the state really changes.
    connect(sCheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (OnAllowControl)
            OnAllowControl(on);
    });
    // A move is only remembered for the timer, while a press or release is sent at once with its
    // own position, so clicks do not wait for the next tick.
    Picture->OnMove = [this](QPoint p) { MousePos = p; };
    Picture->OnButton = [this](QMouseEvent* e, bool down) {
        SendMouse(e->position().toPoint(), e->button(), down ? sd::maDown : sd::maUp);
    };
    // The language comes first because ShowPanel takes the minimum width from the window title.
    // ShowPanel(nullptr) then hides all four panels.
    SetLanguage(1);
    ShowPanel(nullptr);
}

TForm13::~TForm13() {
    // Deleting an open window does not pass through closeEvent, so the tray icon and the hot key
    // are released here. After a normal close the pointer is null and the id 0, and nothing is
    // released twice.
    RemoveTrayIcon();
    if (DesktopHotKeyId > 0 && UnregisterHotKey)
        UnregisterHotKey(DesktopHotKeyId);
}

QString TForm13::T(const char* cz, const char* en) const {
    return QString::fromUtf8(Lang == 0 ? cz : en);
}

void TForm13::SetLanguage(int languageIndex) {
    // Any index other than 0 gives English, so Lang holds just 0 or 1 for T to test.
    Lang = languageIndex == 0 ? 0 : 1;
    setWindowTitle(T("Sdílená plocha", "Shared desktop"));
    sBitBtn1->setText(T("Aktivovat", "Activate"));
    sBitBtn2->setText(T("Odmítnout", "Refuse"));
    sLabel1->setText(T("Uživatel chce s Vámi sdílet svou pracovní plochu.",
                       "User wants to share his desktop with you. "));
    sLabel2->setText(T("Uživatel:", "User:"));
    sBitBtn3->setText(T("Ukončit", "Cancel"));
    sCheckBox1->setText(T("Práva ovládat mou plochu", "Allow control my desktop"));
    endButton->setText(T("Ukončit (WIN+F12)", "Cancel (WIN+F12)"));
    sharedLabel->setText(T("Sdílená plocha je aktivní", "Shared desktop is active"));
    Ukonit1->setText(T("Ukončit", "Cancel"));
    sLabel6->setText(T("Ovládání:", "Control:"));
    sBitBtn7->setToolTip(T("Upravit rozlišení plochy na velikost okna", "Adjust resolution to fit into window"));
    sBitBtn6->setToolTip(T("Minimalizovat a zobrazit vlastní plochu", "Minimize and show my desktop"));
    sBitBtn4->setToolTip(T("Zavřít", "Close"));
}

void TForm13::ShowPanel(QWidget* panel) {
    for (QWidget* w : {incomingstart, mystart, panelshared, static_cast<QWidget*>(ScrollBox)})
        w->setVisible(w == panel);
    TopControl->setVisible(panel == ScrollBox);
    // The picture gets no margins, so that the client area can match its size exactly when
    // LayoutViewerWindow resizes the window to it.
    layout()->setContentsMargins(panel == ScrollBox ? QMargins() : QMargins(4, 4, 4, 4));
    if (panel != ScrollBox) {
        setMinimumSize(dialogs::TitleFitWidth(windowTitle()), 0);  // the whole title
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // The viewer may have left the window maximised, which would spread the small panels over
        // the whole screen.
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    }
    adjustSize();
}

void TForm13::ShowOfferSent() {
    Role = 1;
    // Clears a leftover quiet flag, so that closing this offer is reported through OnClosed.
    Quiet = false;
    animtimer->stop();
    sLabel3->setText(T("Zaslána žádost o příjetí sdílení pracovní plochy",
                       "Shared desktop request has been sent"));
    sLabel4->setText(T("čekání na odpověď od vzdáleného uživatele", "waiting for remote user reply"));
    ShowPanel(mystart);
    show();
}

void TForm13::ShowOffer(const QString& name) {
    Role = 2;
    Quiet = false;
    animtimer->stop();
    usernamelabel->setText(name);
    ShowPanel(incomingstart);
    // The offer appears without taking the keyboard from the program in use. The attribute is
    // taken off right after, so later shows activate the window normally.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    QApplication::alert(this, 0);  // until the user comes to it
}

// Serves both sides and leaves Role alone. The line under the title text is blank until the first
// tick of animtimer half a second later.
void TForm13::ShowConnecting() {
    sLabel3->setText(T("Navazování spojení", "Establishing connection"));
    sLabel4->clear();
    Dots = 1;
    animtimer->start();
    ShowPanel(mystart);
}

void TForm13::ApplyDesktopUiCode(int code) {
    if (code == 9) {
        sLabel3->setText(T("Inicializace plochy", "Initializing desktop"));
    } else if (code == 10 && Role == 1) {
        animtimer->stop();
        // Each sharing starts with control not allowed. If the box was still ticked, this also
        // sends false to OnAllowControl.
        sCheckBox1->setChecked(false);
        ShowPanel(panelshared);
        AddTrayIcon();
    }
}

void TForm13::AddTrayIcon() {
    // One icon at a time: a repeated code 10 keeps the one that is there.
    if (DesktopTrayIcon)
        return;
    DesktopTrayIcon = new QSystemTrayIcon(TrayPicture, this);
    DesktopTrayIcon->setToolTip(QString());
    connect(DesktopTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { TrayIconEvent(r); });
    // The object is kept even where the system has no tray, so TrayIconShown is true there as
    // well.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        DesktopTrayIcon->show();
}

void TForm13::RemoveTrayIcon() {
    if (!DesktopTrayIcon)
        return;
    DesktopTrayIcon->hide();
    // The object lives on until control is back in the event loop, while the pointer goes null at
    // once, so AddTrayIcon can make a new icon straight away.
    DesktopTrayIcon->deleteLater();
    DesktopTrayIcon = nullptr;
}

void TForm13::TrayIconEvent(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) {
        showNormal();
        raise();
        activateWindow();
    } else if (reason == QSystemTrayIcon::Context) {
        // On Windows a tray menu closes on a click elsewhere only if its program is in the
        // foreground, so the window is activated before the menu opens.
        activateWindow();
        PopupMenu1->popup(QCursor::pos());
    }
}

void TForm13::HotKeyPressed(int) {
    // The hot key works system-wide, also while another program has the focus. A press that
    // arrives when the window is hidden is ignored.
    if (isVisible())
        close();
}

void TForm13::showEvent(QShowEvent* e) {
    // Show events can come more than once for an open window; the test for 0 keeps an id already
    // held. A result of 0 means the next show tries again.
    if (DesktopHotKeyId == 0 && RegisterHotKey)
        DesktopHotKeyId = RegisterHotKey();
    QWidget::showEvent(e);
}

void TForm13::PrepareViewer(int width, int height) {
    animtimer->stop();
    Picture->Image = QImage(width, height, QImage::Format_RGB888);
    // A new QImage holds undefined pixels, so it is blackened before it can be painted.
    Picture->Image.fill(Qt::black);
    Picture->setFixedSize(width, height);
    sLabel3->setText(T("Aktivace plochy", "Activating desktop"));
    Picture->Stretched = false;
    // Makes the next ShowFrame lay the window out again, so a second session does not keep the
    // placing of the first.
    LaidOut = false;
    ShowPanel(ScrollBox);
    // Starts at no, until SetControlIndicator is called with the sharer's decision.
    SetControlIndicator(false);
    mouseMoveSender->start();
    Picture->setFocus();
}

void TForm13::ShowFrame(const QImage& picture) {
    Picture->Image = picture;
    Picture->update();
    // Only the first picture places the window. Later ones are swapped in and repainted, which
    // leaves the user's window size and fit choice alone.
    if (!LaidOut)
        LayoutViewerWindow();
}

TViewerLayout ViewerLayoutFor(QSize picture, int screenWidth, int maximisedHeight) {
    TViewerLayout l;
    // One side that does not fit is enough. With a width of 1920 and a height of 1040, a 1600x900
    // picture needs 1605 and 905 and stays in a normal window, while one 1920 wide needs 1925 and
    // is maximised.
    l.Maximised = screenWidth < picture.width() + 5 || maximisedHeight < picture.height() + 5;
    l.FitEnabled = l.Maximised;
    return l;
}

void TForm13::LayoutViewerWindow() {
    const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
    // Without a screen LaidOut stays false, so the next picture tries again.
    if (!sc)
        return;
    // The width is that of the whole screen, but the height leaves out the space taken by the
    // taskbar.
    LayoutViewerWindow(sc->size().width(), sc->availableGeometry().height());
}

void TForm13::LayoutViewerWindow(int screenWidth, int maximisedHeight) {
    LaidOut = true;
    animtimer->stop();
    mystart->hide();
    const QSize remote = Picture->Image.size();
    Picture->Stretched = false;
    // Undoes an earlier fit: while the scroll area may resize its widget, the picture follows the
    // viewport instead of keeping the remote size.
    ScrollBox->setWidgetResizable(false);
    Picture->setFixedSize(remote);
    ShowPanel(ScrollBox);
    const TViewerLayout l = ViewerLayoutFor(remote, screenWidth, maximisedHeight);
    // In a normal window the viewport is as large as the picture, and a scroll bar would take part
    // of that room, so both are switched off.
    ScrollBox->setHorizontalScrollBarPolicy(l.Maximised ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    ScrollBox->setVerticalScrollBarPolicy(l.Maximised ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    sBitBtn7->setEnabled(l.FitEnabled);
    if (l.Maximised) {
        showMaximized();
    } else {
        showNormal();
        // resize sets the client area without the frame. This equals the picture size because
        // ShowPanel has just removed the layout margins.
        resize(remote);
        if (const QScreen* sc = screen()) {
            const QRect a = sc->availableGeometry();
            // Centres by frameGeometry, read after the resize, so that the title bar and borders
            // count too. A frame 1620 wide on a width of 1920 starts 150 pixels in.
            move(a.x() + (screenWidth - frameGeometry().width()) / 2,
                 a.y() + (maximisedHeight - frameGeometry().height()) / 2);
        }
    }
    // CentreBar changes only the horizontal place and ShowBar only the vertical one, so together
    // they put the bar at the top centre, slid back.
    CentreBar();
    ShowBar(false);
    // The bar lies outside the layout and overlaps ScrollBox, so it has to be on top to be seen
    // and to catch the pointer.
    TopControl->raise();
    mouseMoveSender->start();
}

void TForm13::ShowBar(bool whole) {
    TopControl->adjustSize();
    // A bar 30 high slides back to y = -27, which leaves a strip for the pointer to enter and pull
    // it out again.
    TopControl->move(TopControl->x(), whole ? 0 : 3 - TopControl->height());
    // If something inside the bar holds the focus as it slides away, the keyboard goes back to the
    // picture.
    if (!whole && TopControl->isAncestorOf(focusWidget()))
        Picture->setFocus();
}

bool TForm13::BarShownWhole() const { return TopControl->y() == 0; }
bool TForm13::PictureStretched() const { return Picture->Stretched; }
QWidget* TForm13::PictureWidget() const { return Picture; }

void TForm13::CentreBar() {
    TopControl->adjustSize();
    // Keeps the current y, so resizing the window neither opens nor hides the bar.
    TopControl->move((width() - TopControl->width()) / 2, TopControl->y());
}

void TForm13::ToggleFit() {
    ShowBar(false);
    Picture->Stretched = !Picture->Stretched;
    if (Picture->Stretched) {
        // setFixedSize had made the minimum and maximum equal. Both limits must be lifted, or the
        // scroll area could not stretch the picture to the viewport.
        Picture->setMinimumSize(0, 0);
        Picture->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        ScrollBox->setWidgetResizable(true);
    } else {
        ScrollBox->setWidgetResizable(false);
        // Back to 1:1: the widget takes the size of the picture, and the scroll area scrolls it
        // where it does not fit.
        Picture->setFixedSize(Picture->Image.size());
    }
    Picture->update();
}

void TForm13::changeEvent(QEvent* e) {
    // Coming to the window or leaving it: keys released elsewhere never reached us, so no
    // modifier stays held.
    if (e->type() == QEvent::ActivationChange)
        Modifiers = 0;
    QWidget::changeEvent(e);
}

void TForm13::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    CentreBar();
}

bool TForm13::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Enter) {
        if (o == TopControl)
            ShowBar(true);
        else if (o == Picture || o == ScrollBox->viewport())
            ShowBar(false);
    }
    // The filter just watches; the event goes on to its widget as usual.
    return QWidget::eventFilter(o, e);
}

void TForm13::SetControlIndicator(bool allowed) {
    controlLabel->setText(allowed ? T("ANO", "YES") : T("NE", "NO"));
}

bool TForm13::AllowControlChecked() const { return sCheckBox1->isChecked(); }
void TForm13::SetAllowControlChecked(bool on) { sCheckBox1->setChecked(on); }
QImage TForm13::ShownPicture() const { return Picture->Image; }
QString TForm13::ControlText() const { return sLabel6->text() + u' ' + controlLabel->text(); }

void TForm13::CloseQuietly() {
    // Has to be set before close, because closeEvent reads it during that call.
    Quiet = true;
    close();
}

void TForm13::closeEvent(QCloseEvent* e) {
    animtimer->stop();
    mouseMoveSender->stop();
    // If the box was ticked, this sends false to OnAllowControl, ahead of the OnClosed call below.
    sCheckBox1->setChecked(false);
    Modifiers = 0;
    Role = 0;
    if (DesktopHotKeyId > 0 && UnregisterHotKey)
        UnregisterHotKey(DesktopHotKeyId);
    // Back to 0, so that showEvent registers the hot key again when the window is next shown.
    DesktopHotKeyId = 0;
    RemoveTrayIcon();
    // The flag is copied and cleared before the callback, so it affects this one close only. By
    // then Role is 0 and the timers, hot key and tray icon are released, so OnClosed finds the
    // window at rest.
    const bool quiet = Quiet;
    Quiet = false;
    if (!quiet && OnClosed)
        OnClosed();
    QWidget::closeEvent(e);
}

void TForm13::SendMouse(QPoint at, Qt::MouseButton button, uint8_t action) {
    // Without a picture there is no remote size to map the position to.
    if (!OnInput || Picture->Image.isNull())
        return;
    // Turns a position in the widget into one in the remote picture. The widget size and Stretched
    // go along because a fitted picture is scaled and may have margins.
    const sd::TPoint p = sd::MapMouse({at.x(), at.y()}, Picture->width(), Picture->height(),
                                      Picture->Image.width(), Picture->Image.height(),
                                      Picture->Stretched);
    sd::TInput in;
    in.Command = sd::icMouse;
    // A button other than left, right or middle is sent as mbNone, the same value a plain move
    // carries.
    in.Button = button == Qt::LeftButton    ? sd::mbLeft
                : button == Qt::RightButton ? sd::mbRight
                : button == Qt::MiddleButton ? sd::mbMiddle
                                             : sd::mbNone;
    in.Action = action;
    in.X = p.X;
    in.Y = p.Y;
    OnInput(in);
}

void TForm13::keyPressEvent(QKeyEvent* e) {
    // A modifier is only remembered here and travels with the next key: Ctrl then C sends one
    // input, 'C' with kmCtrl. Pressing a modifier alone sends nothing.
    switch (e->key()) {
        case Qt::Key_Shift:
            Modifiers |= sd::kmShift;
            return;
        case Qt::Key_Control:
            Modifiers |= sd::kmCtrl;
            return;
        case Qt::Key_Alt:
            Modifiers |= sd::kmAlt;
            return;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            Modifiers |= sd::kmWin;
            return;
        // These keys are dropped and leave Modifiers as it is.
        case Qt::Key_CapsLock:
        case Qt::Key_Pause:
        case Qt::Key_ScrollLock:
            return;
        default:
            break;
    }
    const uint16_t vk = VirtualKeyOfQtKey(e->key());
    // Only the viewer (Role 2) sends keys; on the sharer's side or without a session a key press
    // ends here.
    if (vk == 0 || Role != 2 || !OnInput)
        return;
    sd::TInput in;
    in.Command = sd::icKey;
    in.VirtualKey = vk;
    in.Modifiers = Modifiers;
    OnInput(in);
}

void TForm13::keyReleaseEvent(QKeyEvent* e) {
    // A release just clears the modifier's bit and sends nothing, since an ordinary key goes out
    // as a single input at its press.
    switch (e->key()) {
        case Qt::Key_Shift:
            // The cast brings the inverted mask back to the width of Modifiers. Other modifiers
            // still held keep their bits.
            Modifiers &= uint8_t(~sd::kmShift);
            break;
        case Qt::Key_Control:
            Modifiers &= uint8_t(~sd::kmCtrl);
            break;
        case Qt::Key_Alt:
            Modifiers &= uint8_t(~sd::kmAlt);
            break;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            Modifiers &= uint8_t(~sd::kmWin);
            break;
        default:
            break;
    }
}
