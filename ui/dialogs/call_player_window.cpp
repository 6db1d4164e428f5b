/*
 * Lets the user open a call record, play it, stop it and move within it, while Core does the
 * playing on the output Out. A successful OpenRecord starts playback at once; from then on Timer1
 * polls Core every 100 ms and moves the slider and the position label until the record ends or is
 * stopped. The buttons follow this state: opening and seeking are disabled during playback.
 * SettingSlider marks slider moves made by the code, so that the valueChanged handler does not
 * turn them into seeks.
 */
#include "ui/dialogs/call_player_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/utils/formatting.h"
#include "lang/languages.h"
#include "media/call_record.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"

namespace {

QString FileErrorText() {
    return LangText("Chyba během načítání souboru. Soubor nelze otevřít, je poškozen nebo se nejedná o "
                    "platný záznam hovoru.",
                    "Error has occured during processing file. File can not be open, is corrupted or is "
                    "not a proper call record.");
}

}  // namespace

// PumpOutput has to be read before out is moved away, and Out has to exist before Core is built on
// it. Members are initialised in the order of their declaration, so that order must not change.
TForm35::TForm35(std::unique_ptr<IWaveOut> out)
    : QWidget(nullptr, Qt::Window),
      PumpOutput(out != nullptr),
      Out(out ? std::move(out) : NewSystemWaveOut()),
      Core(std::make_unique<TCallRecordPlayer>(*Out)),
      Timer1(this, 100, [this] { Timer1Timer(); }),
      PumpTimer(this, 10, [this] { Out->Pump(); }) {
    // Closing this window must not end the application when no other window is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    sBitBtn1 = new QPushButton(this);
    sEdit1 = new QLineEdit(this);
    sEdit1->setReadOnly(true);
    sLabel5 = new QLabel(QStringLiteral("---"), this);
    LengthCaption = new QLabel(this);
    PositionCaption = new QLabel(this);
    VolumeCaption = new QLabel(this);
    sLabel3 = new QLabel(QStringLiteral("0:00:00"), this);
    sLabel4 = new QLabel(QStringLiteral("0:00:00"), this);
    JvxSlider1 = new QSlider(Qt::Horizontal, this);
    JvxSlider1->setRange(0, 0);
    JvxSlider2 = new QSlider(Qt::Horizontal, this);
    JvxSlider2->setRange(4, 28);
    JvxSlider2->setValue(4);
    sBitBtn2 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    sBitBtn4 = new QPushButton(this);

    auto* top = new QHBoxLayout;
    top->addWidget(sBitBtn1);
    top->addWidget(sEdit1, 1);
    auto* grid = new QGridLayout;
    grid->addWidget(LengthCaption, 0, 0);
    grid->addWidget(sLabel3, 0, 1);
    grid->addWidget(PositionCaption, 0, 2);
    grid->addWidget(sLabel4, 0, 3);
    grid->addWidget(sLabel5, 0, 4);
    grid->addWidget(JvxSlider1, 1, 0, 1, 5);
    grid->addWidget(VolumeCaption, 2, 0);
    grid->addWidget(JvxSlider2, 2, 1, 1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sBitBtn2);
    buttons->addWidget(sBitBtn3);
    buttons->addStretch(1);
    buttons->addWidget(sBitBtn4);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(grid);
    all->addLayout(buttons);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { close(); });
    connect(JvxSlider1, &QSlider::sliderReleased, this, [this] { Seek(JvxSlider1->value()); });
    // Keyboard and wheel steps send no sliderReleased, so they seek from here. Moves made by the
    // code and moves during playback are left out.
    connect(JvxSlider1, &QSlider::valueChanged, this, [this](int v) {
        if (!SettingSlider && !Core->Playing())
            Seek(v);
    });
    connect(JvxSlider2, &QSlider::valueChanged, this, [this](int v) { Core->SetVolume(v); });

    AskPassword = [this]() -> std::optional<QString> {
        QInputDialog d(this);
        d.setWindowTitle(LangText("Heslo k záznamu", "Password for record"));
        d.setLabelText(LangText("Zadejte heslo pro dešifrování záznamu:", "Enter password to decrypt record:"));
        d.setTextEchoMode(QLineEdit::Password);  // the password is never shown
        if (d.exec() != QDialog::Accepted)
            return std::nullopt;
        return d.textValue();
    };

    // The system's output serves itself on the main thread's event loop; a given one is pumped.
    if (PumpOutput)
        PumpTimer.Start();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
    SetIdle();
    resize(420, 170);
}

