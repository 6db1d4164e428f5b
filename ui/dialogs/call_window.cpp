#include "ui/dialogs/call_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "lang/ui_texts.h"

namespace {
QString Text(const char* cz, const char* en) { return QString::fromUtf8(LanguageIndex == 0 ? cz : en); }
}  // namespace

TForm15::TForm15(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName("Form15");
    auto* root = new QVBoxLayout(this);
    sPanel2 = new QWidget(this);
    auto* panel = new QVBoxLayout(sPanel2);
    Incoming = new QLabel(sPanel2);
    LabPanCap = new QLabel(sPanel2);
    panel->addWidget(Incoming);
    panel->addWidget(LabPanCap);
    root->addWidget(sPanel2);

    sListBox1 = new QListWidget(this);
    root->addWidget(sListBox1);
    auto* info = new QHBoxLayout;
    labconn = new QLabel(QStringLiteral("-"), this);
    lablen = new QLabel(QStringLiteral("00:00"), this);
    info->addWidget(labconn);
    info->addStretch();
    info->addWidget(lablen);
    root->addLayout(info);

    auto* buttons = new QHBoxLayout;
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn4 = new QPushButton(this);
    sBitBtn1->setObjectName("HangUp");
    sBitBtn2->setObjectName("Accept");
    sBitBtn4->setObjectName("Mute");
    for (QPushButton* b : {sBitBtn1, sBitBtn2, sBitBtn4})
        buttons->addWidget(b);
    root->addLayout(buttons);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        if (OnHangUp)
            OnHangUp();
    });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] {
        sBitBtn2->setEnabled(false);
        if (OnAccept)
            OnAccept();
    });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] {
        MicMuted = !MicMuted;
        ShowMute();
        if (OnMute)
            OnMute(MicMuted);
    });
    timvoipref = new QTimer(this);
    timvoipref->setInterval(1000);
    connect(timvoipref, &QTimer::timeout, this, [this] { Refresh(); });
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

void TForm15::Retranslate() {
    setWindowTitle(Text("Telefon", "Phone"));
    Incoming->setText(Text("Příchozí hovor", "Incoming call"));
    LabPanCap->setText(Text("Spojuji...", "Connecting..."));
    sBitBtn1->setText(Text("Zavěsit", "Hang up"));
    sBitBtn2->setText(Text("Přijmout", "Accept"));
    ShowMute();
}

void TForm15::ShowMute() {
    sBitBtn4->setText(MicMuted ? Text("Povolit mikrofon", "Unmute") : Text("Ztlumit mikrofon", "Mute"));
    sBitBtn4->setToolTip(MicMuted ? Text("Povolit mikrofon (WIN+Z/WIN+Y)", "Unmute microphone (WIN+Z/WIN+Y)")
                                  : Text("Ztlumit mikrofon (WIN+Z/WIN+Y)", "Mute microphone (WIN+Z/WIN+Y)"));
}

void TForm15::ShowCall(const QString& peer, bool incoming) {
    Ending = false;
    MicMuted = false;
    ShowMute();
    sListBox1->clear();
    sListBox1->addItem(peer);
    labconn->setText(QStringLiteral("-"));
    lablen->setText(QStringLiteral("00:00"));
    sPanel2->setVisible(incoming);
    sBitBtn2->setEnabled(incoming);
    StartedMs = 0;
    timvoipref->start();
    show();
    raise();
}

void TForm15::SetMembers(const std::vector<std::string>& names) {
    sListBox1->clear();
    for (const std::string& n : names)
        sListBox1->addItem(QString::fromStdString(n));
}

void TForm15::SetConnected(bool direct) {
    labconn->setText(direct ? sConnTypeDirect : sConnTypeOverServer);
    sPanel2->setVisible(false);
    sBitBtn2->setEnabled(false);
    StartedMs = QDateTime::currentMSecsSinceEpoch();
}

void TForm15::Refresh() {
    if (StartedMs == 0)
        return;
    const qint64 s = (QDateTime::currentMSecsSinceEpoch() - StartedMs) / 1000;
    lablen->setText(QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')));
}

void TForm15::EndForm() {
    Ending = true;
    timvoipref->stop();
    hide();
    Ending = false;
}

void TForm15::closeEvent(QCloseEvent* e) {
    // Closing the window of a running call hangs it up.
    if (!Ending && OnHangUp)
        OnHangUp();
    timvoipref->stop();
    e->accept();
}
