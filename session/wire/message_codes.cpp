/*
 * Keeps the client's incoming codes in one compile-time table and answers lookups from it.
 * FindIncomingCode does the search, and both the phase check and the log name go through it, so a
 * single row decides all three. A byte is read in its server-to-client meaning: 0x02 is found as
 * mcPing, although the client sends the same value as mcLogin. The span, entries and names handed
 * out refer to static storage, so callers neither free nor copy them.
 */
#include "session/wire/message_codes.h"

#include <algorithm>
#include <array>

namespace {

// Plaintext-only (P), encrypted-only (E) or both (PE).
constexpr bool P = true;
constexpr bool E = true;
constexpr bool n = false;

// A new row must go at its place in ascending code order. The first flag is for the plaintext
// phase, the second for the encrypted one: mcServerHello and mcKeyOffer count in plaintext alone,
// mcKicked and mcAdminMessage in both. Adding a row also means raising the written size; with too
// few rows the tail would be zero-filled and fail the order check below.
constexpr std::array<TIncomingCode, 80> Table = {{
    {mcChannelReady, "mcChannelReady", n, E},
    {mcPing, "mcPing", n, E},
    {mcContactList, "mcContactList", n, E},
    {mcChatMessage, "mcChatMessage", n, E},
    {mcChatDelivered, "mcChatDelivered", n, E},
    {mcChime, "mcChime", n, E},
    {mcCallInvite, "mcCallInvite", n, E},
    {mcCallAnswer, "mcCallAnswer", n, E},
    {mcCallRefused, "mcCallRefused", n, E},
    {mcCallHangup, "mcCallHangup", n, E},
    {mcCallBusy, "mcCallBusy", n, E},
    {mcCallNotInContacts, "mcCallNotInContacts", n, E},
    {mcCallBlocked, "mcCallBlocked", n, E},
    {mcVideoInvite, "mcVideoInvite", n, E},
    {mcVideoAnswer, "mcVideoAnswer", n, E},
    {mcVideoRefused, "mcVideoRefused", n, E},
    {mcVideoHangup, "mcVideoHangup", n, E},
    {mcVideoNotInContacts, "mcVideoNotInContacts", n, E},
    {mcVideoBusy, "mcVideoBusy", n, E},
    {mcVideoBlocked, "mcVideoBlocked", n, E},
    {mcRegistered, "mcRegistered", n, E},
    {mcRegisterFailed, "mcRegisterFailed", n, E},
    {mcLoginNoAccount, "mcLoginNoAccount", n, E},
    {mcLoginInUse, "mcLoginInUse", n, E},
    {mcLoginBadPassword, "mcLoginBadPassword", n, E},
    {mcTyping, "mcTyping", n, E},
    {mcRoom, "mcRoom", n, E},
    {mcPrivateNet, "mcPrivateNet", n, E},
    {mcDesktopOffer, "mcDesktopOffer", n, E},
    {mcDesktopAccept, "mcDesktopAccept", n, E},
    {mcDesktopEndpoints, "mcDesktopEndpoints", n, E},
    {mcDesktopRefused, "mcDesktopRefused", n, E},
    {mcDesktopEnded, "mcDesktopEnded", n, E},
    {mcGomoku, "mcGomoku", n, E},
    {mcLoginAccepted, "mcLoginAccepted", n, E},
    {mcServerFull, "mcServerFull", n, E},
    {mcKicked, "mcKicked", P, E},
    {mcUpdateStart, "mcUpdateStart", n, E},
    {mcUpdateData, "mcUpdateData", n, E},
    {mcUpdateAbort, "mcUpdateAbort", n, E},
    {mcContactListEx, "mcContactListEx", n, E},
    {mcTransferCancel, "mcTransferCancel", n, E},
    {mcTransferEndpoints, "mcTransferEndpoints", n, E},
    {mcFileOffer, "mcFileOffer", n, E},
    {mcFileAccept, "mcFileAccept", n, E},
    {mcFileRefuse, "mcFileRefuse", n, E},
    {mcFileNotAllowed, "mcFileNotAllowed", n, E},
    {mcContactExists, "mcContactExists", n, E},
    {mcNoSuchUser, "mcNoSuchUser", n, E},
    {mcContactAdded, "mcContactAdded", n, E},
    {mcSearchResult, "mcSearchResult", n, E},
    {mcSearchEmpty, "mcSearchEmpty", n, E},
    {mcAuthRequest, "mcAuthRequest", n, E},
    {mcContactInfo, "mcContactInfo", n, E},
    {mcPresence, "mcPresence", n, E},
    {mcStoredMessage, "mcStoredMessage", n, E},
    {mcOfflineMessageAck, "mcOfflineMessageAck", n, E},
    {mcAccountRejected, "mcAccountRejected", n, E},
    {mcAccountAccepted, "mcAccountAccepted", n, E},
    {mcOwnAvatar, "mcOwnAvatar", n, E},
    {mcContactAvatar, "mcContactAvatar", n, E},
    {mcPrivacyAccepted, "mcPrivacyAccepted", n, E},
    {mcServerHello, "mcServerHello", P, n},
    {mcKeyOffer, "mcKeyOffer", P, n},
    {mcClientRejected, "mcClientRejected", n, E},
    {mcProtocolMismatch, "mcProtocolMismatch", n, E},
    {mcJabberMessage, "mcJabberMessage", n, E},
    {mcJabberDown, "mcJabberDown", n, E},
    {mcJabberImported, "mcJabberImported", n, E},
    {mcJabberDeactivated, "mcJabberDeactivated", n, E},
    {mcJabberDeactivateFailed, "mcJabberDeactivateFailed", n, E},
    {mcJabberLoginFailed, "mcJabberLoginFailed", n, E},
    {mcJabberLoggedIn, "mcJabberLoggedIn", n, E},
    {mcJabberAuthRequest, "mcJabberAuthRequest", n, E},
    {mcServerTerms, "mcServerTerms", n, E},
    {mcEmailResult, "mcEmailResult", n, E},
    {mcNatInfo, "mcNatInfo", n, E},
    {mcAdminMessage, "mcAdminMessage", P, E},
    {mcGame, "mcGame", n, E},
    {mcKeepAlive, "mcKeepAlive", n, E},
}};

// Compares neighbours with >=, so a repeated code fails as well as a misplaced one; lower_bound
// would reach just the first of two equal rows.
constexpr bool SortedByCode() {
    for (size_t i = 1; i < Table.size(); ++i) {
        if (Table[i - 1].Code >= Table[i].Code) {
            return false;
        }
    }
    return true;
}
static_assert(SortedByCode(), "incoming code table must be sorted and unique");

// ROW pastes its high digit to each low digit and H turns the pair into text: ROW(C) yields "0xC0"
// to "0xCF". With 256 entries, any uint8_t is a valid index.
const char* const HexNames[256] = {
#define H(x) "0x" #x
#define ROW(r)                                                                                \
    H(r##0), H(r##1), H(r##2), H(r##3), H(r##4), H(r##5), H(r##6), H(r##7), H(r##8), H(r##9), \
        H(r##A), H(r##B), H(r##C), H(r##D), H(r##E), H(r##F)
    ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6), ROW(7),
    ROW(8), ROW(9), ROW(A), ROW(B), ROW(C), ROW(D), ROW(E), ROW(F),
#undef ROW
#undef H
};

}  // namespace

std::span<const TIncomingCode> IncomingCodes() {
    return Table;
}

const TIncomingCode* FindIncomingCode(uint8_t code) {
    auto it = std::lower_bound(Table.begin(), Table.end(), code,
                               [](const TIncomingCode& e, uint8_t c) { return e.Code < c; });
    // lower_bound gives the first row not below the code, so equality must still be tested: 0x03
    // has no row, the search stops at 0x04 and the result is nullptr.
    return (it != Table.end() && it->Code == code) ? &*it : nullptr;
}

bool IsIncomingCodeHandled(uint8_t code, bool encryptedPhase) {
    const TIncomingCode* e = FindIncomingCode(code);
    // For 0xC1 this is true before encryption and false after it; a code without a row is false in
    // both phases.
    return e && (encryptedPhase ? e->Encrypted : e->Plaintext);
}

const char* IncomingCodeName(uint8_t code) {
    const TIncomingCode* e = FindIncomingCode(code);
    return e ? e->Name : HexNames[code];
}
