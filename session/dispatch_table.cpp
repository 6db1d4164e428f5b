/*
 * Decides which message codes are taken once the channel is encrypted, and under what condition.
 * Each table entry pairs a code with an optional gate, a small test of the session globals made
 * when the frame arrives, not when its handler is registered. RegisterHandler refuses a code that
 * has no entry, and DispatchFrame drops a frame whose code is not found or whose gate says no. The
 * lookup is a binary search, so the table must stay sorted, which is checked at compile time.
 */
#include <algorithm>
#include <array>

#include "session/dispatcher.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"

namespace {

// Gate of mcLoginAccepted: in any other state the frame is dropped before its handler.
bool InSessionState1() {
    return SessionState == 1;
}
bool SignedInOrListPending() {
    return SessionState == 2 || SessionState == 3;
}
bool Registering() {
    return LoginMode == 2;
}
bool SigningIn() {
    return LoginMode == 1;
}
bool WithJabberAccount() {
    return JabberAccount;
}

constexpr TDispatchEntry Table[] = {
    {mcChannelReady, nullptr},
    {mcPing, nullptr},
    {mcContactList, SignedInOrListPending},
    {mcChatMessage, nullptr},
    {mcChatDelivered, nullptr},
    {mcChime, nullptr},
    {mcCallInvite, nullptr},
    {mcCallAnswer, nullptr},
    {mcCallRefused, nullptr},
    {mcCallHangup, nullptr},
    {mcCallBusy, nullptr},
    {mcCallNotInContacts, nullptr},
    {mcCallBlocked, nullptr},
    {mcVideoInvite, nullptr},
    {mcVideoAnswer, nullptr},
    {mcVideoRefused, nullptr},
    {mcVideoHangup, nullptr},
    {mcVideoNotInContacts, nullptr},
    {mcVideoBusy, nullptr},
    {mcVideoBlocked, nullptr},
    {mcRegistered, Registering},
    {mcRegisterFailed, Registering},
    {mcLoginNoAccount, SigningIn},
    {mcLoginInUse, SigningIn},
    {mcLoginBadPassword, SigningIn},
    {mcTyping, nullptr},
    {mcRoom, nullptr},
    {mcPrivateNet, nullptr},
    {mcDesktopOffer, nullptr},
    {mcDesktopAccept, nullptr},
    {mcDesktopEndpoints, nullptr},
    {mcDesktopRefused, nullptr},
    {mcDesktopEnded, nullptr},
    {mcGomoku, nullptr},
    {mcLoginAccepted, InSessionState1},
    {mcServerFull, nullptr},
    {mcKicked, nullptr},
    {mcUpdateStart, nullptr},
    {mcUpdateData, nullptr},
    {mcUpdateAbort, nullptr},
    {mcContactListEx, SignedInOrListPending},
    {mcTransferCancel, nullptr},
    {mcTransferEndpoints, nullptr},
    {mcFileOffer, nullptr},
    {mcFileAccept, nullptr},
    {mcFileRefuse, nullptr},
    {mcFileNotAllowed, nullptr},
    {mcContactExists, nullptr},
    {mcNoSuchUser, nullptr},
    {mcContactAdded, nullptr},
    {mcSearchResult, nullptr},
    {mcSearchEmpty, nullptr},
    {mcAuthRequest, nullptr},
    {mcContactInfo, nullptr},
    {mcPresence, nullptr},
    {mcStoredMessage, nullptr},
    {mcOfflineMessageAck, nullptr},
    {mcAccountRejected, nullptr},
    {mcAccountAccepted, nullptr},
    {mcOwnAvatar, nullptr},
    {mcContactAvatar, nullptr},
    {mcPrivacyAccepted, nullptr},
    {mcClientRejected, nullptr},
    {mcProtocolMismatch, nullptr},
    {mcJabberMessage, nullptr},
    {mcJabberDown, nullptr},
    {mcJabberImported, nullptr},
    {mcJabberDeactivated, nullptr},
    {mcJabberDeactivateFailed, nullptr},
    {mcJabberLoginFailed, WithJabberAccount},
    {mcJabberLoggedIn, nullptr},
    {mcJabberAuthRequest, nullptr},
    {mcServerTerms, nullptr},
    {mcEmailResult, nullptr},
    {mcNatInfo, nullptr},
    {mcAdminMessage, nullptr},
    {mcGame, nullptr},
    {mcKeepAlive, nullptr},
};

// Adding or removing an entry means changing this count too.
static_assert(std::size(Table) == 78);

constexpr bool Ordered() {
    // The strict comparison also rejects a duplicate: codes 5, 5 fail, while 5, 6 pass.
    for (size_t i = 1; i < std::size(Table); ++i)
        if (Table[i - 1].Code >= Table[i].Code)
            return false;
    return true;
}
static_assert(Ordered(), "the code table is kept ordered by code");

}  // namespace

std::span<const TDispatchEntry> EncryptedDispatchTable() {
    return Table;
}

const TDispatchEntry* FindDispatchEntry(uint8_t code) {
    // lower_bound gives the first entry whose code is not below the one sought. With entries 5 and
    // 8, a search for 6 lands on 8 and one for 9 on the end, hence both tests below. The pointer
    // returned leads into the static table and stays valid.
    const auto it = std::lower_bound(std::begin(Table), std::end(Table), code,
                                     [](const TDispatchEntry& e, uint8_t c) { return e.Code < c; });
    return it != std::end(Table) && it->Code == code ? &*it : nullptr;
}
