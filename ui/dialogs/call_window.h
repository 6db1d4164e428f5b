// The call window of a voice call, for the host of a call and for a callee alike: who takes
// part, how the path runs, the call's length, hang-up, accept (only while a call is offered
// to us) and mute. A thin view: the call controller fills it and gets the clicks back.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

class TForm15 : public QWidget {
public:
    explicit TForm15(QWidget* parent = nullptr);

    std::function<void()> OnHangUp;  // the hang-up button and closing the window
    std::function<void()> OnAccept;
    std::function<void(bool)> OnMute;

    // The window for a call: incoming shows the "Příchozí hovor" panel and enables accept.
    void ShowCall(const QString& peer, bool incoming);
    void SetMembers(const std::vector<std::string>& names);
    void SetConnected(bool direct);
    // Closes the window without telling the controller (the call already ended).
    void EndForm();
    bool Muted() const { return MicMuted; }

    QListWidget* sListBox1 = nullptr;
    QLabel* labconn = nullptr;
    QLabel* lablen = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // hang up
    QPushButton* sBitBtn2 = nullptr;  // accept
    QPushButton* sBitBtn4 = nullptr;  // mute
    QWidget* sPanel2 = nullptr;       // the incoming-call panel
    QLabel* LabPanCap = nullptr;
    QLabel* Incoming = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Retranslate();
    void ShowMute();
    void Refresh();  // the call's length

    QTimer* timvoipref = nullptr;
    bool MicMuted = false;
    bool Ending = false;
    qint64 StartedMs = 0;
};
