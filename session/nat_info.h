// mcNatInfo: the NAT class and the public address that the server found for the user, and
// whether relayed calls use the alternative port. The message is read and applied as plain
// code; HandleNatInfo (ui/main/nat_info.cpp) adds the main window's warning picture and the
// desktop alert.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// mcNatInfo byte 1.
constexpr uint8_t niNatClass = 1;
constexpr uint8_t niPublicAddress = 2;
constexpr uint8_t niRelayViaAltPort = 90;

// NatType
constexpr uint8_t ncUnknown = 0;
constexpr uint8_t ncFair = 1;
constexpr uint8_t ncPredictable = 2;
constexpr uint8_t ncUnwarranted = 3;
constexpr uint8_t ncBad = 4;
constexpr uint8_t ncRandom = 5;

// The user's public address as the server sees it (dotted text); emptied by the disconnect
// clean-up.
extern std::string PublicIP;

// The NAT labels of the connection information window: the class label sLabel17 with its
// font colour, the explanation lines sLabel20 and sLabel21 and the address label sLabel19.
// mcNatInfo writes them whether the window is shown or not; the window sets Visible while it
// is shown and repaints from them when Changed runs.
struct TNatLabels {
    QString sLabel17;
    QColor sLabel17Color = QColor(0, 0, 0);
    QString sLabel20, sLabel21;
    QString sLabel19;
    bool Visible = false;
    std::function<void()> Changed;
};
extern TNatLabels NatLabels;

// What the class label and the explanation lines say of a class.
struct TNatClassRow {
    QString Label;
    QColor Color;
    QString Line1, Line2;
};
// The row of Class in Language (0 Czech, 1 English). OwnAddress turns class 1 into "no NAT";
// Connected picks the row of class 0. False for a class above 5 and for any other language.
bool NatClassRow(uint8_t Class, bool OwnAddress, bool Connected, int Language, TNatClassRow& Out);

// The hint of the main window's NAT warning picture, shown for class 5.
QString NatWarningHint(int Language);

struct TNatInfoResult {
    bool Applied = false;      // a known selector with its bytes
    bool ShowWarning = false;  // class 5: the warning picture shows
    bool Alert = false;        // a NAT that hinders direct connections
    QString AlertCaption, AlertText;
};

// Applies one mcNatInfo payload (byte 0 is the code) to NatType, PublicIP, RelayViaAltPort and
// NatLabels. Connected: the session connection is up; IsOwn tells whether an address is one of
// the machine's own.
TNatInfoResult ApplyNatInfo(std::span<const uint8_t> Payload, bool Connected, int Language,
                            const std::function<bool(std::string_view)>& IsOwn);
