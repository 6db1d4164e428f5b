/*
 * Turns the server's command line into LocalServerOptions. ParseServerCommandLine declares the
 * options, lets Qt split the arguments, answers help, and then checks and stores one value after
 * another, stopping at the first bad one. ParseNumber, ParseVersion and To8Bit do the conversions
 * and report failure by returning false. Defaults are given as text and pass the same checks as
 * typed values. The caller gets Run, Help or Error, with text filled for the last two.
 */
#include "localserver/server_options.h"

#include <QCommandLineParser>
#include <QStringEncoder>

namespace {

// Both limits are included, and out changes only on success: with hi 65535, "70000" returns false
// and leaves the old value. Empty text and trailing letters fail in toInt.
bool ParseNumber(const QString& s, int lo, int hi, int& out) {
    bool ok = false;
    int v = s.toInt(&ok, 10);
    if (!ok || v < lo || v > hi) {
        return false;
    }
    out = v;
    return true;
}

// "major.minor.release.build": three bytes and a 16-bit build.
bool ParseVersion(const QString& s, TChannelReadyInfo& r) {
    const QStringList parts = s.split('.');
    // split keeps empty parts, so "1..2.3" has four parts and fails later on the empty one, while
    // "1.2.3" fails here.
    if (parts.size() != 4) {
        return false;
    }
    int v[4];
    for (int i = 0; i < 4; ++i) {
        if (!ParseNumber(parts[i], 0, i < 3 ? 255 : 65535, v[i])) {
            return false;
        }
    }
    // Written only when all four parts are good, so a failure leaves r as it was.
    r.NewestMajor = static_cast<uint8_t>(v[0]);
    r.NewestMinor = static_cast<uint8_t>(v[1]);
    r.NewestRelease = static_cast<uint8_t>(v[2]);
    r.NewestBuild = static_cast<uint16_t>(v[3]);
    return true;
}

// 8-bit wire text; false when a character has no code page 1250 form.
bool To8Bit(const QString& s, std::string& out) {
    QStringEncoder enc("windows-1250");
    QByteArray b = enc.encode(s);
    // The encoder notes the error while it encodes, so it is asked afterwards; out is not touched
    // on failure.
    if (enc.hasError()) {
        return false;
    }
    out = b.toStdString();
    return true;
}

}  // namespace