// Core was built on *Out, so it goes first, while Out and both timers still exist.
TForm35::~TForm35() {
    Core.reset();
}

void TForm35::Retranslate() {
    setWindowTitle(LangText("Přehrávač hovorů", "Player of VoIP calls"));
    sBitBtn1->setText(LangText("Záznam:", "Recorded:"));
    sBitBtn2->setText(LangText("Přehrát", "Play"));
    sBitBtn3->setText(QStringLiteral("Stop"));
    sBitBtn4->setText(LangText("Zavřít", "Close"));
    LengthCaption->setText(LangText("Délka:", "Length:"));
    PositionCaption->setText(LangText("Pozice:", "Position:"));
    VolumeCaption->setText(LangText("Hlasitost:", "Volume:"));
    // The state text depends on the language too, so the remembered state is written again.
    SetState(StateShown);
}

void TForm35::SetState(int which) {
    StateShown = which;
    switch (which) {
    case 1: sLabel5->setText(LangText("Otevírání...", "Opening...")); break;
    case 2: sLabel5->setText(LangText("Přehrávání...", "Playing...")); break;
    case 3: sLabel5->setText(LangText("Zastaveno", "Stopped")); break;
    default: sLabel5->setText(QStringLiteral("---")); break;
    }
}

// The state without a usable record: a file can be opened, but there is nothing to play, stop or
// seek in.
void TForm35::SetIdle() {
    sBitBtn1->setEnabled(true);
    sBitBtn2->setEnabled(false);
    sBitBtn3->setEnabled(false);
    JvxSlider1->setEnabled(false);
    SetState(0);
}

// An event without a record starts with blank fields. If a record is still held, for example when
// the window comes back from being minimised, its length, position and name stay.
void TForm35::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!Core->HasRecord()) {
        SetIdle();
        sLabel3->setText(QStringLiteral("0:00:00"));
        sLabel4->setText(QStringLiteral("0:00:00"));
        sEdit1->clear();
    }
}

void TForm35::closeEvent(QCloseEvent* e) {
    // The timer stops before the record is released, so no tick asks Core about a closed record.
    Timer1.Stop();
    Core->CloseRecord();
    SetIdle();
    sEdit1->clear();
    e->accept();
}

void TForm35::sBitBtn1Click() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), RecordDir + QStringLiteral("/*.vcx"),
                                                      QStringLiteral("Vantok Call record (*.vcx)"));
    if (path.isEmpty())
        return;
    OpenRecord(path);
}

