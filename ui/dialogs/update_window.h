// The application update window: a label, a per-cent gauge and the abort button, over the
// update flow. The update command and the frame handlers of the download through the session.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "ui/main/update_flow.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TForm1;
class TSessionClient;

class TForm9 : public QDialog {
    Q_OBJECT
public:
    explicit TForm9(TForm1& main);
    ~TForm9() override;

    void FormShow();
    void FormClose();
    void sBitBtn1Click();  // abort
    void reject() override;  // Escape: as the abort button

    TUpdateFlow& Flow() { return *FlowPtr; }
    // Set when the update was offered in the middle of a sign-in: nothing restarts the
    // program here, so the sign-in goes on once the file is kept or the update gave up
    // without taking the session down.
    bool ResumeSignIn = false;

    QLabel* sLabel1 = nullptr;
    QProgressBar* sGauge1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Retranslate();
    void StartHttp(const QStringList& urls, const QString& folder, const QString& name,
                   std::function<void(const TDownloadResult&)> done);
    void StopHttp();
    void ResumeSignInIfWaiting();
    TForm1& Main;
    std::unique_ptr<TUpdateFlow> FlowPtr;
    std::thread HttpThread;
    std::shared_ptr<std::atomic<bool>> HttpStop;
    bool Closing = false;
};

extern TForm9* Form9;

// The questions of the update (TDlgYesNo by default).
extern std::function<bool(const QString& text)> UpdateAsk;
// Where the kept file's folder is shown (the desktop's file manager by default).
extern std::function<void(const QString& folder)> OpenUpdateFolder;

// The update command (main menu, and the sign-in when it offers an update).
void Aktualizovat1Click();
bool UpdateWindowVisible();
// An update is being downloaded over HTTP: sign-in and the automatic reconnect wait for it.
bool UpdateDownloadRuns();
void EnableUpdateMenuItem(bool enabled);
// mcUpdateStart, mcUpdateData and mcUpdateAbort.
void RegisterUpdateHandlers(TSessionClient& session, TForm1& f);
// The development build offered at start-up (-ravudoz): whether the main window stays hidden
// because the build was fetched.
bool OfferDevBuild(const TFetchText& fetch);
