/*
 * Decides the outcome of login and registration frames without sending anything itself.
 * TSignInSession is a state machine: a login goes from Idle to SignedIn or Done, and a
 * registration goes to Done directly or by way of TermsSent, where the pending login, hash, token
 * and code wait for the answer. No path leads back to Idle, so a connection gets one completed
 * attempt. TSignedInUsers is the table shared between sessions: OnLogin takes an id from it and
 * SignOut gives the id back.
 */
#include "localserver/signin.h"

#include <cctype>

#include "localserver/login_rules.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

constexpr uint8_t RegisterFailedWrongCode = 1;
constexpr uint8_t JabberNone = 0x00;

// Final by default, because most answers here are refusals or registration results. The accepted
// login and the terms pass false to keep the connection open.
TSignInReply Reply(std::vector<uint8_t> payload, bool final = true) {
    TSignInReply r;
    r.Payloads.push_back(std::move(payload));
    r.Final = final;
    return r;
}

TSignInReply Fault() {
    TSignInReply r;
    r.Final = true;
    r.ProtocolFault = true;
    return r;
}

void AppendField(std::vector<uint8_t>& out, const std::string& s) {
    for (char c : s) {
        // Dropping 0xFF keeps the field boundaries intact: a stray one inside a name would end the
        // field early and shift those after it.
        if (static_cast<uint8_t>(c) != 0xFF) {  // the terminator cannot be part of a field
            out.push_back(static_cast<uint8_t>(c));
        }
    }
    out.push_back(0xFF);
}

bool SameCodeIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Zeros are written over the characters first, since clear() alone only resets the length.
void Burn(std::string& s) {
    s.assign(s.size(), '\0');
    s.clear();
}

}  // namespace

// ---- TSignedInUsers ----

TSignedInUsers::TAllocation TSignedInUsers::Allocate(int64_t accountId, int limit, uint8_t& id) {
    // One lock covers both the search and the claim, so two connections cannot sign in the same
    // account at once. The duplicate check precedes the limit check, so an account already signed
    // in gets InUse even on a full server.
    std::lock_guard<std::mutex> guard(Lock);
    if (accountId <= 0) {  // 0 marks a free id
        return TAllocation::Full;
    }
    for (int i = 1; i <= MaxSessionId; ++i) {
        if (Accounts[size_t(i)] == accountId) {
            return TAllocation::InUse;
        }
    }
    if (limit > MaxSessionId) {
        limit = MaxSessionId;
    }
    // The limit bounds the number of users, and a limit of 300 has become 255 by now. Since the
    // lowest free id is taken, releasing 2 out of 1, 2 and 3 makes 2 the next id given.
    if (Used >= limit) {
        return TAllocation::Full;
    }
    for (int i = 1; i <= MaxSessionId; ++i) {
        if (Accounts[size_t(i)] == 0) {
            Accounts[size_t(i)] = accountId;
            ++Used;
            id = uint8_t(i);
            return TAllocation::Ok;
        }
    }
    return TAllocation::Full;
}

void TSignedInUsers::Release(uint8_t id) {
    std::lock_guard<std::mutex> guard(Lock);
    // Testing the slot keeps Used equal to the number of occupied slots when an id that is already
    // free is released.
    if (id != 0 && Accounts[id] != 0) {
        Accounts[id] = 0;
        --Used;
    }
}

std::optional<int64_t> TSignedInUsers::AccountOf(uint8_t id) const {
    std::lock_guard<std::mutex> guard(Lock);
    if (id == 0 || Accounts[id] == 0) {
        return std::nullopt;
    }
    return Accounts[id];
}

