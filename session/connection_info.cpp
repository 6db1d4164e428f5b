/*
 * Turns a snapshot of connection facts into display strings and keeps no state between calls.
 * ConnectionTexts fills one TConnectionTexts from top to bottom, choosing the language through
 * Pick, formatting versions with VersionShort and letting NatClassRow write the NAT row. The
 * about-window texts and the release date are worked out apart from it, from their arguments
 * alone.
 */
#include "session/connection_info.h"

#include "app/utils/wire_text.h"

namespace {

// Any Language other than 1 gives Czech. The literals carry accented letters, so they are decoded
// as UTF-8.
QString Pick(int Language, const char* Czech, const char* English) {
    return QString::fromUtf8(Language == 1 ? English : Czech);
}

}  // namespace

QString VersionShort(const TVersion& v) {
    QString s = QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Release);
    // Build 0 counts as no build: 2.5.1 with build 0 gives "2.5.1", with build 7 "2.5.1 b7".
    if (v.Build != 0)
        s += QStringLiteral(" b") + QString::number(v.Build);
    return s;
}

QString AboutVersionText(const TVersion& v, int Language) {
    QString s = (Language == 1 ? QStringLiteral("Ver.: ") : QStringLiteral("Verze: ")) +
                QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Release);
    if (v.Build != 0)
        s += QStringLiteral(" build ") + QString::number(v.Build);
    return s;
}

QString ReleaseDateText(const QDate& d, int DateFormatIndex) {
    const QString day = QString::number(d.day()), month = QString::number(d.month()),
                  year = QString::number(d.year());
    // 9 March 2024 gives "3.9.2024" for 1, "3/9/2024" for 2 and "9.3.2024" for any other index,
    // out-of-range ones included.
    switch (DateFormatIndex) {
    case 1:
        return month + '.' + day + '.' + year;
    case 2:
        return month + '/' + day + '/' + year;
    default:
        return day + '.' + month + '.' + year;
    }
}

TConnectionTexts ConnectionTexts(const TConnectionFacts& f) {
    TConnectionTexts t;
    const int L = f.Language;
    t.Address = f.PublicIP.empty() ? QStringLiteral("---") : FromCp1250(f.PublicIP);
    t.Account = f.SessionState == 2 ? f.LoginName : QString();
    t.Server = f.ServerHost == f.DefaultServerHost
                   ? Pick(L, "Oficiální server", "Official server")
                   : f.ServerHost;
    t.CipherLinesVisible = f.ChannelEncrypted;
    t.Encryption = f.ChannelEncrypted
                       ? QStringLiteral("RSA ") + QString::number(f.RsaKeyBits) +
                             QStringLiteral("bit")
                       : Pick(L, "Ne", "No");
    t.ThisVersion = VersionShort(f.OwnVersion);
    // Outside a connected session in state 2 a dash is shown, whatever NewestVersion holds.
    if (!f.Connected || f.SessionState != 2) {
        t.NewestVersion = QStringLiteral("-");
    } else {
        const TVersion& n = f.NewestVersion;
        // 0.0.0 stands for an unknown version; Build takes no part in the test.
        t.NewestVersion = n.Major == 0 && n.Minor == 0 && n.Release == 0
                              ? Pick(L, "Není k dispozici", "Not available")
                              : VersionShort(n);
    }
    t.NatKnown = NatClassRow(f.NatType, f.PublicIsOwn, f.Connected, L, t.Nat);

    t.Route1 = Pick(L, "Připojeno na alternativní port ", "Connected to alternative port ") +
               QString::number(f.AltServerPort);
    t.Route2 = Pick(L, "Pro překládané hovory se použije alt. port.",
                    "Relayed call connections throught alt. port.");
    // The proxy texts overwrite the alternative-port texts set above, so this block has to come
    // after them.
    if (f.ProxyInUse) {
        t.Route1 = Pick(L, "Připojeno přes proxy ", "Connected through proxy ") + f.ProxyHost +
                   QStringLiteral(":") + QString::number(f.ProxyPort);
        t.Route2 = Pick(L, "Nelze používat videohovory.", "You can not use videocalls.");
    }
    t.Route1Visible =
        (f.Connected && f.ConnectedPort != f.DefaultServerPort) || f.ProxyInUse;
    // Reads Route1Visible, so it must follow it. Without a proxy the second line needs both the
    // first line and RelayViaAltPort; with a proxy both lines show, even while Connected is false.
    t.Route2Visible = (t.Route1Visible && f.RelayViaAltPort) || f.ProxyInUse;
    t.NatLink = Pick(L, "NAT = překlad adres, např. domácí router",
                     "NAT = address translation, e.g. home router");
    return t;
}
