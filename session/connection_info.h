// What the connection information and about windows show, worked out from the session's
// state without widgets: the windows only copy these texts into their labels.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <string>

#include "session/nat_info.h"
#include "session/signin_messages.h"

// The state the connection information window reads at the moment it is shown.
struct TConnectionFacts {
    int Language = 0;              // 0 Czech, 1 English
    bool Connected = false;        // the TCP client is connected
    uint8_t SessionState = 0;
    std::string PublicIP;
    bool PublicIsOwn = false;      // PublicIP is one of the machine's own addresses
    uint8_t NatType = 0;
    QString LoginName;
    QString ServerHost, DefaultServerHost;
    bool ChannelEncrypted = false;
    uint16_t RsaKeyBits = 0;
    TVersion OwnVersion, NewestVersion;
    uint16_t ConnectedPort = 0;    // the server port of the connection
    uint16_t DefaultServerPort = 0;
    uint16_t AltServerPort = 0;
    bool ProxyInUse = false;
    QString ProxyHost;
    uint16_t ProxyPort = 0;
    bool RelayViaAltPort = false;
};

struct TConnectionTexts {
    QString Address;                 // sLabel19
    QString Account;                 // infol1
    QString Server;                  // infol2
    QString Encryption;              // infol3
    bool CipherLinesVisible = false; // infol32 "TwoFish 256bit", infol33 "ARCfour 2048bit"
    QString ThisVersion;             // sLabel13
    QString NewestVersion;           // sLabel14
    bool NatKnown = false;           // false: the NAT labels stay as they are
    TNatClassRow Nat;                // sLabel17 with its colour, sLabel20, sLabel21
    QString Route1, Route2;          // sLabel3, sLabel4
    bool Route1Visible = false, Route2Visible = false;
    QString NatLink;                 // sWebLabel1
};

TConnectionTexts ConnectionTexts(const TConnectionFacts& f);

// "1.2.3", with " b4" for build 4 (the connection information's form).
QString VersionShort(const TVersion& v);
// "Verze: 1.2.3 build 4" / "Ver.: 1.2.3" (the about window's form).
QString AboutVersionText(const TVersion& v, int Language);
// The release date by DateFormatIndex: 0 d.m.yyyy, 1 m.d.yyyy, 2 m/d/yyyy, without leading
// zeros.
QString ReleaseDateText(const QDate& d, int DateFormatIndex);
