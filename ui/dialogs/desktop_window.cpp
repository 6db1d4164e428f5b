#include "ui/dialogs/desktop_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The remote picture, 1:1 or stretched to the widget.
class TDesktopPicture : public QWidget {
public:
    explicit TDesktopPicture(QWidget* parent) : QWidget(parent) {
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
        p.fillRect(rect(), Qt::black);
        if (Image.isNull())
            return;
        if (!Stretched) {
            p.drawImage(0, 0, Image);
            return;
        }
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
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint16_t('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint16_t('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return uint16_t(0x70 + (key - Qt::Key_F1));
    struct TPair {
        int Key;
        uint16_t Vk;
    };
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
    };
    for (const TPair& p : table)
        if (p.Key == key)
            return p.Vk;
    return 0;
}

TForm13::TForm13(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Form13");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 4);

    incomingstart = new QWidget(this);
    auto* in = new QVBoxLayout(incomingstart);
    usernamelabel = new QLabel(incomingstart);
    usernamelabel->setAlignment(Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    sBitBtn1 = new QPushButton(incomingstart);
    sBitBtn2 = new QPushButton(incomingstart);
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn2);
    in->addWidget(usernamelabel);
    in->addLayout(buttons);

    mystart = new QWidget(this);
    auto* my = new QVBoxLayout(mystart);
    sLabel3 = new QLabel(mystart);
    sLabel4 = new QLabel(mystart);
    for (QLabel* l : {sLabel3, sLabel4}) {
        l->setAlignment(Qt::AlignCenter);
        my->addWidget(l);
    }

    panelshared = new QWidget(this);
    auto* sh = new QVBoxLayout(panelshared);
    sharedLabel = new QLabel(panelshared);
    sCheckBox1 = new QCheckBox(panelshared);
    endButton = new QPushButton(panelshared);
    sh->addWidget(sharedLabel);
    sh->addWidget(sCheckBox1);
    sh->addWidget(endButton);

    Picture = new TDesktopPicture(this);
    controlLabel = new QLabel(this);
    for (QWidget* w : {incomingstart, mystart, panelshared, static_cast<QWidget*>(Picture),
                       static_cast<QWidget*>(controlLabel)})
        root->addWidget(w);

    animtimer = new QTimer(this);
    animtimer->setInterval(500);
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
        if (MousePos != SentPos && MousePos.x() >= 0) {
            SentPos = MousePos;
            SendMouse(MousePos, Qt::NoButton, sd::maUp);
        }
    });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        if (OnActivate)
            OnActivate();
    });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { close(); });
    connect(endButton, &QPushButton::clicked, this, [this] { close(); });
    connect(sCheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (OnAllowControl)
            OnAllowControl(on);
    });
    Picture->OnMove = [this](QPoint p) { MousePos = p; };
    Picture->OnButton = [this](QMouseEvent* e, bool down) {
        SendMouse(e->position().toPoint(), e->button(), down ? sd::maDown : sd::maUp);
    };
    SetLanguage(1);
    ShowPanel(nullptr);
}

QString TForm13::T(const char* cz, const char* en) const {
    return QString::fromUtf8(Lang == 0 ? cz : en);
}

void TForm13::SetLanguage(int languageIndex) {
    Lang = languageIndex == 0 ? 0 : 1;
    setWindowTitle(T("Sdílená plocha", "Shared desktop"));
    sBitBtn1->setText(T("Aktivovat", "Activate"));
    sBitBtn2->setText(T("Odmítnout", "Refuse"));
    sCheckBox1->setText(T("Práva ovládat mou plochu", "Allow control my desktop"));
    endButton->setText(T("Ukončit sdílení", "End sharing"));
    sharedLabel->setText(T("Vaše plocha je sdílena", "Your desktop is shared"));
}

void TForm13::ShowPanel(QWidget* panel) {
    for (QWidget* w : {incomingstart, mystart, panelshared, static_cast<QWidget*>(Picture),
                       static_cast<QWidget*>(controlLabel)})
        w->setVisible(w == panel);
    if (panel == Picture)
        controlLabel->setVisible(true);
    adjustSize();
}

void TForm13::ShowOfferSent() {
    Role = 1;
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
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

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
        sCheckBox1->setChecked(false);
        ShowPanel(panelshared);
    }
}

void TForm13::PrepareViewer(int width, int height) {
    animtimer->stop();
    Picture->Image = QImage(width, height, QImage::Format_RGB888);
    Picture->Image.fill(Qt::black);
    Picture->setFixedSize(width, height);
    sLabel3->setText(T("Aktivace plochy", "Activating desktop"));
    ShowPanel(Picture);
    SetControlIndicator(false);
    mouseMoveSender->start();
    Picture->setFocus();
}

void TForm13::ShowFrame(const QImage& picture) {
    Picture->Image = picture;
    Picture->update();
}

void TForm13::SetControlIndicator(bool allowed) {
    controlLabel->setText(T("Ovládání: ", "Control: ") + (allowed ? T("ANO", "YES") : T("NE", "NO")));
}

bool TForm13::AllowControlChecked() const { return sCheckBox1->isChecked(); }
void TForm13::SetAllowControlChecked(bool on) { sCheckBox1->setChecked(on); }
QImage TForm13::ShownPicture() const { return Picture->Image; }
QString TForm13::ControlText() const { return controlLabel->text(); }

void TForm13::CloseQuietly() {
    Quiet = true;
    close();
}

void TForm13::closeEvent(QCloseEvent* e) {
    animtimer->stop();
    mouseMoveSender->stop();
    sCheckBox1->setChecked(false);
    Modifiers = 0;
    Role = 0;
    const bool quiet = Quiet;
    Quiet = false;
    if (!quiet && OnClosed)
        OnClosed();
    QWidget::closeEvent(e);
}

void TForm13::SendMouse(QPoint at, Qt::MouseButton button, uint8_t action) {
    if (!OnInput || Picture->Image.isNull())
        return;
    const sd::TPoint p = sd::MapMouse({at.x(), at.y()}, Picture->width(), Picture->height(),
                                      Picture->Image.width(), Picture->Image.height(),
                                      Picture->Stretched);
    sd::TInput in;
    in.Command = sd::icMouse;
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
        case Qt::Key_CapsLock:
        case Qt::Key_Pause:
        case Qt::Key_ScrollLock:
            return;
        default:
            break;
    }
    const uint16_t vk = VirtualKeyOfQtKey(e->key());
    if (vk == 0 || Role != 2 || !OnInput)
        return;
    sd::TInput in;
    in.Command = sd::icKey;
    in.VirtualKey = vk;
    in.Modifiers = Modifiers;
    OnInput(in);
}

void TForm13::keyReleaseEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Shift:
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