void TForm35::OpenRecord(const QString& path) {
    SetState(1);
    for (QWidget* w : {static_cast<QWidget*>(sBitBtn1), static_cast<QWidget*>(sBitBtn2),
                       static_cast<QWidget*>(sBitBtn3), static_cast<QWidget*>(JvxSlider1)})
        w->setEnabled(false);
    // Core->Open runs before control returns to the event loop, so the "Opening..." state has to
    // be painted now to be seen.
    repaint();
    Timer1.Stop();
    sEdit1->setText(path);
    // A cancelled prompt, or none set, is passed on as an empty password; Core is not told of the
    // cancel.
    auto ask = [this]() -> std::optional<QByteArray> {
        const std::optional<QString> typed = AskPassword ? AskPassword() : std::nullopt;
        return RecordPasswordBytes(typed.value_or(QString()));
    };
    const auto result = Core->Open(path, RecordPasswordBytes(RecordPassword), ask);
    switch (result) {
    case TCallRecordPlayer::TOpenResult::FileError:
        DlgWin.ShowMsg(4, false, FileErrorText());
        SetIdle();
        sEdit1->clear();
        return;
    case TCallRecordPlayer::TOpenResult::WrongPassword:
        DlgWin.ShowMsg(4, false,
                       LangText("Soubor se záznamem je šifrován a zadané heslo není správné.",
                                "Record is encrypted and your entered password is incorrect."));
        SetIdle();
        sEdit1->clear();
        return;
    case TCallRecordPlayer::TOpenResult::OutputError:
        DlgWin.ShowMsg(4, false, LangText("Chyba při aktivaci WaveOut výstupu.", "Unable to activate WaveOut output."));
        SetIdle();
        // Here the file name stays in sEdit1, as it is the output that failed and not the file.
        return;
    case TCallRecordPlayer::TOpenResult::Playing:
        break;
    }
    sLabel3->setText(SecondsToTimeStr(Core->LengthSeconds()));
    // Both setRange and setValue can emit valueChanged, hence the guard around the pair.
    SettingSlider = true;
    JvxSlider1->setRange(0, Core->SliderMax());
    JvxSlider1->setValue(0);
    SettingSlider = false;
    // The Playing result means that Core has already started, so only the window has to follow;
    // Play is not called.
    Timer1.Start();
    sBitBtn3->setEnabled(true);
    sBitBtn1->setEnabled(false);
    JvxSlider1->setEnabled(false);
    SetState(2);
}

void TForm35::sBitBtn2Click() {
    if (Core->Playing() || !Core->HasRecord())
        return;
    // Fewer than six steps from the end, Play starts over. With a maximum of 200, a slider at 195
    // gives 200 >= 200 and rewinds, while 194 gives 199 and goes on from there.
    if (JvxSlider1->value() + 5 >= JvxSlider1->maximum()) {
        SettingSlider = true;
        JvxSlider1->setValue(0);
        SettingSlider = false;
        Core->Seek(0);
    }
    Core->Play();
    sBitBtn3->setEnabled(true);
    sBitBtn2->setEnabled(false);
    sBitBtn1->setEnabled(false);
    JvxSlider1->setEnabled(false);
    Timer1.Start();
    SetState(2);
}

// The record stays open, so Play can go on from the slider's place.
void TForm35::sBitBtn3Click() {
    Timer1.Stop();
    Core->Stop();
    sBitBtn2->setEnabled(true);
    sBitBtn1->setEnabled(true);
    JvxSlider1->setEnabled(true);
    sBitBtn3->setEnabled(false);
    SetState(3);
}

// One slider step is 300 ms, and the division drops the rest: step 10 shows 3 s, and step 11 (3300
// ms) still shows 3 s.
void TForm35::Seek(int value) {
    Timer1.Stop();
    Core->Seek(value);
    sLabel4->setText(SecondsToTimeStr(value * 300 / 1000));
}

void TForm35::Timer1Timer() {
    // The label and slider are updated even on the tick that reports the end, so the final
    // position is shown before the timer stops.
    const bool ended = Core->Progress();
    sLabel4->setText(SecondsToTimeStr(Core->PositionSeconds()));
    SettingSlider = true;
    // Five frames make one slider step, rounded down: 52 frames give step 10.
    JvxSlider1->setValue(Core->PlayedFrames() / 5);
    SettingSlider = false;
    if (!ended)
        return;
    Timer1.Stop();
    sBitBtn2->setEnabled(true);
    sBitBtn1->setEnabled(true);
    JvxSlider1->setEnabled(true);
    sBitBtn3->setEnabled(false);
    // A record played to its end is rewound for the next Play. Core is called directly, not
    // through Seek, so the position label keeps the end time.
    if (JvxSlider1->value() >= JvxSlider1->maximum()) {
        SettingSlider = true;
        JvxSlider1->setValue(0);
        SettingSlider = false;
        Core->Seek(0);
    }
    SetState(3);
}

// The window is created on the first call and then reused. It gets no output of its own, so it
// plays on the system's and PumpTimer stays off.
void ShowCallPlayer() {
    static TForm35* form = nullptr;
    if (!form)
        form = new TForm35;
    form->show();
    form->raise();
    form->activateWindow();
}
