/*
 * Connects the update flow to its progress window, to the session and to a download thread.
 * Aktualizovat1Click asks the user, creates the window on first use and starts the flow, which
 * acts on its surroundings through the hooks set in the constructor. Frames from the session are
 * passed on to the flow by the registered handlers, while an HTTP download runs on HttpThread and
 * posts its result back to the main thread. Closing tells a close made by the program from one
 * made by the user, and ResumeSignIn remembers a sign-in that waits for the outcome. OfferDevBuild
 * is a separate path that downloads in the calling thread without the window.
 */
#include "ui/dialogs/update_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QFile>
#include <QUrl>
#include <QVBoxLayout>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"

TForm9* Form9 = nullptr;

// Without a DlgYesNo window the answer is no, so nothing is downloaded unasked.
std::function<bool(const QString&)> UpdateAsk = [](const QString& text) {
    return DlgYesNo && DlgYesNo->Ask(text);
};

std::function<void(const QString&)> OpenUpdateFolder = [](const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
};

TForm9::TForm9(TForm1& main) : QDialog(nullptr), Main(main) {
    setObjectName(QStringLiteral("Form9"));
    auto* box = new QVBoxLayout(this);
    sLabel1 = new QLabel(this);
    sGauge1 = new QProgressBar(this);
    sGauge1->setFormat(QStringLiteral("%p %"));
    sGauge1->setTextVisible(true);
    sBitBtn1 = new QPushButton(this);
    box->addWidget(sLabel1);
    box->addWidget(sGauge1);
    box->addWidget(sBitBtn1, 0, Qt::AlignRight);
    setMinimumWidth(340);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });

    TUpdateFlow::THooks h;
    h.Label = [this](const QString& t) { sLabel1->setText(t); };
    // A size above 0x7FFFFFFF is shifted by 10 in both maximum and position: 3221225472 bytes
    // become a range of 3145728. The maximum is kept at 1 or more because a range of 0 to 0 turns
    // the bar into a busy indicator.
    h.Gauge = [this](int64_t pos, int64_t max) {
        // The gauge counts in KiB past what an int holds.
        const int shift = max > 0x7FFFFFFF ? 10 : 0;
        sGauge1->setRange(0, int(std::max<int64_t>(max, 1) >> shift));
        sGauge1->setValue(int(pos >> shift));
    };
    h.ShowWindow = [this] {
        show();
        raise();
        activateWindow();
    };
    // Hiding raises no close event, so FormClose is called by hand. Closing is set around it so
    // that FormClose does not take this for the user's doing.
    h.CloseWindow = [this] {
        if (isVisible() && !Closing) {
            Closing = true;
            hide();
            FormClose();
            Closing = false;
        }
    };
    h.Error = [](const QString& t) { DlgWin.ShowMsg(4, false, t); };
    h.Kept = [this](const QString& path) {
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
        DlgWin.ShowMsg(2, false, UpdateKeptText(LanguageIndex, folder));
        if (OpenUpdateFolder)
            OpenUpdateFolder(folder);
        ResumeSignInIfWaiting();
    };
    // Both flags are set before the disconnect, so whatever runs during it already sees that no
    // sign-in is to go on and no reconnect is wanted.
    h.EndSession = [this] {
        ResumeSignIn = false;
        NoAutoReconnect = true;
        if (Main.Session.ClientConnected())
            Main.Session.DisconnectClient();
    };
    h.Send = [this](const std::vector<uint8_t>& frame) {
        Main.Session.SendFrame(frame.data(), int(frame.size()));
    };
    h.HttpDownload = [this](const QStringList& urls, const QString& folder, const QString& name,
                            std::function<void(const TDownloadResult&)> done) {
        StartHttp(urls, folder, name, std::move(done));
    };
    FlowPtr = std::make_unique<TUpdateFlow>(std::move(h));
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

// The thread must be joined before its member is destroyed, since destroying a joinable
// std::thread terminates the program.
TForm9::~TForm9() {
    StopHttp();
    if (Form9 == this)
        Form9 = nullptr;
}