// args must begin with the program name, as Qt's parser skips the first entry. opt is filled along
// the way, so after Error it may be half set and should be used only after Run.
TCommandLineResult ParseServerCommandLine(const QStringList& args, LocalServerOptions& opt,
                                          std::string& text) {
    QCommandLineParser p;
    p.setApplicationDescription("Local Vantok server for development and tests.");
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption listen("listen", "Address to listen on (default 127.0.0.1).", "ADDR",
                                    "127.0.0.1");
    const QCommandLineOption port("port", "Server port (default 38963).", "N", "38963");
    // Options without a default need isSet below, so that an absent one can be told from a given
    // one.
    const QCommandLineOption alt("alt-port",
                                 "Alternative port; connections there start with the tunnel "
                                 "tag (default: none).",
                                 "N");
    const QCommandLineOption data("data", "Data folder (default: XDG data/vantok-localserver).",
                                  "DIR");
    const QCommandLineOption bits("key-bits", "RSA key size in bits (default 2048).", "N", "2048");
    const QCommandLineOption newest("newest-version",
                                    "Newest client version announced (default 0.0.0.0).", "A.B.C.D",
                                    "0.0.0.0");
    const QCommandLineOption url("download-url",
                                 "Download address of the newest client "
                                 "(repeatable).",
                                 "URL");
    const QCommandLineOption relay("relay", "HTTP relay address announced (default none).", "ADDR");
    const QCommandLineOption voice("voice-quality", "Voice quality 1..5 (default 3).", "Q", "3");
    const QCommandLineOption terms("terms",
                                   "Server terms file: registrations show these terms and a "
                                   "code picture first (format: see localserver/terms.h).",
                                   "FILE");
    const QCommandLineOption codeFile("terms-code-file",
                                      "Test facility: write each issued registration code to "
                                      "FILE (never use on a real server).",
                                      "FILE");
    const QCommandLineOption updateFile("update-file",
                                        "File the clients download through the session as "
                                        "the update (at most 64 MiB).",
                                        "FILE");
    const QCommandLineOption maxUsers("max-users", "Signed-in users at once, 1..255 (default 255).",
                                      "N", "255");
    const QCommandLineOption protocol("protocol",
                                      "Protocol version required of clients (default 0.15).",
                                      "MAJOR.MINOR", "0.15");
    const QCommandLineOption minClient("min-client-version",
                                       "Oldest client version accepted (default 0.0.0.0).",
                                       "A.B.C.D", "0.0.0.0");
    const QCommandLineOption rounds("hash-rounds",
                                    "PBKDF2 rounds for new password records (default 100000).",
                                    "N", "100000");
    // The default 1 counts even when the option is absent: it is the class that is told with
    // --no-udp.
    const QCommandLineOption nat("nat-class",
                                 "NAT class told to each signed-in client at sign-in, 0..5, or "
                                 "\"silent\" for none (default: the class the UDP NAT test "
                                 "observes; 1 with --no-udp).",
                                 "N", "1");
    const QCommandLineOption noUdp("no-udp",
                                   "No UDP services (rendezvous on UDP 38963, NAT test on 38963, "
                                   "38960 and the third port).");
    const QCommandLineOption mode("rendezvous-mode",
                                  "Mode byte of the rendezvous answers, 0..255 (default 0: punch "
                                  "at once; 1 wait, 3 gate openers of rising TTL).",
                                  "N", "0");
    const QCommandLineOption third("udp-third-port",
                                   "Third UDP port of the NAT test (default 38967).", "N", "38967");
    const QCommandLineOption voiceRelay("voice-relay-port",
                                        "TCP voice relay port (default 38962; 0 none).", "N",
                                        "38962");
    const QCommandLineOption httpRelay("http-relay-port",
                                       "HTTP relay of file transfers on this port (0: a free "
                                       "port); its URL is announced unless --relay is given.",
                                       "N");
    const QCommandLineOption xmpp("xmpp-server",
                                  "XMPP server of the Jabber transport (default: the domain of "
                                  "each Jabber id).",
                                  "HOST[:PORT]");
    const QCommandLineOption noJabber("no-jabber", "Jabber transport switched off.");
    const QCommandLineOption jabberKey("jabber-key",
                                       "File of the key that seals the kept Jabber passwords "
                                       "(default: jabber.key in the data folder, made at the "
                                       "first start).",
                                       "FILE");
    // An option missing from this list would be refused as unknown when someone gives it.
    p.addOptions({help, listen, port, alt, data, bits, newest, url, relay, voice, terms, codeFile,
                  maxUsers, protocol, minClient, rounds, nat, noUdp, mode, third, voiceRelay,
                  httpRelay, xmpp, noJabber, jabberKey, updateFile});
    // parse only reports a failure, whereas process would print it and end the program; here that
    // is left to the caller.
    if (!p.parse(args)) {
        text = p.errorText().toStdString();
        return TCommandLineResult::Error;
    }
    // Help is answered before any value is checked, so "--help --port x" still shows it. An
    // unknown option has already failed in parse.
    if (p.isSet(help)) {
        text = p.helpText().toStdString() +
               "\nOperator commands on standard input:\n"
               "  list                          the signed-in users: session id and login\n"
               "  kick <sessionid|all> <reason> reason: elsewhere, auth, protocol or 0..255\n"
               "  avatar <login> <jpeg-file>    sets the account's avatar and tells the\n"
               "                                signed-in users who hold the account\n"
               "The session id is the one a user got at sign-in (1..255); connections that have\n"
               "not signed in yet have no session id and are reached only by \"kick all\".\n";
        return TCommandLineResult::Help;
    }
    // Catches values given to switches that take none: in "--no-udp 5" the 5 ends up here.
    if (!p.positionalArguments().isEmpty()) {
        text = "unexpected argument: " + p.positionalArguments().first().toStdString();
        return TCommandLineResult::Error;
    }
    auto error = [&](const std::string& s) {
        text = s;
        return TCommandLineResult::Error;
    };
    int v = 0;
    opt.ListenAddress = p.value(listen).toStdString();
    if (!ParseNumber(p.value(port), 0, 65535, v)) {
        return error("--port must be 0..65535");
    }
    opt.Port = static_cast<uint16_t>(v);
    // -1 means no alternative port, because 0 is an accepted value.
    opt.AltPort = -1;
    if (p.isSet(alt)) {
        if (!ParseNumber(p.value(alt), 0, 65535, v)) {
            return error("--alt-port must be 0..65535");
        }
        opt.AltPort = v;
    }
    opt.DataDir = p.isSet(data) ? p.value(data).toStdString() : std::string();
    // LoadOrCreateServerKey announces the modulus in whole bytes and refuses other sizes, so 2052,
    // which leaves 4 over a multiple of 8, is stopped here already. The upper limit also fits the
    // 16-bit Bits field.
    if (!ParseNumber(p.value(bits), 512, 8192, v) || v % 8 != 0) {
        return error("--key-bits must be a multiple of 8 from 512 to 8192");
    }
    opt.KeyBits = v;
    if (!ParseVersion(p.value(newest), opt.Ready)) {
        return error("--newest-version must be A.B.C.D (A, B, C 0..255, D 0..65535)");
    }
    // Cleared first, so that an opt used before does not keep its old addresses.
    opt.Ready.DownloadUrls.clear();
    for (const QString& u : p.values(url)) {
        std::string s;
        // BuildChannelReady ends each URL with 0xFF and the list with 0x00, so either byte inside
        // a URL would cut it short. 0xFF can come from ordinary text: code page 1250 has the dot
        // above sign there. To8Bit has to run before the searches, as it fills s.
        if (u.isEmpty() || !To8Bit(u, s) || s.find('\xFF') != std::string::npos ||
            s.find('\0') != std::string::npos) {
            return error("--download-url must be non-empty 8-bit text");
        }
        opt.Ready.DownloadUrls.push_back(s);
    }
    opt.Ready.RelayAddress.clear();
    // The address is a single field ended by 0xFF, so only that byte is refused. The conversion
    // fills RelayAddress and the search then reads it, which relies on the left side of the ||
    // running first.
    if (p.isSet(relay) && (!To8Bit(p.value(relay), opt.Ready.RelayAddress) ||
                           opt.Ready.RelayAddress.find('\xFF') != std::string::npos)) {
        return error("--relay must be 8-bit text");
    }
    if (!ParseNumber(p.value(voice), 1, 5, v)) {
        return error("--voice-quality must be 1..5");
    }
    opt.Ready.VoiceQuality = static_cast<uint8_t>(v);

    // The limit comes from the session ids: one byte each, with 0 kept for sessions that are not
    // signed in.
    if (!ParseNumber(p.value(maxUsers), 1, MaxSessionId, v)) {
        return error("--max-users must be 1..255");
    }
    opt.SignIn.MaxUsers = v;
    // Two whole numbers, not a decimal fraction: "0.15" is major 0 and minor 15, and "0.2" is
    // minor 2, not 20.
    const QStringList proto = p.value(protocol).split('.');
    int major = 0, minor = 0;
    if (proto.size() != 2 || !ParseNumber(proto[0], 0, 255, major) ||
        !ParseNumber(proto[1], 0, 255, minor)) {
        return error("--protocol must be MAJOR.MINOR (each 0..255)");
    }
    opt.SignIn.ProtocolMajor = static_cast<uint8_t>(major);
    opt.SignIn.ProtocolMinor = static_cast<uint8_t>(minor);
    // Only a holder for the four parts, so that ParseVersion can be used again; its other fields
    // are not read.
    TChannelReadyInfo minVersion;
    if (!ParseVersion(p.value(minClient), minVersion)) {
        return error("--min-client-version must be A.B.C.D (A, B, C 0..255, D 0..65535)");
    }
    opt.SignIn.MinClientVersion = {minVersion.NewestMajor, minVersion.NewestMinor,
                                   minVersion.NewestRelease, minVersion.NewestBuild};
    if (!ParseNumber(p.value(rounds), 1, 10000000, v)) {
        return error("--hash-rounds must be 1..10000000");
    }
    opt.HashRounds = v;
    // Without the option HttpRelayPort keeps the value opt came with, and 0 stays free to mean any
    // free port.
    if (p.isSet(httpRelay)) {
        if (!ParseNumber(p.value(httpRelay), 0, 65535, v)) {
            return error("--http-relay-port must be 0..65535");
        }
        opt.HttpRelayPort = v;
    }
    opt.Udp = !p.isSet(noUdp);
    // The start value for the cases below. With no option the report is Observed; --no-udp alone
    // gives Forced with class 1; "--nat-class 3" gives Forced with class 3, with or without UDP;
    // "silent" gives Silent in both cases.
    opt.NatReport = opt.Udp ? TNatReport::Observed : TNatReport::Forced;
    // Tested before the number check, which would refuse the word. NatClass is left as it was.
    if (p.isSet(nat) && p.value(nat) == "silent") {
        opt.NatReport = TNatReport::Silent;
    } else {
        if (!ParseNumber(p.value(nat), 0, 5, v)) {
            return error("--nat-class must be 0..5 or silent");
        }
        opt.NatClass = static_cast<uint8_t>(v);
        // The class is stored in any case, but only one that was typed replaces the observed one.
        if (p.isSet(nat)) {
            opt.NatReport = TNatReport::Forced;
        }
    }
    if (!ParseNumber(p.value(mode), 0, 255, v)) {
        return error("--rendezvous-mode must be 0..255");
    }
    opt.UdpConfig.Mode = static_cast<uint8_t>(v);
    // The NAT test already uses 38963 and 38960, and its third port has to differ from both. 0 is
    // refused here, unlike for the other ports.
    if (!ParseNumber(p.value(third), 1, 65535, v) || v == 38963 || v == 38960) {
        return error("--udp-third-port must be 1..65535 and not 38963 or 38960");
    }
    opt.UdpConfig.ThirdPort = static_cast<uint16_t>(v);
    if (!ParseNumber(p.value(voiceRelay), 0, 65535, v)) {
        return error("--voice-relay-port must be 0..65535");
    }
    // 0 switches the voice relay off, so it cannot ask for a free port as it does with
    // --http-relay-port.
    opt.VoiceRelay = v != 0;
    opt.VoiceRelayPort = static_cast<uint16_t>(v);
    opt.SignIn.TermsOn = false;
    if (p.isSet(terms)) {
        std::string why;
        if (!LoadServerTerms(p.value(terms).toStdString(), opt.SignIn.Terms, &why)) {
            return error("--terms: " + why);
        }
        // Set only after the file has loaded, so TermsOn is never true with terms that failed to
        // load.
        opt.SignIn.TermsOn = true;
    }
    opt.TermsCodeFile = p.isSet(codeFile) ? p.value(codeFile).toStdString() : std::string();
    opt.Jabber.Enabled = !p.isSet(noJabber);
    opt.Jabber.KeyFile = p.value(jabberKey).toStdString();
    opt.Jabber.XmppHost.clear();
    // 0 means that no port was given; a typed port is at least 1.
    opt.Jabber.XmppPort = 0;
    if (p.isSet(xmpp)) {
        QString host = p.value(xmpp);
        // The last colon splits host and port: "chat:5223" gives host "chat" and port 5223.
        // "chat:" fails on the empty port, and ":5223" passes the port check but is refused below
        // for its empty host.
        const qsizetype colon = host.lastIndexOf(u':');
        if (colon >= 0) {
            if (!ParseNumber(host.mid(colon + 1), 1, 65535, v)) {
                return error("--xmpp-server port must be 1..65535");
            }
            opt.Jabber.XmppPort = v;
            // Cut only after the port has been read, since the port is taken from the same string.
            host.truncate(colon);
        }
        if (host.isEmpty()) {
            return error("--xmpp-server needs a host");
        }
        opt.Jabber.XmppHost = host.toStdString();
    }
    // Only the path is kept; the file is not opened here, so a wrong path is not noticed at this
    // point.
    opt.UpdateFile = p.isSet(updateFile) ? p.value(updateFile).toStdString() : std::string();
    return TCommandLineResult::Run;
}
