#include <algorithm>
#include <array>

#include "session/dispatcher.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "ui/main/avatar_handlers.h"
#include "ui/main/form1.h"

namespace {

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

void OnChannelReady(TForm1& f) {
    f.HandleChannelReady();
}
void OnLoginAccepted(TForm1& f) {
    f.HandleLoginAccepted();
}
void OnPing(TForm1& f) {
    f.HandlePing();
}
void OnKicked(TForm1& f) {
    f.HandleKicked();
}
void OnKeepAlive(TForm1&) {}  // the server's keep-alive needs no answer

constexpr TDispatchEntry Table[] = {
    {mcChannelReady, OnChannelReady, nullptr},
    {mcPing, OnPing, nullptr},
    {mcContactList, HandleContactListMessage, SignedInOrListPending},
    {mcChatMessage, HandleChatMessage, nullptr},
    {mcChatDelivered, HandleChatMessage, nullptr},
    {mcChime, HandleChatMessage, nullptr},
    {mcCallInvite, HandleCallSignal, nullptr},
    {mcCallAnswer, HandleCallSignal, nullptr},
    {mcCallRefused, HandleCallSignal, nullptr},
    {mcCallHangup, HandleCallSignal, nullptr},
    {mcCallBusy, HandleCallSignal, nullptr},
    {mcCallNotInContacts, HandleCallSignal, nullptr},
    {mcCallBlocked, HandleCallSignal, nullptr},
    {mcVideoInvite, HandleCallSignal, nullptr},
    {mcVideoAnswer, HandleCallSignal, nullptr},
    {mcVideoRefused, HandleCallSignal, nullptr},
    {mcVideoHangup, HandleCallSignal, nullptr},
    {mcVideoNotInContacts, HandleCallSignal, nullptr},
    {mcVideoBusy, HandleCallSignal, nullptr},
    {mcVideoBlocked, HandleCallSignal, nullptr},
    {mcRegistered, HandleSignInReply, Registering},
    {mcRegisterFailed, HandleSignInReply, Registering},
    {mcLoginNoAccount, HandleSignInReply, SigningIn},
    {mcLoginInUse, HandleSignInReply, SigningIn},
    {mcLoginBadPassword, HandleSignInReply, SigningIn},
    {mcTyping, HandleChatMessage, nullptr},
    {mcRoom, HandleRoomMessage, nullptr},
    {mcPrivateNet, HandleRoomMessage, nullptr},
    {mcDesktopOffer, HandleDesktopSignal, nullptr},
    {mcDesktopAccept, HandleDesktopSignal, nullptr},
    {mcDesktopEndpoints, HandleDesktopSignal, nullptr},
    {mcDesktopRefused, HandleDesktopSignal, nullptr},
    {mcDesktopEnded, HandleDesktopSignal, nullptr},
    {mcGomoku, HandleGameMessage, nullptr},
    {mcLoginAccepted, OnLoginAccepted, InSessionState1},
    {mcServerFull, HandleSignInReply, nullptr},
    {mcKicked, OnKicked, nullptr},
    {mcUpdateStart, HandleUpdateMessage, nullptr},
    {mcUpdateData, HandleUpdateMessage, nullptr},
    {mcUpdateAbort, HandleUpdateMessage, nullptr},
    {mcContactListEx, HandleContactListMessage, SignedInOrListPending},
    {mcTransferCancel, HandleTransferSignal, nullptr},
    {mcTransferEndpoints, HandleTransferSignal, nullptr},
    {mcFileOffer, HandleTransferSignal, nullptr},
    {mcFileAccept, HandleTransferSignal, nullptr},
    {mcFileRefuse, HandleTransferSignal, nullptr},
    {mcFileNotAllowed, HandleTransferSignal, nullptr},
    {mcContactExists, HandleContactSearchMessage, nullptr},
    {mcNoSuchUser, HandleContactSearchMessage, nullptr},
    {mcContactAdded, HandleContactSearchMessage, nullptr},
    {mcSearchResult, HandleContactSearchMessage, nullptr},
    {mcSearchEmpty, HandleContactSearchMessage, nullptr},
    {mcAuthRequest, HandleContactSearchMessage, nullptr},
    {mcContactInfo, HandlePresenceMessage, nullptr},
    {mcPresence, HandlePresenceMessage, nullptr},
    {mcStoredMessage, HandleChatMessage, nullptr},
    {mcOfflineMessageAck, HandleChatMessage, nullptr},
    {mcAccountRejected, HandleAccountMessage, nullptr},
    {mcAccountAccepted, HandleAccountMessage, nullptr},
    {mcOwnAvatar, HandleAccountMessage, nullptr},
    {mcContactAvatar, HandleContactAvatar, nullptr},
    {mcPrivacyAccepted, HandleAccountMessage, nullptr},
    {mcClientRejected, HandleSignInReply, nullptr},
    {mcProtocolMismatch, HandleSignInReply, nullptr},
    {mcJabberMessage, HandleChatMessage, nullptr},
    {mcJabberDown, HandleJabberTransport, nullptr},
    {mcJabberImported, HandleJabberTransport, nullptr},
    {mcJabberDeactivated, HandleJabberTransport, nullptr},
    {mcJabberDeactivateFailed, HandleJabberTransport, nullptr},
    {mcJabberLoginFailed, HandleJabberTransport, WithJabberAccount},
    {mcJabberLoggedIn, HandleJabberTransport, nullptr},
    {mcJabberAuthRequest, HandleContactSearchMessage, nullptr},
    {mcServerTerms, HandleSignInReply, nullptr},
    {mcEmailResult, HandleEmailResult, nullptr},
    {mcNatInfo, HandleNatInfo, nullptr},
    {mcAdminMessage, HandleAdminMessage, nullptr},
    {mcGame, HandleGameMessage, nullptr},
    {mcKeepAlive, OnKeepAlive, nullptr},
};

static_assert(std::size(Table) == 78);

constexpr bool Ordered() {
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
    const auto it = std::lower_bound(std::begin(Table), std::end(Table), code,
                                     [](const TDispatchEntry& e, uint8_t c) { return e.Code < c; });
    return it != std::end(Table) && it->Code == code ? &*it : nullptr;
}
