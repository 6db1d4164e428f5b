// Message codes of the session (byte 0 of every payload) and a name table for logs and tests.
#pragma once

#include <cstdint>
#include <span>

// Handshake (plaintext phase).
constexpr uint8_t mcHello = 0xC0;        // client to server, payload [C0]
constexpr uint8_t mcServerHello = 0xBE;  // server to client, ignored by the client
constexpr uint8_t mcKeyOffer = 0xC1;     // server to client
constexpr uint8_t mcKeyAnswer = 0xC2;    // first byte of the key block inside the RSA ciphertext

// Sign-in and registration.
constexpr uint8_t mcChannelReady = 0x01;
constexpr uint8_t mcLogin = 0x02;  // client to server (same value as mcPing, other direction)
constexpr uint8_t mcReady = 0x03;
constexpr uint8_t mcRegister = 0x28;
constexpr uint8_t mcRegistered = 0x29;
constexpr uint8_t mcRegisterAlt = 0x2A;
constexpr uint8_t mcRegisterFailed = 0x2B;
constexpr uint8_t mcLoginNoAccount = 0x2D;
constexpr uint8_t mcLoginInUse = 0x2E;
constexpr uint8_t mcLoginBadPassword = 0x2F;
constexpr uint8_t mcLoginAccepted = 0x64;
constexpr uint8_t mcServerFull = 0x65;
constexpr uint8_t mcOwnAvatarRequest = 0xAF;
constexpr uint8_t mcClientRejected = 0xC6;
constexpr uint8_t mcProtocolMismatch = 0xC7;
constexpr uint8_t mcServerTerms = 0xF0;
constexpr uint8_t mcServerTermsAnswer = 0xF1;

// Watchdog, keep-alive and kick.
constexpr uint8_t mcPing = 0x02;  // server to client
constexpr uint8_t mcPong = 0x04;  // client to server (same value as mcContactList)
constexpr uint8_t mcKicked = 0x66;
constexpr uint8_t mcKeepAlive = 0xFF;

// Kick reasons (mcKicked byte 1); any other value means a protocol violation.
constexpr uint8_t krLoggedInElsewhere = 0x01;
constexpr uint8_t krAuthFailed = 0xFF;

// Contact list, presence, NAT.
constexpr uint8_t mcContactList = 0x04;
constexpr uint8_t mcContactListEx = 0x78;
constexpr uint8_t mcContactInfo = 0xA8;
constexpr uint8_t mcPresence = 0xA9;
constexpr uint8_t mcNatInfo = 0xF9;

// Chat.
constexpr uint8_t mcChatMessage = 0x05;
constexpr uint8_t mcChatDelivered = 0x08;
constexpr uint8_t mcChime = 0x09;
constexpr uint8_t mcTyping = 0x32;
constexpr uint8_t mcStoredMessage = 0xAC;
constexpr uint8_t mcOfflineMessageAck = 0xAE;
constexpr uint8_t mcJabberMessage = 0xCA;

// Calls and video calls.
constexpr uint8_t mcCallInvite = 0x10;
constexpr uint8_t mcCallAnswer = 0x11;
constexpr uint8_t mcCallRefused = 0x12;
constexpr uint8_t mcCallHangup = 0x15;
constexpr uint8_t mcCallBusy = 0x16;
constexpr uint8_t mcCallNotInContacts = 0x18;
constexpr uint8_t mcCallBlocked = 0x19;
constexpr uint8_t mcVideoInvite = 0x1E;
constexpr uint8_t mcVideoAnswer = 0x1F;
constexpr uint8_t mcVideoRefused = 0x20;
constexpr uint8_t mcVideoHangup = 0x22;
constexpr uint8_t mcVideoNotInContacts = 0x23;
constexpr uint8_t mcVideoBusy = 0x24;
constexpr uint8_t mcVideoBlocked = 0x25;

// Desktop sharing.
constexpr uint8_t mcDesktopOffer = 0x3C;
constexpr uint8_t mcDesktopAccept = 0x3D;
constexpr uint8_t mcDesktopEndpoints = 0x3E;
constexpr uint8_t mcDesktopRefused = 0x3F;
constexpr uint8_t mcDesktopEnded = 0x41;

// File transfer.
constexpr uint8_t mcTransferCancel = 0x80;
constexpr uint8_t mcTransferEndpoints = 0x81;
constexpr uint8_t mcFileOffer = 0x82;
constexpr uint8_t mcFileAccept = 0x83;
constexpr uint8_t mcFileRefuse = 0x85;
constexpr uint8_t mcFileNotAllowed = 0x88;

// Games.
constexpr uint8_t mcGomoku = 0x46;
constexpr uint8_t mcGame = 0xFE;

