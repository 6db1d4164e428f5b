// Builders of contact-list and presence payloads for the contact tests.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "session/contacts/contact_record.h"

namespace contact_test {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& B, const std::string& S) {
    B.insert(B.end(), S.begin(), S.end());
}

// Head bytes, a text, then tail bytes.
inline Bytes FrameOf(std::initializer_list<uint8_t> Head, const std::string& Text = {},
                     std::initializer_list<uint8_t> Tail = {}) {
    Bytes B(Head);
    Put(B, Text);
    B.insert(B.end(), Tail.begin(), Tail.end());
    return B;
}

// One entry of a full list. Field11 is raw, with its terminators: "Jan\xFF" (first name) or
// std::string("Alias\0Group\0Jan\xFF", n) (alias and group).
struct TEntry {
    std::string Login = "pepa";
    uint8_t Caps = 0x3F;
    uint8_t Badge = 0;
    std::string Skipped;  // the L bytes of the extended form
    uint8_t Id = 7;
    uint8_t Kind = ckNative;
    std::string Jid;
    uint8_t Status = psPresent;
    uint8_t Flags = 0;
    std::string StatusText;
    std::string Field11 = "Josef\xFF";
    std::string Surname = "Novak";
    std::string Address = "Praha";
    std::string Email = "pepa@example.org";
    TAvatarDigest Digest{};
};

inline Bytes EntryBytes(const TEntry& E, bool Extended) {
    Bytes B;
    Put(B, E.Login);
    B.push_back(0xFF);
    if (Extended) {
        B.push_back(E.Caps);
        B.push_back(E.Badge);
        B.push_back(static_cast<uint8_t>(E.Skipped.size()));
        Put(B, E.Skipped);
    }
    B.push_back(E.Id);
    B.push_back(E.Kind);
    if (E.Kind == ckJabber) {
        Put(B, E.Jid);
        B.push_back(0xFF);
    }
    B.push_back(E.Status);
    B.push_back(E.Flags);
    Put(B, E.StatusText);
    B.push_back(0xFF);
    Put(B, E.Field11);
    for (const std::string* S : {&E.Surname, &E.Address, &E.Email}) {
        Put(B, *S);
        B.push_back(0xFF);
    }
    B.insert(B.end(), E.Digest.begin(), E.Digest.end());
    return B;
}

// A whole mcContactList (0x04) or mcContactListEx (0x78) payload.
inline Bytes ListFrame(const std::vector<TEntry>& Entries, bool Extended) {
    Bytes B{static_cast<uint8_t>(Extended ? 0x78 : 0x04)};
    if (Extended) {
        B.insert(B.end(), {1, 2, 3, 4});
    }
    for (const TEntry& E : Entries) {
        const Bytes One = EntryBytes(E, Extended);
        B.insert(B.end(), One.begin(), One.end());
    }
    return B;
}

inline Tklient Contact(const std::string& Login, uint8_t Status, int Id = 0,
                       uint8_t Kind = ckNative, int Group = -1) {
    Tklient C;
    C.Login = Login;
    C.Status = Status;
    C.Id = Id;
    C.Kind = Kind;
    C.GroupIndex = Group;
    if (Kind == ckJabber) {
        C.Jid = Login + "@jabber.example";
    }
    return C;
}

}  // namespace contact_test