std::optional<uint8_t> TSignedInUsers::SessionOf(int64_t accountId) const {
    std::lock_guard<std::mutex> guard(Lock);
    // Account 0 is excluded because free slots hold 0, and the search would otherwise report a
    // free id as a session.
    for (int i = 1; accountId != 0 && i <= MaxSessionId; ++i) {
        if (Accounts[size_t(i)] == accountId) {
            return uint8_t(i);
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> TSignedInUsers::SignedInIds() const {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<uint8_t> ids;
    for (int i = 1; i <= MaxSessionId; ++i) {
        if (Accounts[size_t(i)] != 0) {
            ids.push_back(uint8_t(i));
        }
    }
    return ids;
}

int TSignedInUsers::Count() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Used;
}

// ---- mcLoginAccepted ----

std::vector<uint8_t> BuildLoginAccepted(uint8_t sessionId, const TAccount& account,
                                        const std::vector<uint8_t>& jabberState) {
    std::vector<uint8_t> out{mcLoginAccepted, sessionId};
    AppendField(out, account.FirstName);
    AppendField(out, account.Surname);
    AppendField(out, account.Address);
    // The client reads a capital first letter as a hidden e-mail.
    std::string email = account.Email;
    if (!email.empty()) {
        const auto first = static_cast<unsigned char>(email[0]);
        email[0] = char(account.EmailVisible ? std::tolower(first) : std::toupper(first));
    }
    AppendField(out, email);
    // The digest goes out raw with no terminator, so its bytes may include 0xFF and its length
    // must stay fixed.
    out.insert(out.end(), account.AvatarDigest.begin(), account.AvatarDigest.end());
    if (jabberState.empty())
        out.push_back(JabberNone);
    else
        out.insert(out.end(), jabberState.begin(), jabberState.end());
    // For example, flags 0x85 go out as 0x05.
    out.push_back(account.PrivacyFlags & 0x7F);  // bit 7: Jabber unencrypted, told by 0xD9
    return out;
}

// ---- TSignInSession ----

TSignInSession::TSignInSession(TAccountStore& store, TSignedInUsers& users,
                               const TSignInConfig& config)
    : Store(store), Users(users), Config(config) {}

// The hash is wiped here too, because a client can disconnect between receiving the terms and
// answering them.
TSignInSession::~TSignInSession() {
    SignOut();
    Burn(PendingHex);
}

bool TSignInSession::Handles(uint8_t code) {
    return code == mcLogin || code == mcRegister || code == mcRegisterAlt ||
           code == mcServerTermsAnswer;
}

void TSignInSession::SignOut() {
    // Only the first call releases the id. By a second call, another session may already have been
    // given the same number.
    if (State == TState::SignedIn) {
        Users.Release(Id);
    }
    State = TState::Done;
}

TSignInReply TSignInSession::HandleFrame(std::span<const uint8_t> payload) {
    if (payload.empty()) {
        return {};
    }
    switch (payload[0]) {
        case mcLogin:
            return State == TState::Idle ? OnLogin(payload) : TSignInReply{};
        case mcRegister:
        case mcRegisterAlt:
            return State == TState::Idle ? OnRegister(payload) : TSignInReply{};
        case mcServerTermsAnswer:
            return State == TState::TermsSent ? OnTermsAnswer(payload) : TSignInReply{};
        default:
            return {};
    }
}

// The checks run from the cheapest to the one that takes a resource: protocol, client version,
// field format, account, password and lastly the session id. Refusals therefore have no id to give
// back.
TSignInReply TSignInSession::OnLogin(std::span<const uint8_t> payload) {
    // [0] 02 [1] id [2] 02 [3] capabilities [4] 01 [5..6] protocol [7..11] client version,
    // then login FF and the 32-character hash.
    TFrameReader r(payload);
    uint8_t protoMajor = 0, protoMinor = 0;
    if (!r.Seek(5) || !r.U8(protoMajor) || !r.U8(protoMinor)) {
        return Fault();
    }
    // Tested before the later fields are read, so a client with another protocol gets the mismatch
    // reply even if the rest of its frame is laid out differently.
    if (protoMajor != Config.ProtocolMajor || protoMinor != Config.ProtocolMinor) {
        State = TState::Done;
        return Reply({mcProtocolMismatch, Config.ProtocolMajor, Config.ProtocolMinor});
    }
    TClientVersion v;
    if (!r.U8(v.Major) || !r.U8(v.Minor) || !r.U8(v.Release) || !r.U16BE(v.Build)) {
        return Fault();
    }
    // The packed fields do not overlap, so this compares major, minor, release and build in that
    // order: 1.1.200 build 9 is older than 1.2.0 build 0.
    if (v.Packed() < Config.MinClientVersion.Packed()) {
        State = TState::Done;
        return Reply({mcClientRejected});
    }
    std::string login;
    if (!r.TerminatedField(login)) {
        return Fault();
    }
    std::string hex = r.Rest();
    const bool hexOk = NormalizedMd5Hex(hex).has_value();
    if (!hexOk) {
        Burn(hex);
        return Fault();
    }
    State = TState::Done;  // one sign-in attempt per connection
    const auto account = Store.FindByLogin(login);
    if (!account) {
        Burn(hex);
        return Reply({mcLoginNoAccount});
    }
    const bool passwordOk = Store.VerifyPassword(account->Id, hex);
    Burn(hex);
    if (!passwordOk) {
        return Reply({mcLoginBadPassword});
    }
    uint8_t id = 0;
    switch (Users.Allocate(account->Id, Config.MaxUsers, id)) {
        case TSignedInUsers::TAllocation::InUse:
            return Reply({mcLoginInUse});
        case TSignedInUsers::TAllocation::Full:
            return Reply({mcServerFull});
        case TSignedInUsers::TAllocation::Ok:
            break;
    }
    // From here on, SignOut or the destructor must return the id to Users.
    State = TState::SignedIn;
    Id = id;
    Account = account->Id;
    Name = std::move(login);
    // Index 3 is in range because the protocol bytes at 5 and 6 were read.
    Caps = payload[3];
    Version = v;
    return Reply(BuildLoginAccepted(id, *account,
                                    Config.JabberState ? Config.JabberState(account->Id)
                                                       : std::vector<uint8_t>{}),
                 false);
}

TSignInReply TSignInSession::OnRegister(std::span<const uint8_t> payload) {
    // [0] 28 or 2A [1] 00, then login FF and the 32-character MD5 hex.
    TFrameReader r(payload);
    std::string login;
    if (!r.Seek(2) || !r.TerminatedField(login)) {
        return Fault();
    }
    std::string hex = r.Rest();
    auto normalized = NormalizedMd5Hex(hex);
    Burn(hex);
    if (!normalized) {
        return Fault();
    }
    // A login that breaks the rules and one already taken get the same one-byte refusal. A wrong
    // code later adds a second byte.
    if (CheckLogin(login) != TLoginVerdict::Ok || Store.FindByLogin(login)) {
        State = TState::Done;
        Burn(*normalized);
        return Reply({mcRegisterFailed});
    }
    if (!Config.TermsOn) {
        TSignInReply reply = CreateAccount(login, *normalized);
        Burn(*normalized);
        return reply;
    }
    PendingToken = MakeTermsToken();
    PendingCode = Config.CodeSource ? Config.CodeSource() : MakeRegistrationCode();
    std::vector<uint8_t> terms =
        BuildServerTerms(PendingToken, RenderCodePicture(PendingCode), Config.Terms);
    if (terms.empty()) {
        State = TState::Done;
        Burn(*normalized);
        return Reply({mcRegisterFailed});
    }
    // The pending registration is stored only once the terms could be built, and TermsSent is what
    // lets HandleFrame accept an answer.
    PendingLogin = std::move(login);
    PendingHex = std::move(*normalized);
    State = TState::TermsSent;
    return Reply(std::move(terms), false);
}

TSignInReply TSignInSession::OnTermsAnswer(std::span<const uint8_t> payload) {
    // [0] F1 [1..4] token, then the code typed from the picture.
    TFrameReader r(payload);
    TTermsToken token{};
    const bool tokenRead = r.Skip(1) && r.Bytes(token.data(), token.size());
    const std::string code = r.Rest();
    TSignInReply reply;
    // A truncated token counts as a wrong answer and not as a fault, so the client still gets a
    // reply. Case does not matter: "ab3" matches "AB3". A mismatch ends the attempt without a
    // second try.
    if (!tokenRead || token != PendingToken || !SameCodeIgnoringCase(code, PendingCode)) {
        State = TState::Done;
        reply = Reply({mcRegisterFailed, RegisterFailedWrongCode});
    } else {
        reply = CreateAccount(PendingLogin, PendingHex);
    }
    // Must follow CreateAccount, which reads PendingHex by reference.
    Burn(PendingHex);
    PendingLogin.clear();
    PendingCode.clear();
    return reply;
}

TSignInReply TSignInSession::CreateAccount(const std::string& login, const std::string& hex) {
    State = TState::Done;
    // The login may have been taken while the terms were being answered, so the result of Create
    // decides, not the earlier lookup.
    if (Store.Create(login, hex) == TAccountStore::TCreateResult::Created) {
        return Reply({mcRegistered});
    }
    return Reply({mcRegisterFailed});
}
