/*
 * Pins down how ParseServerCommandLine turns arguments into LocalServerOptions: defaults, a full
 * set of values, help, refused input and the Jabber switches. The tests go through one helper and
 * read back the result code, the filled options and the message text. Accepted values are checked
 * in the options, refused ones by the Error code and a non-empty message.
 */
#include <gtest/gtest.h>

#include "localserver/server_options.h"

namespace {

// Puts a program name in front, since the parser gets a whole argument list that starts with it.
// args is taken by value, so a caller's list, such as a const row of refused input, stays
// unchanged.
TCommandLineResult Parse(QStringList args, LocalServerOptions& o, std::string& text) {
    args.prepend("vantok-localserver");
    return ParseServerCommandLine(args, o, text);
}

}  // namespace

TEST(ServerOptions, Defaults) {
    LocalServerOptions o;
    std::string text;
    ASSERT_EQ(Parse({}, o, text), TCommandLineResult::Run) << text;
    EXPECT_EQ(o.ListenAddress, "127.0.0.1");
    EXPECT_EQ(o.Port, 38963);
    EXPECT_EQ(o.AltPort, -1);
    EXPECT_TRUE(o.DataDir.empty());  // the server fills in the XDG folder
    EXPECT_EQ(o.KeyBits, 2048);
    EXPECT_EQ(o.Ready.VoiceQuality, 3);
    EXPECT_TRUE(o.Ready.DownloadUrls.empty());
    EXPECT_TRUE(o.Ready.RelayAddress.empty());
}

TEST(ServerOptions, AllOptions) {
    LocalServerOptions o;
    std::string text;
    ASSERT_EQ(Parse({"--listen",         "127.0.0.9",
                     "--port",           "4000",
                     "--alt-port",       "443",
                     "--data",           "/tmp/x",
                     "--key-bits",       "1024",
                     "--newest-version", "2.5.7.1234",
                     "--download-url",   "http://a/1",
                     "--download-url",   "http://b/2",
                     "--relay",          "relay.example:80",
                     "--voice-quality",  "5"},
                    o, text),
              TCommandLineResult::Run)
        << text;
    EXPECT_EQ(o.ListenAddress, "127.0.0.9");
    EXPECT_EQ(o.Port, 4000);
    EXPECT_EQ(o.AltPort, 443);
    EXPECT_EQ(o.DataDir, "/tmp/x");
    EXPECT_EQ(o.KeyBits, 1024);
    EXPECT_EQ(o.Ready.NewestMajor, 2);
    EXPECT_EQ(o.Ready.NewestMinor, 5);
    EXPECT_EQ(o.Ready.NewestRelease, 7);
    EXPECT_EQ(o.Ready.NewestBuild, 1234);
    // A repeated --download-url adds to the list in the order given instead of replacing the
    // earlier value.
    EXPECT_EQ(o.Ready.DownloadUrls, (std::vector<std::string>{"http://a/1", "http://b/2"}));
    EXPECT_EQ(o.Ready.RelayAddress, "relay.example:80");
    EXPECT_EQ(o.Ready.VoiceQuality, 5);
}

TEST(ServerOptions, HelpAndErrors) {
    LocalServerOptions o;
    std::string text;
    EXPECT_EQ(Parse({"--help"}, o, text), TCommandLineResult::Help);
    EXPECT_NE(text.find("--alt-port"), std::string::npos);
    // Several rows sit just past a limit: 70000 is above the highest port, 65535, 256 does not fit
    // the one byte of a version part, and 0 and 6 lie on either side of the accepted voice
    // qualities. A version needs all four parts, and an XMPP server given as host:port needs both
    // a host and a non-zero numeric port.
    const QStringList bad[] = {
        {"--port", "70000"},
        {"--port", "x"},
        {"--key-bits", "1004"},
        {"--key-bits", "256"},
        {"--newest-version", "1.2.3"},
        {"--newest-version", "256.0.0.0"},
        {"--voice-quality", "0"},
        {"--voice-quality", "6"},
        {"--download-url", ""},
        {"--bogus"},
        {"stray"},
        {"--relay", QString::fromUtf8("\u4e2d")},
        {"--xmpp-server", ":5222"},
        {"--xmpp-server", "xmpp.example:0"},
        {"--xmpp-server", "xmpp.example:x"},
    };
    for (const QStringList& args : bad) {
        LocalServerOptions x;
        EXPECT_EQ(Parse(args, x, text), TCommandLineResult::Error) << args.join(' ').toStdString();
        EXPECT_FALSE(text.empty());
    }
}

TEST(ServerOptions, JabberTransport) {
    // XmppPort stays 0 when the argument has no port, while "xmpp.example:5299" is split at the
    // colon into host and 5299.
    struct Case {
        QStringList Args;
        bool Enabled;
        const char* Host;
        int Port;
    } cases[] = {
        {{}, true, "", 0},
        {{"--no-jabber"}, false, "", 0},
        {{"--xmpp-server", "127.0.0.5"}, true, "127.0.0.5", 0},
        {{"--xmpp-server", "xmpp.example:5299"}, true, "xmpp.example", 5299},
    };
    for (const Case& c : cases) {
        LocalServerOptions o;
        std::string text;
        ASSERT_EQ(Parse(c.Args, o, text), TCommandLineResult::Run) << text;
        EXPECT_EQ(o.Jabber.Enabled, c.Enabled);
        EXPECT_EQ(o.Jabber.XmppHost, c.Host);
        EXPECT_EQ(o.Jabber.XmppPort, c.Port);
    }
}
