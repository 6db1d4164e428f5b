// The test driver of the real client: reads one command per line on stdin and answers one
// line on stdout ("ok ..." or "err ..."), acting on the client's windows as a user would and
// reading the client's state for the test. Answers with data carry one JSON object.
//
// Acting: signin LOGIN PASSWORD, connectbutton, search TEXT, add LOGIN, authorize LOGIN,
// away, present, customstatus away|present TEXT, pointer X Y, select LOGIN, openchat LOGIN,
// chime LOGIN, block LOGIN, type LOGIN TEXT, send LOGIN, closechat LOGIN, clearview LOGIN, quit.
// Reading: ping, state, contacts, results, authwins, chats, history LOGIN, alerts, sounds,
// messages.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/main/sounds.h"

class QAction;
class QSocketNotifier;
class QTimer;

// A sound device that plays nothing and keeps the waves and files asked for.
class TRecordingSoundDevice : public TSoundDevice {
public:
    bool Initialize() override;
    bool Initialized() const override { return Open; }
    void Finalize() override { Open = false; }
    bool PlayWave(int Wave, double Gain, bool Looped) override;
    void StopWave(int) override {}
    int OpenStream(const QString& FileName) override;
    bool PlayStream(int Stream, double Gain, bool Looped, bool FreeWhenDone) override;
    void FreeStream(int) override {}

    std::vector<int> Waves;  // built-in waves played, in order
    QStringList Files;       // sound files played

private:
    bool Open = false;
    std::map<int, QString> Streams;
    int NextStream = 1;
};

class TE2eDriver : public QObject {
public:
    TE2eDriver();
    ~TE2eDriver() override;

    // After start-up: swaps the sound device, starts reading stdin and says "ready".
    void Start();
    // One command line; returns the answer line (without the newline).
    QString Run(const QString& Line);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    using THandler = std::function<QString(const QString& Args)>;
    void ReadInput();
    void AnswerDialogs();
    // Selects the contact, prepares the contact menu as its opening does and triggers Item.
    QString ContactMenu(const QString& Login, QAction* Item);
    void AddGameCommands();
    void AddRoomCommands();
    void AddDesktopCommands();
    void AddCallCommands();
    void AddVideoCommands();
    void AddCallWindowCommands();
    void AddGroupCallCommands();

    std::map<QString, THandler> Commands;
    std::unique_ptr<QSocketNotifier> Input;
    std::unique_ptr<QTimer> DialogTimer;
    QByteArray Pending;
    QJsonArray Alerts;
    QStringList Messages;  // texts of the message windows closed by the driver
    QStringList Questions;  // texts of the yes/no questions shown
    bool AnswerNo = false;  // the questions are answered No (else Yes)
};

// The recording device the driver put in place of the client's own.
TRecordingSoundDevice& RecordingSound();
