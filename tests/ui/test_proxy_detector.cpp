// Proxy detection: the host:port rule, the scan of a proxy script, the environment's proxy
// texts, the script fetched from a loopback HTTP server, and the options window's
// Autodetect button with its candidate list.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "lang/languages.h"
#include "localserver/http_files.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/proxy_detector.h"

namespace {

TEST(ParseHostPort, TakesALongEnoughHostAndAPortOf1To65535) {
    struct Case {
        const char* Text;
        bool Ok;
        const char* Host;
        int Port;
    };
    const Case cases[] = {
        {"10.20.30.40:3128", true, "10.20.30.40", 3128},
        {"1.2.3.4:80", true, "1.2.3.4", 80},  // colon at position 8
        {"1.2.3.:80", false, "", 0},          // host of six characters
        {"ab:80", false, "", 0},
        {"proxy.example:65535", true, "proxy.example", 65535},
        {"proxy.example:65536", false, "", 0},
        {"proxy.example:0", false, "", 0},
        {"proxy.example:-1", false, "", 0},
        {"proxy.example:", false, "", 0},
        {"proxy.example:80x", false, "", 0},
        {"http=proxy.example:80;https=proxy.example:81", false, "", 0},
        {"no colon at all", false, "", 0},
    };
    for (const Case& c : cases) {
        QString host = QStringLiteral("unchanged");
        uint16_t port = 7;
        EXPECT_EQ(ParseHostPort(QString::fromLatin1(c.Text), host, port), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(host, QString::fromLatin1(c.Host)) << c.Text;
            EXPECT_EQ(port, c.Port) << c.Text;
        }
    }
}

TEST(ScanPacScript, CandidatesFollowTheFirstReturn) {
    struct Case {
        const char* Script;
        QStringList Expected;
    };
    const Case cases[] = {
        {"function FindProxyForURL(u, h) { return \"PROXY 10.1.2.3:8080; DIRECT\"; }",
         {"10.1.2.3:8080"}},
        {"function f(u,h){ return \"PROXY 10.1.2.3:8080; PROXY 10.1.2.3:8080\"; }",
         {"10.1.2.3:8080"}},
        {"function f(u,h){ return \"proxy cache.corp.example:3128\"; }",
         {"CACHE.CORP.EXAMPLE:3128"}},
        {"var p = \"PROXY 10.9.9.9:80\"; function f(u,h){ return \"DIRECT\"; }", {}},
        {"function f(u,h){ return \"PROXY 10.1.2.3:99999; PROXY 10.4.5.6:81\"; }",
         {"10.4.5.6:81"}},
        {"function f(u,h){ return \"DIRECT\"; }", {}},
        {"", {}},
        {"return PROXY", {}},  // ends at the text's end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanPacScript(QString::fromLatin1(c.Script)), c.Expected) << c.Script;
    }
}

TEST(ProxyFromUrlText, ReducesEnvironmentTextsToHostAndPort) {
    struct Case {
        const char* Text;
        const char* Expected;
    };
    const Case cases[] = {
        {"http://proxy.example:8080/", "proxy.example:8080"},
        {"http://user:secret@proxy.example:8080", "proxy.example:8080"},
        {"proxy.example:3129", "proxy.example:3129"},
        {"http://proxy.example", "proxy.example:3128"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProxyFromUrlText(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Expected))
            << c.Text;
    }
}

TEST(ProxyCandidates, ManualProxyFirstThenTheScriptAndNeverLoopback) {
    const auto script = [](const QString&) {
        return QStringLiteral("function f(){ return \"PROXY 10.1.2.3:8080; PROXY 10.20.30.40:3128\"; }");
    };
    EXPECT_EQ(ProxyCandidates({QStringLiteral("10.20.30.40:3128"), QStringLiteral("x")}, script),
              QStringList({"10.20.30.40:3128", "10.1.2.3:8080"}));
    EXPECT_EQ(ProxyCandidates({QStringLiteral("127.0.0.1:8080"), QString()}, script),
              QStringList());
    EXPECT_EQ(ProxyCandidates({QStringLiteral("ab:80"), QString()}, script), QStringList());
}

class PacServer : public ::testing::Test {
protected:
    void SetUp() override {
        Http.Serve("/proxy.pac", {200,
                                  "function FindProxyForURL(url, host) {\n"
                                  "  return \"PROXY 10.1.2.3:8080; PROXY 10.1.2.3:70000; DIRECT\";\n}\n",
                                  "application/x-ns-proxy-autoconfig"});
        Http.Serve("/gone.pac", {404, "function f(){ return \"PROXY 10.6.6.6:80\"; }"});
        Http.Serve("/noproxy.pac", {200, "function f(){ return \"DIRECT\"; }"});
        ASSERT_TRUE(Http.Start("127.0.0.1"));
    }
    THttpFiles Http;
};

TEST_F(PacServer, ScriptFetchedFromLoopbackGivesItsCandidates) {
    EXPECT_EQ(ProxyCandidates({QString(), Http.Url("/proxy.pac")}, FetchPacScript),
              QStringList({"10.1.2.3:8080"}));  // the port out of range is dropped
    EXPECT_EQ(ProxyCandidates({QString(), Http.Url("/noproxy.pac")}, FetchPacScript),
              QStringList());
}

TEST_F(PacServer, OnlyA2xxAnswerOverHttpOrHttpsCounts) {
    EXPECT_TRUE(FetchPacScript(Http.Url("/gone.pac")).isEmpty());
    EXPECT_TRUE(FetchPacScript(Http.Url("/missing.pac")).isEmpty());
    const int before = Http.Requests();
    // Not http or https: refused before any request.
    for (const QString& url : {QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("ftp://127.0.0.1:%1/proxy.pac").arg(Http.Port()),
                               QStringLiteral("gopher://127.0.0.1/"), QStringLiteral("proxy.pac")}) {
        EXPECT_TRUE(FetchPacScript(url).isEmpty()) << url.toStdString();
    }
    EXPECT_EQ(Http.Requests(), before);
    // https against a server that speaks no TLS fails cleanly.
    EXPECT_TRUE(FetchPacScript(QStringLiteral("https://127.0.0.1:%1/proxy.pac").arg(Http.Port()))
                    .isEmpty());
}

TEST_F(PacServer, FetchIgnoresTheEnvironmentProxy) {
    qputenv("http_proxy", "http://127.0.0.1:9/");
    const QString script = FetchPacScript(Http.Url("/proxy.pac"));
    qunsetenv("http_proxy");
    EXPECT_TRUE(script.contains(QStringLiteral("10.1.2.3")));
}

TEST(DesktopProxySources, EnvironmentComesFirst) {
    qputenv("http_proxy", "http://proxy.example:8080/");
    qputenv("auto_proxy", "http://wpad.example/wpad.dat");
    const TProxySources s = DesktopProxySources();
    qunsetenv("http_proxy");
    qunsetenv("auto_proxy");
    EXPECT_EQ(s.ProxyServer, QStringLiteral("proxy.example:8080"));
    EXPECT_EQ(s.AutoConfigUrl, QStringLiteral("http://wpad.example/wpad.dat"));
}

class AutodetectButton : public PacServer {
protected:
    void SetUp() override {
        PacServer::SetUp();
        EnsureTestApp();
        ResetSettingsToDefaults();
        ApplyEnglishTexts();
        Win = std::make_unique<TForm5>();
        Win->Notice = [this](const QString& t) { Notices << t; };
        Win->show();
        Win->sCheckBox4->setChecked(true);
    }
    void TearDown() override { Win.reset(); }
    void RunDetection(TProxySources sources) {
        Win->Detector->Sources = [sources] { return sources; };
        Win->sBitBtn8->click();
        EXPECT_FALSE(Win->sBitBtn8->isEnabled());
        QElapsedTimer t;
        t.start();
        while (!Win->sBitBtn8->isEnabled() && t.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_TRUE(Win->sBitBtn8->isEnabled());
    }
    std::unique_ptr<TForm5> Win;
    QStringList Notices;
};

TEST_F(AutodetectButton, CandidatesFillTheListAndAChoiceFillsTheFields) {
    RunDetection({QStringLiteral("10.20.30.40:3128"), Http.Url("/proxy.pac")});
    ASSERT_EQ(Win->sComboBox8->count(), 2);
    EXPECT_FALSE(Win->sComboBox8->isHidden());
    EXPECT_TRUE(Notices.isEmpty());
    emit Win->sComboBox8->activated(1);
    EXPECT_EQ(Win->Edit9->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Win->Edit10->text(), QStringLiteral("8080"));
    EXPECT_TRUE(ProxyHost.isEmpty());  // only OK takes it
}

TEST_F(AutodetectButton, NothingFoundWarnsAndKeepsTheListHidden) {
    RunDetection({QString(), Http.Url("/noproxy.pac")});
    EXPECT_TRUE(Win->sComboBox8->isHidden());
    ASSERT_EQ(Notices.size(), 1);
    EXPECT_EQ(Notices[0], QStringLiteral("No proxy settings detected in system."));
}

}  // namespace
