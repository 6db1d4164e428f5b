/*
 * Takes the server's mcNatInfo message apart and turns it into NAT state and label texts.
 * ApplyNatInfo reads the selector, passes a class to ApplyNatClass or an address to
 * ApplyPublicAddress, and stores the relay flag itself. The two helpers share PublicIP: the class
 * handler checks the address stored earlier against the machine's own, while the address handler
 * can switch the class label to "no NAT" when the address comes later. NatClassRow chooses text
 * and colour and writes no globals.
 */
#include "session/nat_info.h"

#include <algorithm>

#include "app/utils/local_interfaces.h"
#include "app/utils/wire_text.h"
#include "session/session_state.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"

std::string PublicIP;
TNatLabels NatLabels;

namespace {

// Each text is a pair indexed by Language, Czech at 0 and English at 1, so Language must pass
// KnownLanguage before it is used as an index.
struct TRowText {
    const char* Label[2];
    QRgb Color;
    const char* Line1[2];
    const char* Line2[2];
};

constexpr QRgb Green = qRgb(0, 128, 0);
constexpr QRgb Teal = qRgb(0, 128, 128);
constexpr QRgb Orange = qRgb(198, 129, 0);
constexpr QRgb Fuchsia = qRgb(255, 0, 255);
constexpr QRgb Red = qRgb(255, 0, 0);
// Blue and Black also steer behaviour: ApplyNatClass raises no alert for a row in either colour,
// so recolouring a row can switch its alert on or off.
constexpr QRgb Blue = qRgb(0, 0, 255);
constexpr QRgb Black = qRgb(0, 0, 0);

// Classes 1 to 5.
constexpr TRowText ClassRows[] = {
    {{"Bezproblémové (typ A)", "Fair (type A)"},
     Green,
     {"Z Vaší strany nic nebrání ve vytvoření", "Your connection is friendly"},
     {"přímých spojení pro hovory a přenosy.", "for direct connections."}},
    {{"Předvídatelné (typ B)", "Predictable (type B)"},
     Teal,
     {"Máte problémový NAT. Úspěšnost přímých", "Troubled NAT. Success of direct"},
     {"spojení závisí na vzdáleném uživateli.", "connections depends on remote user."}},
    {{"Nejisté (typ C)", "Unwarranted (type C)"},
     Orange,
     {"Váš NAT bude komplikovat přímá spojení,", "Your NAT brings complications for"},
     {"většina by však měla být úspěšná.", "most of direct connections."}},
    {{"Problémové (typ D)", "Bad (type D)"},
     Fuchsia,
     {"Velice komplikovaný NAT. Bohužel je jen", "Very troubled NAT. Low probability for"},
     {"malá pravděpodobnost pro přímé spojení.", "sucessful direct connections."}},
    {{"Zcela náhodné (typ E)", "Quite random (type E)"},
     Red,
     {"Nepřekonatelný NAT, přes tento NAT nelze", "Unpassable NAT. With this NAT is not"},
     {"vytvořit přímé spojení s neveřejnou IP.", "possible to create direct connection."}},
};

constexpr const char* NoNatLabel[2] = {"Žádný NAT", "No NAT"};

constexpr TRowText NoNatRow = {
    {NoNatLabel[0], NoNatLabel[1]},
    Blue,
    {"Pokud máte spravně nakonfigurovaný", "If you have well configured firewall,"},
    {"firewall, nic nebrání přímým spojením.", "there is no obstacle for connections."}};

constexpr TRowText UnknownConnectedRow = {
    {"Neznámé", "Unknown"},
    Black,
    {"Testování NAT nebylo úspěšné.", "Testing of NAT was not successful."},
    {"Neznámé chování nebo UDP blokováno.", "Unknown behavior or UDP blocked."}};

constexpr TRowText UnknownOfflineRow = {
    {"Neznámé", "Unknown"},
    Black,
    {"NAT netestován.", "NAT was not tested."},
    {"Není navázáno spojení se serverem.", "Not connected to server."}};

bool KnownLanguage(int Language) {
    return Language == 0 || Language == 1;
}

void Changed() {
    if (NatLabels.Changed)
        NatLabels.Changed();
}

void ApplyNatClass(uint8_t Class, bool Connected, int Language,
                   const std::function<bool(std::string_view)>& IsOwn, TNatInfoResult& Result) {
    NatType = Class;
    // Only class 1 asks IsOwn, and the answer rests on PublicIP as it is now, which an address
    // message may not have filled yet.
    const bool OwnAddress = Class == ncFair && IsOwn && IsOwn(PublicIP);
    TNatClassRow Row;
    if (NatClassRow(Class, OwnAddress, Connected, Language, Row)) {
        NatLabels.sLabel17 = Row.Label;
        NatLabels.sLabel17Color = Row.Color;
        NatLabels.sLabel20 = Row.Line1;
        NatLabels.sLabel21 = Row.Line2;
        Changed();
        const QRgb Color = Row.Color.rgb();
        // Class 3 is orange and alerts; class 0 is black and does not; class 1 is left out whether
        // its row is green or blue.
        if (Class != ncFair && Color != Blue && Color != Black) {
            Result.Alert = true;
            Result.AlertCaption = QString::fromUtf8(Language == 0 ? "Detekován problémový NAT"
                                                                  : "Troubled NAT detected");
            Result.AlertText = Row.Label;
        }
    }
    // Set outside the row test, so class 5 asks for the warning picture even in a language without
    // texts.
    Result.ShowWarning = Class == ncRandom;
}

void ApplyPublicAddress(std::string Address, int Language,
                        const std::function<bool(std::string_view)>& IsOwn) {
    PublicIP = std::move(Address);
    // PublicIP is stored in either case, but the labels change here only while the window is
    // shown.
    if (!NatLabels.Visible)
        return;
    NatLabels.sLabel19 = PublicIP.empty() ? QStringLiteral("---") : FromCp1250(PublicIP);
    // The label is replaced here because the class may have been applied before this address was
    // known. NoNatLabel has two entries, hence the language test before the index.
    if (IsOwn && IsOwn(PublicIP) && KnownLanguage(Language)) {
        NatLabels.sLabel17 = QString::fromUtf8(NoNatLabel[Language]);
        NatLabels.sLabel17Color = QColor(Blue);
    }
    Changed();
}

}  // namespace

