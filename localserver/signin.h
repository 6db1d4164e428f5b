// The server's side of sign-in and registration as plain logic: each client session feeds the
// payloads of mcLogin, mcRegister, mcRegisterAlt and mcServerTermsAnswer to its TSignInSession
// and sends the reply payloads it gets back, in order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "localserver/accounts.h"
#include "localserver/terms.h"

struct TClientVersion {
    uint8_t Major = 0, Minor = 0, Release = 0;
    uint16_t Build = 0;
    // major x 2^32 + minor x 2^24 + release x 2^16 + build
    uint64_t Packed() const {
        return (uint64_t(Major) << 32) + (uint64_t(Minor) << 24) + (uint64_t(Release) << 16) +
               Build;
    }
};

constexpr int MaxSessionId = 255;

struct TSignInConfig {
    int MaxUsers = MaxSessionId;      // signed-in users at once (capped at 255)
    uint8_t ProtocolMajor = 0;        // a client with another protocol version gets
    uint8_t ProtocolMinor = 15;       // mcProtocolMismatch with these two bytes
    TClientVersion MinClientVersion;  // older clients get mcClientRejected
    bool TermsOn = false;             // registrations go through mcServerTerms first
    TServerTerms Terms;
    std::function<std::string()> CodeSource;  // empty: MakeRegistrationCode
    // The Jabber state byte of mcLoginAccepted and the id after it; empty: no transport (0).
    std::function<std::vector<uint8_t>(int64_t account)> JabberState;
};

// The signed-in users of the server: session ids 1 to 255, each bound to one account.
// Thread-safe; one instance per server, shared by all sessions.
class TSignedInUsers {
public:
    enum class TAllocation { Ok, InUse, Full };
    // The lowest free id for accountId (> 0); InUse when the account is signed in already, Full
    // when limit users (or 255) are signed in.
    TAllocation Allocate(int64_t accountId, int limit, uint8_t& id);
    void Release(uint8_t id);
    std::optional<int64_t> AccountOf(uint8_t id) const;
    std::optional<uint8_t> SessionOf(int64_t accountId) const;
    std::vector<uint8_t> SignedInIds() const;
    int Count() const;

private:
    mutable std::mutex Lock;
    std::array<int64_t, MaxSessionId + 1> Accounts{};  // index = id; 0 = free
    int Used = 0;
};

struct TSignInReply {
    std::vector<std::vector<uint8_t>> Payloads;  // to send in this order
    // The client ends the session on this reply (refusal, registration result); the server may
    // close once the payloads are sent.
    bool Final = false;
    // The frame was malformed (truncated, bad field); nothing is sent and the client should be
    // dropped.
    bool ProtocolFault = false;
};

// The mcLoginAccepted payload: [64][id] first name FF, surname FF, address FF (UTF-8), e-mail FF
// (first letter capital when hidden), 16-byte avatar digest, Jabber byte 00, flags byte.
std::vector<uint8_t> BuildLoginAccepted(uint8_t sessionId, const TAccount& account,
                                        const std::vector<uint8_t>& jabberState = {});

// The sign-in state of one client connection; used by that connection's thread only.
class TSignInSession {
public:
    // The three objects must outlive the session.
    TSignInSession(TAccountStore& store, TSignedInUsers& users, const TSignInConfig& config);
    ~TSignInSession();  // SignOut()
    TSignInSession(const TSignInSession&) = delete;
    TSignInSession& operator=(const TSignInSession&) = delete;

    // mcLogin, mcRegister, mcRegisterAlt, mcServerTermsAnswer.
    static bool Handles(uint8_t code);
    // One received payload (byte 0 = code). Codes not handled here, and frames out of turn
    // (a second sign-in, an answer without terms), give an empty reply.
    TSignInReply HandleFrame(std::span<const uint8_t> payload);

    bool SignedIn() const { return State == TState::SignedIn; }
    uint8_t SessionId() const { return Id; }           // 0 until signed in
    int64_t AccountId() const { return Account; }      // 0 until signed in
    const std::string& Login() const { return Name; }  // as sent, 8-bit text
    uint8_t Capabilities() const { return Caps; }      // mcLogin byte 3
    TClientVersion ClientVersion() const { return Version; }
    // Frees the session id (at the disconnect); the session cannot sign in again.
    void SignOut();

private:
    enum class TState { Idle, TermsSent, SignedIn, Done };

    TSignInReply OnLogin(std::span<const uint8_t> payload);
    TSignInReply OnRegister(std::span<const uint8_t> payload);
    TSignInReply OnTermsAnswer(std::span<const uint8_t> payload);
    TSignInReply CreateAccount(const std::string& login, const std::string& hex);

    TAccountStore& Store;
    TSignedInUsers& Users;
    const TSignInConfig& Config;
    TState State = TState::Idle;
    uint8_t Id = 0;
    int64_t Account = 0;
    std::string Name;
    uint8_t Caps = 0;
    TClientVersion Version;
    // A registration waiting for the terms answer.
    std::string PendingLogin;
    std::string PendingHex;
    TTermsToken PendingToken{};
    std::string PendingCode;
};
