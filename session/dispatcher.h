// The dispatcher's code table: for each incoming code of the encrypted phase, its handler and
// the gate tested before the handler runs.
#pragma once

#include <cstdint>
#include <span>

class TForm1;

using TFrameHandler = void (*)(TForm1&);
using TFrameGate = bool (*)();

struct TDispatchEntry {
    uint8_t Code;
    TFrameHandler Handler;
    TFrameGate Gate;  // nullptr: always
};

// Ordered by code.
std::span<const TDispatchEntry> EncryptedDispatchTable();
const TDispatchEntry* FindDispatchEntry(uint8_t code);

// Handlers of the features that build on the session. Each reads the payload in RecvBuffer
// through the bounds-checked reader; until its feature lands it drops the frame.
void HandleSignInReply(TForm1& f);           // registration results, refusals, server terms
void HandleContactListMessage(TForm1& f);    // mcContactList, mcContactListEx
void HandlePresenceMessage(TForm1& f);       // mcContactInfo, mcPresence
void HandleNatInfo(TForm1& f);               // mcNatInfo
void HandleChatMessage(TForm1& f);           // chat, delivery, chime, typing, stored, Jabber
void HandleCallSignal(TForm1& f);            // voice and video call signalling
void HandleDesktopSignal(TForm1& f);         // desktop-sharing signalling
void HandleTransferSignal(TForm1& f);        // file-transfer signalling
void HandleGameMessage(TForm1& f);           // mcGomoku, mcGame
void HandleEmailResult(TForm1& f);           // mcEmailResult
void HandleUpdateMessage(TForm1& f);         // update download through the session
void HandleAdminMessage(TForm1& f);          // server notices (both phases)
void HandleAccountMessage(TForm1& f);        // account editor, avatars, privacy
void HandleContactSearchMessage(TForm1& f);  // search, adding, authorization
void HandleJabberTransport(TForm1& f);       // Jabber transport state
void HandleRoomMessage(TForm1& f);           // discussion rooms and private networks

#include <QString>
// The warning of mcKicked for a reason (when the frame has one) and the phase it came in.
QString KickText(bool hasReason, uint8_t reason, bool encryptedPhase);
