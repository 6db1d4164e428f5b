/*
 * Turns presence and contact-info payloads into changes of the contact list. A parser resets its
 * output struct, then reads the fields in wire order and stops at the first one it cannot accept;
 * the matching apply function looks the contact up by login or Jabber id and copies the values in.
 * ApplyPresence also compares the old and the settled status to pick an alert, which
 * PresenceAlertPicture and PresenceAlertCaption turn into something to show. The only state is the
 * caller's list, whose entry 0 is never searched.
 */
#include "session/contacts/presence_messages.h"

#include <algorithm>
#include <array>

#include "app/utils/wire_text.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

constexpr uint8_t PresenceNative = 0x00;
constexpr uint8_t PresenceJabber = 0xFD;

// The highest index that may be read: Count 10 with a list of 5 elements gives 4, and an empty
// list gives -1, so loops starting at 1 do not run.
int Clamp(int Count, const std::vector<Tklient>& List) {
    return std::min(Count, static_cast<int>(List.size()) - 1);
}

int FindPresenceContact(const std::vector<Tklient>& List, int Count, const TPresenceMessage& M) {
    Count = Clamp(Count, List);
    for (int I = 1; I <= Count; ++I) {
        const Tklient& C = List[I];
        // The kind must match as well, so a native login equal to some Jabber id cannot hit the
        // wrong contact.
        if (M.Jabber ? C.Kind == ckJabber && SameTextNoCase(C.Jid, M.Login)
                     : C.Kind == ckNative && SameTextNoCase(C.Login, M.Login)) {
            return I;
        }
    }
    return 0;
}

}  // namespace

bool ParsePresence(std::span<const uint8_t> Payload, TPresenceMessage& Out) {
    Out = TPresenceMessage();
    TFrameReader R(Payload);
    uint8_t Code = 0, Variant = 0;
    if (!R.U8(Code) || Code != mcPresence || !R.U8(Variant)) {
        return false;
    }
    if (Variant != PresenceNative && Variant != PresenceJabber) {
        return false;
    }
    Out.Jabber = Variant == PresenceJabber;
    if (!Out.Jabber && !R.U8(Out.SessionId)) {
        return false;
    }
    if (!R.TerminatedField(Out.Login)) {
        return false;
    }
    if (!R.U8(Out.Status) || !R.U8(Out.Flags)) {
        // Nothing (or only part of the status) after the login: the id alone counts.
        Out.IdOnly = true;
        // A status byte without flags may already sit in Out.Status; ApplyPresence returns on
        // IdOnly before it would use it.
        return !Out.Jabber;
    }
    std::string Text;
    const bool Ended = R.Field(Text) == TFrameReader::TFieldEnd::Terminator;
    Out.StatusText = FromUtf8Field(Text);
    // Both bytes must follow a terminated text; a single trailing byte is ignored and
    // HasCapabilities stays false.
    if (Ended && R.Remaining() >= 2) {
        R.U8(Out.Capabilities);
        R.U8(Out.Badge);
        Out.HasCapabilities = true;
    }
    return true;
}

TPresenceOutcome ApplyPresence(std::vector<Tklient>& List, int Count, const TPresenceMessage& M) {
    TPresenceOutcome O;
    O.Index = FindPresenceContact(List, Count, M);
    if (!O.Index) {
        return O;
    }
    Tklient& C = List[O.Index];
    // A server may announce a departure without the session id; what ends is the one it had.
    const uint8_t KnownId = C.Id;
    if (!M.Jabber) {
        C.Id = M.SessionId;
    }
    O.OldStatus = C.Status;
    if (M.IdOnly) {
        O.IdOnly = true;
        // Old and new status are equal here, so StatusChanged() is false although the id may have
        // changed.
        O.NewStatus = C.Status;
        return O;
    }
    const uint8_t Old = C.Status;
    C.Status = M.Status;
    // For Jabber only the low three bits come from the message and the upper five are kept: 0x2A
    // with an incoming 0x05 becomes 0x28 | 0x05 = 0x2D.
    C.Flags = M.Jabber ? static_cast<uint8_t>((C.Flags & 0xF8) | (M.Flags & 0x07)) : M.Flags;

    // This tests the raw status byte, before unknown values settle to offline below; such a value
    // can raise the Left alert but not EndSessions.
    if (!M.Jabber && M.Status == psOffline && Old != psOffline) {
        O.EndSessions = true;
        // C.Id already holds the id from the message. If the contact had 7 and the message brings
        // 0, PeerId is 7.
        O.PeerId = C.Id != 0 ? C.Id : KnownId;
    }

    C.StatusText = M.StatusText;
    if (M.HasCapabilities && C.Status != psOffline) {
        C.SetCapabilities(M.Capabilities);
        C.Badge = M.Badge & 0x01;
    } else {
        // Without a usable capability byte everything counts as allowed, so values from an earlier
        // message do not linger.
        C.CanChat = C.CanFiles = C.CanVoice = C.CanVideo = C.CanDesktop = C.CanGames = true;
        C.Badge = false;
    }

    // Unknown values must settle before the id is cleared and the alert chosen, since both rely on
    // the final status.
    if (C.Status != psOffline && C.Status != psPresent && C.Status != psAway) {
        C.Status = psOffline;
    }
    if (C.Status == psOffline) {
        C.Id = 0;
        C.Badge = false;  // an unknown status byte may have carried a badge
        if (!(C.Kind == ckJabber && (C.Flags & cfAgent))) {
            C.StatusText.clear();
        }
    }

    const uint8_t New = C.Status;
    O.NewStatus = New;
    if ((New == psPresent && Old != psPresent) || (Old == psOffline && New == psAway)) {
        O.Alert = TPresenceAlert::CameOnline;
        // Going from away to present raises CameOnline silently; coming from offline, to present
        // or to away, has the sound.
        O.Sound = Old != psAway;
    } else if (New == psAway && Old != psAway && Old != psOffline) {
        O.Alert = TPresenceAlert::WentAway;
    } else if (New == psOffline && Old != psOffline) {
        O.Alert = TPresenceAlert::Left;
        O.Sound = true;
    }
    return O;
}

