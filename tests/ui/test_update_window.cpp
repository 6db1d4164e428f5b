// The update window over the flow: showing it disables the main window; every way the user
// closes it (the abort button, Escape, the close box) ends the update and gives the main
// window back; a late HTTP answer of the ended run is dropped.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "localserver/http_files.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "tests/support/wait_until.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/update_window.h"
#include "ui/main/form1.h"

namespace {

TEST(UpdateWindow, EveryWayTheUserClosesItEndsTheUpdateAndFreesTheMainWindow) {
    EnsureTestApp();
    auto main = std::make_unique<TForm1>();
    struct Case {
        const char* Name;
        void (*Close)(TForm9&);
    } cases[] = {
        {"abort button", [](TForm9& w) { w.sBitBtn1->click(); }},
        {"Escape", [](TForm9& w) { w.reject(); }},
        {"close box", [](TForm9& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm9 w(*main);
        // An address nothing listens on: the HTTP attempt runs on its own thread.
        w.Flow().Start({QStringLiteral("http://127.0.0.1:9/Vantok.exe")}, 3);
        ASSERT_TRUE(w.isVisible());
        EXPECT_FALSE(main->isEnabled());
        EXPECT_TRUE(w.Flow().Active());
        c.Close(w);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(main->isEnabled());
        EXPECT_FALSE(w.Flow().Active());
        WaitUntil([] { return false; }, 300);  // a late answer would arrive here
        EXPECT_FALSE(w.Flow().Active());
        EXPECT_TRUE(w.Flow().KeptPath().isEmpty());
    }
}

// The development build offered at start-up, from the loopback web site: the version text,
// the question, the download of the address the link file names, and what a failure says.
TEST(UpdateWindow, DevelopmentBuildOffer) {
    EnsureTestApp();
    THttpFiles site;
    ASSERT_TRUE(site.Start("127.0.0.1"));
    const QByteArray program("dev build bytes");
    site.Serve("/dev/Vantok.exe", {200, program});
    const QString savedHost = WebSiteHost;
    const TVersion savedOwn = OwnVersion;
    const QStringList savedUrls = UpdateUrls;
    const auto savedAsk = UpdateAsk;
    const auto savedOpen = OpenUpdateFolder;
    WebSiteHost = QStringLiteral("127.0.0.1:%1").arg(site.Port());
    OwnVersion = {1, 2, 3, 40};
    // Modal messages are closed as they come.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (DlgWin.IsShowing())
            DlgWin.Form()->close();
    });
    closer.start(20);
    struct Case {
        const char* Name;
        const char* Version;
        std::string Link;
        bool Yes;
        bool Asked, Result;
    } cases[] = {
        {"older", "1.2.3 39", "/dev/Vantok.exe", true, false, false},
        {"declined", "1.2.4 1", "/dev/Vantok.exe", false, true, false},
        {"download fails", "1.2.4 build 1", "/dev/missing.exe", true, true, false},
        {"fetched", "1.2.4 build 1", "/dev/Vantok.exe", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        site.Serve("/dazi/dazi.ver", {200, QByteArray(c.Version)});
        site.Serve("/dazi/dazi.lnk", {200, site.Url(c.Link).toUtf8()});
        int asked = 0;
        UpdateAsk = [&](const QString& q) {
            ++asked;
            EXPECT_EQ(q, DevBuildQuestion(LanguageIndex));
            return c.Yes;
        };
        QStringList opened;
        OpenUpdateFolder = [&](const QString& f) { opened << f; };
        DevBuildInstalling = false;
        const int shown = DlgWin.Shown().size();
        EXPECT_EQ(OfferDevBuild(CurlFetchText(QString(), 0)), c.Result);
        EXPECT_EQ(asked, c.Asked ? 1 : 0);
        EXPECT_EQ(DevBuildInstalling, c.Result);  // the close then writes no settings
        if (c.Result) {
            EXPECT_EQ(UpdateUrls, QStringList{site.Url(c.Link)});
            ASSERT_EQ(opened.size(), 1);
            QFile kept(opened[0] + QStringLiteral("/Vantok.exe"));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), program);
            kept.remove();
            QDir().rmdir(opened[0]);
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
        if (std::string_view(c.Name) == "download fails") {
            ASSERT_GT(DlgWin.Shown().size(), shown);
            EXPECT_EQ(DlgWin.LastText(), DevBuildFailedText(LanguageIndex));
        }
    }
    closer.stop();
    DevBuildInstalling = false;
    WebSiteHost = savedHost;
    OwnVersion = savedOwn;
    UpdateUrls = savedUrls;
    UpdateAsk = savedAsk;
    OpenUpdateFolder = savedOpen;
}

}  // namespace
