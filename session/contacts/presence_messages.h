// Single changes between two full lists: mcPresence (one contact's presence, flags, status text
// and capabilities) and mcContactInfo (details or a new avatar digest). Parsing gives plain
// structs; applying them changes a contact list and says what the windows have to do.
#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "session/contacts/contact_record.h"
#include "session/wire/message_codes.h"

struct TPresenceMessage {
    bool Jabber = false;
    uint8_t SessionId = 0;  // native only
    std::string Login;      // the login, or the Jabber id of a Jabber contact (8-bit)
    bool IdOnly = false;    // native: nothing follows the login
    uint8_t Status = 0;     // as on the wire
    uint8_t Flags = 0;
    QString StatusText;
    bool HasCapabilities = false;  // both the capability and the badge byte are present
    uint8_t Capabilities = 0;
    uint8_t Badge = 0;
};

// False when the message is to be ignored: byte 1 neither 0x00 nor 0xFD, the login or Jabber
// id without terminator, or the status or flags byte missing (a native message then keeps
// IdOnly set and true is returned, so that the id still counts).
bool ParsePresence(std::span<const uint8_t> Payload, TPresenceMessage& Out);

enum class TPresenceAlert { None, CameOnline, WentAway, Left };

// What the windows do after a presence message was applied.
struct TPresenceOutcome {
    int Index = 0;  // the contact in the list; 0: no such contact, the message is ignored
    bool IdOnly = false;
    uint8_t OldStatus = 0;
    uint8_t NewStatus = 0;  // after settling (0, 2 or 3)
    // A native contact whose status byte was 0 left: end the call, desktop, games and
    // transfers with PeerId.
    bool EndSessions = false;
    int PeerId = 0;
    TPresenceAlert Alert = TPresenceAlert::None;
    bool Sound = false;  // the alert comes with the online or offline sound

    bool StatusChanged() const { return OldStatus != NewStatus; }
};

// Finds the contact among entries 1..Count and updates it.
TPresenceOutcome ApplyPresence(std::vector<Tklient>& List, int Count, const TPresenceMessage& M);

// The picture of ImageList2 for a presence alert; -1 for an empty picture.
int PresenceAlertPicture(TPresenceAlert Alert, uint8_t Kind, int IconSet);
// The caption of a presence alert: the alias (as 8-bit text) or the login.
QString PresenceAlertCaption(const Tklient& C);

struct TContactInfoMessage {
    uint8_t SubCode = 0;  // ciDetails or ciAvatarDigest
    std::string Login;
    QString FirstName, Surname, Address, Email;
    TAvatarDigest Digest{};
};

// False when the message is to be ignored: another sub-code or a cut message (the e-mail,
// the last field of ciDetails, may run to the end of the payload).
bool ParseContactInfo(std::span<const uint8_t> Payload, TContactInfoMessage& Out);

// Applies the message to entries 1..Count. The result holds the logins for which
// mcAvatarRequest is to be sent (one per contact whose digest changed).
std::vector<std::string> ApplyContactInfo(std::vector<Tklient>& List, int Count,
                                          const TContactInfoMessage& M);