int PresenceAlertPicture(TPresenceAlert Alert, uint8_t Kind, int IconSet) {
    // Rows: came online, went away, left; columns: icon sets 0..5.
    static constexpr std::array<std::array<int, 6>, 3> Jabber = {{
        {5, 10, 13, 16, 20, 22},
        {7, 12, 15, 18, 20, 22},
        {6, 11, 14, 17, 21, 23},
    }};
    static constexpr std::array<int, 3> Native = {0, 3, 1};
    int Row = 0;
    switch (Alert) {
        case TPresenceAlert::None:
            return -1;
        case TPresenceAlert::CameOnline:
            Row = 0;
            break;
        case TPresenceAlert::WentAway:
            Row = 1;
            break;
        case TPresenceAlert::Left:
            Row = 2;
            break;
    }
    // Native pictures do not depend on IconSet: Left gives 1, while a Jabber contact leaving with
    // icon set 2 gives 14.
    if (Kind != ckJabber) {
        return Native[Row];
    }
    return IconSet >= 0 && IconSet <= 5 ? Jabber[Row][IconSet] : -1;
}

QString PresenceAlertCaption(const Tklient& C) {
    return FromCp1250(ContactName8(C));
}

bool ParseContactInfo(std::span<const uint8_t> Payload, TContactInfoMessage& Out) {
    Out = TContactInfoMessage();
    TFrameReader R(Payload);
    uint8_t Code = 0;
    if (!R.U8(Code) || Code != mcContactInfo || !R.U8(Out.SubCode)) {
        return false;
    }
    if (!R.TerminatedField(Out.Login)) {
        return false;
    }
    if (Out.SubCode == ciAvatarDigest) {
        return R.Bytes(Out.Digest.data(), Out.Digest.size());
    }
    if (Out.SubCode != ciDetails) {
        return false;
    }
    std::string First, Surname, Address, Email;
    if (!R.TerminatedField(First) || !R.TerminatedField(Surname) || !R.TerminatedField(Address)) {
        return false;
    }
    R.Field(Email);
    Out.FirstName = FromUtf8Field(First);
    Out.Surname = FromUtf8Field(Surname);
    Out.Address = FromUtf8Field(Address);
    // The e-mail is decoded as CP1250, unlike the three UTF-8 fields before it.
    Out.Email = FromCp1250(Email);
    return true;
}

std::vector<std::string> ApplyContactInfo(std::vector<Tklient>& List, int Count,
                                          const TContactInfoMessage& M) {
    std::vector<std::string> Requests;
    Count = Clamp(Count, List);
    for (int I = 1; I <= Count; ++I) {
        Tklient& C = List[I];
        if (C.Kind != ckNative || !SameTextAscii(C.Login, M.Login)) {
            continue;
        }
        if (M.SubCode == ciDetails) {
            C.FirstName = M.FirstName;
            C.Surname = M.Surname;
            C.Address = M.Address;
            C.Email = M.Email;
            break;  // the first such contact only
        }
        // There is no break here, so each native contact with this login is updated. Storing the
        // digest at once means that the same message repeated asks for nothing more.
        if (M.SubCode == ciAvatarDigest && C.AvatarHash != M.Digest) {
            C.AvatarHash = M.Digest;
            Requests.push_back(M.Login);
        }
    }
    return Requests;
}
