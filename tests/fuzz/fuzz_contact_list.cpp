// Arbitrary payloads to the contact-list, presence and contact-information parsers, and the
// results through the list updates and the row model.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "session/contacts/contact_list_messages.h"
#include "session/contacts/presence_messages.h"
#include "ui/controls/contact_rows.h"

namespace {

// Entry 0 is a placeholder and contacts start at 1, so four entries go with a Count of 3. The last
// contact keeps default values apart from its login.
std::vector<Tklient> SampleList() {
    std::vector<Tklient> L(4);
    L[1].Login = "pepa";
    L[1].Id = 7;
    L[1].Status = psPresent;
    L[2].Login = "jan";
    L[2].Kind = ckJabber;
    L[2].Jid = "jan@j";
    L[2].Status = psAway;
    L[3].Login = "eva";
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) {
        return 0;
    }
    // The first byte picks the message code the rest is read as.
    static constexpr uint8_t Codes[] = {0x04, 0x78, 0xA9, 0xA8};
    std::vector<uint8_t> Payload(Data, Data + Size);
    // The code replaces the selector byte, so the length stays that of the input. For example 0x85
    // picks 0x78, and its top bit is also the flag given to RebuildListRows.
    Payload[0] = Codes[Data[0] % 4];
    const std::span<const uint8_t> P(Payload);

    std::vector<Tklient> List = SampleList();
    int Count = 3;
    TContactListUpdate U;
    if (ReadContactList(P, 7, List, Count, QStringLiteral("me"), U)) {
        // The count is read before the list is moved out of U. After a successful read the
        // presence and information steps below work on this new list, otherwise on the sample.
        Count = U.Count();
        List = std::move(U.List);
        std::vector<TGroupItem> Groups = std::move(U.Groups);
        RebuildListRows(List, Count, Groups, Data[0] & 0x80);
        for (const TListPresenceChange& C : U.Changes) {
            if (C.Index < 1 || C.Index > Count) {
                __builtin_trap();
            }
        }
        for (int I = 1; I <= Count; ++I) {
            // Only the upper bound is checked; a negative index passes.
            if (List[I].GroupIndex >= static_cast<int>(Groups.size())) {
                __builtin_trap();
            }
        }
    }

    TPresenceMessage M;
    if (ParsePresence(P, M)) {
        const TPresenceOutcome O = ApplyPresence(List, Count, M);
        // Index 0 is allowed here, unlike in the list changes above.
        if (O.Index < 0 || O.Index > Count) {
            __builtin_trap();
        }
    }
    TContactInfoMessage I;
    if (ParseContactInfo(P, I)) {
        ApplyContactInfo(List, Count, I);
    }
    return 0;
}