// Main-window actions, update, notices.
constexpr uint8_t mcEmailResult = 0xF8;
constexpr uint8_t mcUpdateStart = 0x69;
constexpr uint8_t mcUpdateData = 0x6A;
constexpr uint8_t mcUpdateAbort = 0x6B;
constexpr uint8_t mcUpdateRequest = 0x68;  // client: [0x68][own]
constexpr uint8_t mcUpdateNext = 0x6C;     // client: [0x6C][own], the next piece
constexpr uint8_t mcAdminMessage = 0xFC;

// Account and avatars.
constexpr uint8_t mcAccountRejected = 0xB1;
constexpr uint8_t mcAccountAccepted = 0xB2;
constexpr uint8_t mcOwnAvatar = 0xB4;
constexpr uint8_t mcContactAvatar = 0xB5;
constexpr uint8_t mcPrivacyAccepted = 0xBB;

// Contact search, adding and authorization.
constexpr uint8_t mcContactExists = 0x95;
constexpr uint8_t mcNoSuchUser = 0x98;
constexpr uint8_t mcContactAdded = 0x99;
constexpr uint8_t mcSearchResult = 0x9B;
constexpr uint8_t mcSearchEmpty = 0x9D;
constexpr uint8_t mcAuthRequest = 0x9E;
constexpr uint8_t mcJabberAuthRequest = 0xDC;

// Jabber transport.
constexpr uint8_t mcJabberDown = 0xD2;
constexpr uint8_t mcJabberImported = 0xD3;
constexpr uint8_t mcJabberDeactivated = 0xD6;
constexpr uint8_t mcJabberDeactivateFailed = 0xD7;
constexpr uint8_t mcJabberLoginFailed = 0xD8;
constexpr uint8_t mcJabberLoggedIn = 0xD9;

// Discussion rooms and private networks.
constexpr uint8_t mcRoom = 0x33;
constexpr uint8_t mcPrivateNet = 0x37;

// Codes the client sends (the local server reads them).
constexpr uint8_t mcChatAck = 0x06;         // [06][own id][sequence byte]
constexpr uint8_t mcChatSend = 0x07;        // [07][own id][contact id][UTF-8 text][id LE]
constexpr uint8_t mcUnknownSender = 0x67;   // [67][own id]: a message came from an unlisted id
constexpr uint8_t mcBounce = 0xAB;          // [AB][own id][sender id][text as received]
constexpr uint8_t mcOfflineMessage = 0xAD;  // [AD][own id][login][FF][UTF-8 text][id LE]
constexpr uint8_t mcContactGroup = 0x93;
constexpr uint8_t mcContactAlias = 0x94;
constexpr uint8_t mcAddContact = 0x96;
constexpr uint8_t mcRemoveContact = 0x97;
constexpr uint8_t mcSearchUsers = 0x9A;
constexpr uint8_t mcAuthGrant = 0x9E;  // same value as mcAuthRequest, other direction
constexpr uint8_t mcAuthRefuse = 0x9F;
constexpr uint8_t mcAuthReRequest = 0xA1;
constexpr uint8_t mcVisibleTo = 0xA4;
constexpr uint8_t mcInvisibleTo = 0xA5;
constexpr uint8_t mcBlockContact = 0xA6;
constexpr uint8_t mcUnblockContact = 0xA7;
constexpr uint8_t mcSetStatus = 0xAA;
constexpr uint8_t mcAvatarRequest = 0xB0;
constexpr uint8_t mcJabberAddContact = 0xD4;
constexpr uint8_t mcJabberRemoveContact = 0xD5;
constexpr uint8_t mcJabberAuthGrant = 0xDD;
constexpr uint8_t mcJabberAuthRefuse = 0xDE;
constexpr uint8_t mcJabberImport = 0xC8;      // [C8][own id][Jabber id][FF][password][FF][SSL 1/0]
constexpr uint8_t mcJabberDeactivate = 0xC9;  // [C9][own id]
constexpr uint8_t mcJabberAgent = 0xFD;       // [FD][1 on, 2 off][own id][agent's Jabber id]

// mcContactInfo byte 1.
constexpr uint8_t ciAvatarDigest = 0xB6;
constexpr uint8_t ciDetails = 0xB7;

// One code that the client handles when it arrives from the server.
struct TIncomingCode {
    uint8_t Code;
    const char* Name;
    bool Plaintext;  // handled (or deliberately ignored) before the channel is encrypted
    bool Encrypted;  // handled after the key exchange
};

// The client's incoming code table, ordered by code.
std::span<const TIncomingCode> IncomingCodes();
// The table entry of code, or nullptr when the client has no handler for it.
const TIncomingCode* FindIncomingCode(uint8_t code);
// True when the client dispatches code in that phase (0xBE counts as handled in plaintext).
bool IsIncomingCodeHandled(uint8_t code, bool encryptedPhase);
// The name of an incoming code for logs ("mcChatMessage"), or "0xNN" text for others.
const char* IncomingCodeName(uint8_t code);
