/*
 * Runs one sign-in or registration frame through the connection's TSignInSession and turns the
 * reply into session actions: a drop, a delay, log lines, sends or an end. The handler compares
 * SignedIn() before and after HandleFrame to notice the moment of sign-in. Replies go out before
 * the SignedIn callback and the NAT payloads, so a failed send skips both. CodeFileSource stands
 * apart as a source of registration codes.
 */
#include "localserver/server_signin.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "app/utils/wire_text.h"
#include "localserver/accounts.h"
#include "localserver/avatars.h"
#include "localserver/local_server.h"
#include "localserver/login_throttle.h"
#include "localserver/login_rules.h"
#include "localserver/terms.h"
#include "session/wire/message_codes.h"

namespace {

// The login of an mcLogin payload (after the six fixed bytes), empty when there is none.
std::string LoginOf(std::span<const uint8_t> payload) {
    // The login starts at 12 because OnLogin reads the protocol version from bytes 5 and 6 and the
    // client version from bytes 7 to 11.
    constexpr size_t LoginAt = 12;
    if (payload.empty() || payload[0] != mcLogin || payload.size() <= LoginAt) {
        return {};
    }
    const auto* from = payload.data() + LoginAt;
    const auto* end = std::find(from, payload.data() + payload.size(), uint8_t(0xFF));
    return std::string(from, end);
}

void OnSignInFrame(TServerSession& s, TFrameReader& r, TAccountStore& store, TSignedInUsers& users,
                   const TSignInConfig& config, TLoginThrottle& throttle) {
    s.SignInActivity();
    TSignInSession& signIn =
        s.SignIn([&] { return std::make_unique<TSignInSession>(store, users, config); });
    // Rewinds so that the span starts at the code byte, which HandleFrame expects at index 0.
    r.Seek(0);
    const std::span<const uint8_t> payload = r.RestSpan();
    const bool wasSignedIn = signIn.SignedIn();
    TSignInReply reply = signIn.HandleFrame(payload);
    // payload[0] exists in this branch, since HandleFrame gives an empty payload an empty reply
    // without a fault.
    if (reply.ProtocolFault) {
        s.Drop("malformed sign-in frame (code " + std::to_string(payload[0]) + ")");
        return;
    }
    if (!reply.Payloads.empty() && !reply.Payloads[0].empty() &&
        reply.Payloads[0][0] == mcLoginBadPassword) {
        // The pause comes before the send loop below, so the refusal itself is held back. The
        // login is taken from the raw payload because signIn.Login() is set only on success.
        const int delay = throttle.Failed(LoginKey(LoginOf(payload)), AddressOfPeer(s.Peer()));
        if (delay > 0) {
            s.LogLine("wrong password, answered after " + std::to_string(delay) + " ms");
            s.Pause(delay);
        }
    } else if (!wasSignedIn && signIn.SignedIn()) {
        throttle.Succeeded(LoginKey(signIn.Login()));
    }
    if (!wasSignedIn && signIn.SignedIn()) {
        const std::string login = FromCp1250(signIn.Login()).toStdString();
        s.MarkSignedIn(signIn.SessionId(), signIn.AccountId(), login);
        s.LogLine("signed in as " + PrintableLogin(login) + ", session id " +
                  std::to_string(signIn.SessionId()));
        if (s.Context().Reachable)
            s.Context().Reachable(signIn.SessionId());
    }
    for (const std::vector<uint8_t>& p : reply.Payloads) {
        if (!p.empty()) {
            if (p[0] == mcRegistered)
                s.LogLine("account registered");
            if (!s.Send(p))
                return;
        }
    }
    if (!wasSignedIn && signIn.SignedIn()) {
        if (s.Context().SignedIn) {
            s.Context().SignedIn(signIn.SessionId(), signIn.AccountId(), signIn.Capabilities());
        }
        // What the server found of the client's NAT: its class and the public address.
        const LocalServerOptions* o = s.Context().Options;
        const uint8_t natClass = o ? o->NatClass : 1;
        const bool told = !o || o->NatReport == TNatReport::Forced;
        for (const std::vector<uint8_t>& p : BuildNatInfo(natClass, AddressOfPeer(s.Peer()))) {
            // With options present and NatReport not Forced, a payload whose byte 1 is 1 is
            // skipped while the others still go out.
            if (p.size() >= 2 && p[1] == 1 && !told)
                continue;  // the class follows from the NAT test, or never
            if (!s.Send(p))
                return;
        }
    }
    // A frame out of turn gives an empty, non-final reply, so it does not end the connection here.
    if (reply.Final && !reply.Payloads.empty()) {
        s.LogLine(std::string("sign-in ended with ") + IncomingCodeName(reply.Payloads.back()[0]));
        s.EndAfterReply();
    }
}

}  // namespace

void RegisterSignInHandlers(TSessionHandlerTable& table, TAccountStore& store,
                            TSignedInUsers& users, const TSignInConfig& config,
                            TLoginThrottle& throttle) {
    for (uint8_t code : {mcLogin, mcRegister, mcRegisterAlt, mcServerTermsAnswer}) {
        table.Set(code, [&store, &users, &config, &throttle](TServerSession& s, TFrameReader& r) {
            OnSignInFrame(s, r, store, users, config, throttle);
        });
    }
}

std::function<std::string()> CodeFileSource(const std::string& path) {
    return [path] {
        const std::string code = MakeRegistrationCode();
        // Mode "w" empties the file first, so it holds just the latest code. If it cannot be
        // opened, the code is still returned.
        if (FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(code.c_str(), f);
            std::fclose(f);
        }
        return code;
    };
}
