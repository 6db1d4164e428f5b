// A session view that records what the session shows, and answers its questions as told.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

#include "session/session_view.h"

// Setters keep the last value given, while statuses, alerts, questions, messages and counters add
// up, so a test can check both the final look and what happened on the way. The answers are plain
// public fields and must be set before the session asks.
class TFakeView : public TSessionView {
public:
    // Answers.
    bool YesNoAnswer = true;
    // Server terms are declined unless a test turns this on, unlike yes/no questions, which are
    // agreed to by default.
    bool TermsAnswer = false;
    bool CallRuns = false, UpdateRuns = false;
    // Compared with the whole question text. It matters only while YesNoAnswer is true; with false
    // the answer is No anyway.
    QString DeclinedQuestion;  // answered No
    QStringList Questions;  // asked, in order
    // EndedAtCallsEnd stays -1 until EndCalls runs. Afterwards 0 means the calls ended before any
    // SessionEnded, and 1 means one teardown came first.
    int CallsEnded = 0, EndedAtCallsEnd = -1;  // the teardowns run before the calls ended

    // What was shown.
    std::array<bool, 5> Steps{};
    bool Progress = false, ConnectLoggedIn = false, ConnectEnabled = true, Reconnect = false;
    bool NatWarning = false;
    QString ConnectText, Title;
    QStringList Statuses, Alerts;
    std::vector<std::pair<int, QString>> Messages;
    // Holds what was added since the last ClearImportantEvents, not the whole history.
    std::vector<int> Events;
    int Starting = 0, Ended = 0, FilesWritten = 0, CleanedUp = 0, Abandoned = 0;
    int SignInWindows = 0, Closes = 0, Melodies = 0, Rejoins = 0;
    int SignInAgain = 0;
    QString AgainLogin, AgainServer;
    bool AgainRegistration = false;
    size_t MessagesBeforeAgain = 0;  // messages shown before the window came again
    QString SignedInServer, SignedInLogin, TrayTip;
    bool ContactButtons = false, SessionMenus = false;

    // The whole text must be equal; the message kind is ignored.
    bool HasMessage(const QString& text) const {
        for (const auto& m : Messages)
            if (m.second == text)
                return true;
        return false;
    }

    void ShowSignInStep(int step, bool done) override {
        // Slot 0 of the five is unused, so step numbers index directly. A step outside 1 to 4 is
        // dropped silently and leaves no trace in Steps.
        if (step >= 1 && step <= 4)
            Steps[size_t(step)] = done;
    }
    void ShowSignInProgress(bool visible) override { Progress = visible; }
    void ShowStatusText(const QString& text) override { Statuses << text; }
    void SetConnectButton(bool loggedIn) override { ConnectLoggedIn = loggedIn; }
    void EnableConnectButton(bool enabled) override { ConnectEnabled = enabled; }
    void SetConnectButtonText(const QString& text) override { ConnectText = text; }
    void ShowReconnectPanel(bool visible) override { Reconnect = visible; }
    void ShowNatWarning(bool visible, const QString&) override { NatWarning = visible; }
    void SetWindowTitle(const QString& title) override { Title = title; }
    void ShowMessage(uint8_t kind, bool, const QString& text) override {
        Messages.emplace_back(kind, text);
    }
    bool AskYesNo(const QString& q) override {
        // Recorded before the answer is worked out, so a declined question is listed too.
        Questions << q;
        return YesNoAnswer && q != DeclinedQuestion;
    }
    void ShowAlert(int, const QString&, const QString& text) override { Alerts << text; }
    void AddImportantEvent(int kind) override { Events.push_back(kind); }
    void ClearImportantEvents() override { Events.clear(); }
    void ShowSignInWindow() override { ++SignInWindows; }
    void ShowSignInAgain(const QString& login, const QString& server,
                         bool registration) override {
        ++SignInAgain;
        AgainLogin = login;
        AgainServer = server;
        AgainRegistration = registration;
        // Taken at the moment of the call: with two messages shown before and one after, this
        // stays 2 while Messages grows to 3.
        MessagesBeforeAgain = Messages.size();
    }
    bool SignInWindowOpen(QString&, QString&) override { return false; }
    bool AskServerTerms(QString&) override { return TermsAnswer; }
    bool ServerTermsShown() override { return false; }
    void SessionStarting() override { ++Starting; }
    void SessionEnded() override { ++Ended; }
    void WriteSessionFiles() override { ++FilesWritten; }
    void SessionCleanedUp() override { ++CleanedUp; }
    void SignInAbandoned() override { ++Abandoned; }
    bool CallRunning() override { return CallRuns; }
    void EndCalls() override {
        ++CallsEnded;
        // A second EndCalls overwrites this, so it tells about the latest one.
        EndedAtCallsEnd = Ended;
    }
    bool UpdateDownloadRunning() override { return UpdateRuns; }
    void SignedIn(const QString& server, const QString& login) override {
        SignedInServer = server;
        SignedInLogin = login;
    }
    void ContactButtonsEnabled(bool enabled) override { ContactButtons = enabled; }
    void SessionMenusEnabled(bool enabled) override { SessionMenus = enabled; }
    void PlayLoginMelody() override { ++Melodies; }
    void ShowTrayTip(const QString& tip) override { TrayTip = tip; }
    void AfterContactListRequest() override { ++Rejoins; }
    void StartNatProber(const QString&) override {}
    void UpdateMenuItemEnabled(bool) override {}
    bool StartUpdate() override { return false; }
    void CloseProgram() override { ++Closes; }
    uintptr_t KeySeedHandle() override { return 0x5eed; }
};