void TForm9::Retranslate() {
    setWindowTitle(LanguageIndex == 0 ? QString::fromUtf8("Aktualizace aplikace")
                                      : QStringLiteral("Application update"));
    sBitBtn1->setText(LanguageIndex == 0 ? QString::fromUtf8("Zrušit") : QStringLiteral("Abort"));
}

// The flag is cleared before anything else, so one offered update leads to at most one SendSignIn,
// even when several closing paths call this in turn.
void TForm9::ResumeSignInIfWaiting() {
    if (!ResumeSignIn)
        return;
    ResumeSignIn = false;
    if (Main.Session.ClientConnected() && SessionState == 0 && !AppClosing)
        Main.Session.SendSignIn();
}

// Blocks the caller until the worker has returned, and does nothing when none was started. It must
// not be called from the worker, which cannot join itself.
void TForm9::StopHttp() {
    if (HttpStop)
        HttpStop->store(true);
    if (HttpThread.joinable())
        HttpThread.join();  // the stop flag ends a transfer at its next progress call
    HttpStop.reset();
}

void TForm9::StartHttp(const QStringList& urls, const QString& folder, const QString& name,
                       std::function<void(const TDownloadResult&)> done) {
    // An earlier worker has to be joined first: assigning to a std::thread that is still joinable
    // terminates the program.
    StopHttp();
    HttpStop = std::make_shared<std::atomic<bool>>(false);
    // The proxy settings are copied here, on the calling thread, so the worker does not read the
    // globals while they may change.
    const QString proxyHost = ProxyHost;
    const uint16_t proxyPort = ProxyPort;
    QPointer<TForm9> self(this);
    // The worker shares ownership of the stop flag, which keeps the bare pointer in the options
    // valid. The addresses are tried in order up to the first success; if all fail, the result of
    // the last one is reported.
    HttpThread = std::thread([=, stop = HttpStop, done = std::move(done)] {
        TDownloadResult result;
        for (const QString& url : urls) {
            if (stop->load())
                return;
            THttpDownloadOptions o;
            o.ProxyHost = proxyHost;
            o.ProxyPort = proxyPort;
            o.Stop = stop.get();
            result = DownloadHttp(url, folder, name, o);
            if (result.Ok)
                break;
        }
        if (stop->load())
            return;
        // The result is handed over in the main thread's event loop, where the QPointer is tested,
        // so done is not called for a window deleted meanwhile.
        QMetaObject::invokeMethod(
            qApp, [self, result, done] {
                if (self)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

void TForm9::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TForm9::FormShow() {
    Retranslate();
    // The main window stays blocked while this one shows; each closing path has to enable it
    // again.
    Main.setEnabled(false);
}

void TForm9::closeEvent(QCloseEvent* e) {
    if (!Closing)
        FormClose();  // the window's close box
    QDialog::closeEvent(e);
}

void TForm9::reject() {
    sBitBtn1Click();  // Escape: as the abort button
}

// Reached with Closing false from the close box and with Closing true from the flow's CloseWindow
// hook. When the flow has already finished and closes the window itself, the abort is skipped and
// just the main window is enabled.
void TForm9::FormClose() {
    const bool byUser = !Closing;
    if (byUser || FlowPtr->Active()) {
        // Closed by the user: a running download ends; the session goes down only while a
        // download through it runs.
        StopHttp();
        FlowPtr->UserAbort(Main.Session.ClientConnected());
    }
    Main.setEnabled(true);
    // Closed by the flow itself, the sign-in goes on from the kept file (or not at all when
    // the session was taken down).
    if (byUser)
        ResumeSignInIfWaiting();
}

void TForm9::sBitBtn1Click() {
    StopHttp();
    FlowPtr->UserAbort(Main.Session.ClientConnected());
    // Asked after UserAbort because the flow can close the window through its hook. Closing is
    // held during the hide as in that hook, and FormClose is not needed since its steps are done
    // here.
    if (isVisible()) {
        Closing = true;
        hide();
        Main.setEnabled(true);
        Closing = false;
    }
    ResumeSignInIfWaiting();
}

namespace {

TForm9& UpdateWindow() {
    if (!Form9)
        Form9 = new TForm9(*Form1);
    return *Form9;
}

}  // namespace

void Aktualizovat1Click() {
    if (!Form1)
        return;
    TSessionClient& s = Form1->Session;
    // Set before the connection is checked, so it holds even when the command then returns; a
    // refused question changes it to 3.
    s.SignInStage = 10;
    if (!s.ClientConnected())
        return;
    if (Form9 && Form9->Flow().Active())
        return;
    if (!ofSilentUpdate) {
        const QString q = UpdateQuestion(LanguageIndex, NewestVersion, OwnVersion);
        if (!q.isEmpty() && !UpdateAsk(q)) {
            s.SignInStage = 3;
            return;
        }
    }
    TForm9& w = UpdateWindow();
    // Cleared before Start so that hooks called during it do not resume a sign-in, then set below
    // if the window is still showing and SessionState is 0.
    w.ResumeSignIn = false;
    w.Flow().Start(UpdateUrls, OwnSessionId);
    // Offered by the sign-in, which waits while the window shows.
    w.ResumeSignIn = SessionState == 0 && w.isVisible();
}

bool UpdateDownloadRuns() {
    return Form9 && Form9->Flow().HttpDownloadRuns();
}

bool UpdateWindowVisible() {
    return Form9 && Form9->isVisible();
}

void EnableUpdateMenuItem(bool enabled) {
    if (Form1 && Form1->Aktualizovat1)
        Form1->Aktualizovat1->setEnabled(enabled);
}

// The handlers look up Form9 at each frame instead of capturing it, so they can be registered
// before the window exists; frames that arrive without one are ignored.
void RegisterUpdateHandlers(TSessionClient& session, TForm1&) {
    session.RegisterHandler(mcUpdateStart, [](TSessionClient& s) {
        const auto p = s.Payload();
        if (Form9)
            Form9->Flow().OnStart(p.data(), p.size());
    });
    session.RegisterHandler(mcUpdateData, [](TSessionClient& s) {
        const auto p = s.Payload();
        if (Form9)
            Form9->Flow().OnData(p.data(), p.size());
    });
    session.RegisterHandler(mcUpdateAbort, [](TSessionClient&) {
        if (Form9)
            Form9->Flow().OnServerAbort();
    });
}

// True means that the build was downloaded and its folder shown. No site, no newer build, a
// refusal or a failed download all give false, so the start-up goes on as usual.
bool OfferDevBuild(const TFetchText& fetch) {
    if (WebSiteHost.isEmpty())
        return false;
    const QString base = QStringLiteral("http://") + WebSiteHost + QStringLiteral("/dazi/dazi.");
    QStringList urls;
    if (!CheckDevBuild(base + QStringLiteral("ver"), base + QStringLiteral("lnk"), OwnVersion,
                       fetch, urls))
        return false;
    if (!UpdateAsk(DevBuildQuestion(LanguageIndex)))
        return false;
    UpdateUrls = urls;
    DevBuildInstalling = true;
    // The start-up waits for this one download: it decides whether the main window shows.
    TPrivateTempDir folder;
    // With an invalid folder the loop is skipped, so a default result has to count as a failure
    // here.
    TDownloadResult r;
    if (folder.IsValid()) {
        for (const QString& url : UpdateUrls) {
            THttpDownloadOptions o;
            o.ProxyHost = ProxyHost;
            o.ProxyPort = ProxyPort;
            r = DownloadHttp(url, folder.FolderPath(), TUpdateFlow::FileName(), o);
            if (r.Ok)
                break;
        }
    }
    if (!r.Ok) {
        DevBuildInstalling = false;
        DlgWin.ShowMsg(4, true, DevBuildFailedText(LanguageIndex));
        return false;
    }
    folder.Keep();
    const QString dir = folder.FolderPath();
    DlgWin.ShowMsg(2, true, UpdateKeptText(LanguageIndex, dir));
    if (OpenUpdateFolder)
        OpenUpdateFolder(dir);
    return true;
}