bool NatClassRow(uint8_t Class, bool OwnAddress, bool Connected, int Language, TNatClassRow& Out) {
    // Both limits protect the array indexing below, and Out stays untouched on a refusal.
    if (!KnownLanguage(Language) || Class > ncRandom)
        return false;
    // Class 0 has to be taken first, since Class - 1 would index before the table. Class 2 reads
    // ClassRows[1] and class 5 the last entry, ClassRows[4].
    const TRowText* Row = nullptr;
    if (Class == ncUnknown)
        Row = Connected ? &UnknownConnectedRow : &UnknownOfflineRow;
    else if (Class == ncFair && OwnAddress)
        Row = &NoNatRow;
    else
        Row = &ClassRows[Class - 1];
    Out.Label = QString::fromUtf8(Row->Label[Language]);
    Out.Color = QColor(Row->Color);
    Out.Line1 = QString::fromUtf8(Row->Line1[Language]);
    Out.Line2 = QString::fromUtf8(Row->Line2[Language]);
    return true;
}

QString NatWarningHint(int Language) {
    if (Language == 0)
        return QString::fromUtf8(
            "Váš NAT je typu E (tzn. nepřátelské chování k NAT-Traversal),\rnebo máte zcela "
            "blokován UDP protokol. Pravděpodobně nemůžete:\r- přijímat a odesílat soubory\r- "
            "uskutečnovat hovory s přímým spojením\r- používat videohovor\r- používat vzdálenou "
            "plochu");
    if (Language == 1)
        return QStringLiteral(
            "Your NAT is E type (bad behavior for NAT-Traversal)\ror you have UDP protocol "
            "completely blocked. Probably, you cannot:\r- receive and send files\r- make calls "
            "with direct connection\r- use videocalls\r- use remote desktop");
    return QString();
}

TNatInfoResult ApplyNatInfo(std::span<const uint8_t> Payload, bool Connected, int Language,
                            const std::function<bool(std::string_view)>& IsOwn) {
    TNatInfoResult Result;
    TFrameReader R(Payload);
    uint8_t Code = 0, Selector = 0, Value = 0;
    // A payload that is too short or has another code returns with Applied false, before any
    // global is written.
    if (!R.U8(Code) || Code != mcNatInfo || !R.U8(Selector))
        return Result;
    switch (Selector) {
        case niNatClass:
            if (!R.U8(Value))
                return Result;
            ApplyNatClass(Value, Connected, Language, IsOwn, Result);
            break;
        case niPublicAddress: {
            std::string Address;
            R.Field(Address);  // up to 0xFF or the end of the payload
            ApplyPublicAddress(std::move(Address), Language, IsOwn);
            break;
        }
        case niRelayViaAltPort:
            if (!R.U8(Value))
                return Result;
            // Only 1 turns the alternative port on; 0, 2 or any other value turns it off.
            RelayViaAltPort = Value == 1;
            break;
        default:
            return Result;
    }
    Result.Applied = true;
    return Result;
}
