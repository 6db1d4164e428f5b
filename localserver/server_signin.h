// Sign-in and registration wired into the server's sessions.
#pragma once

#include <memory>
#include <string>

#include "localserver/server_session.h"
#include "localserver/signin.h"

class TAccountStore;
class TLoginThrottle;
class TSignedInUsers;

// Handlers for mcLogin, mcRegister, mcRegisterAlt and mcServerTermsAnswer: each connection's
// TSignInSession answers, the replies go out in order, a malformed frame drops the client and
// a final reply ends the connection once the client has read it; a wrong password is answered
// after the throttle's delay. The objects must outlive the table.
void RegisterSignInHandlers(TSessionHandlerTable& table, TAccountStore& store,
                            TSignedInUsers& users, const TSignInConfig& config,
                            TLoginThrottle& throttle);

// A code source that writes each code it makes to path (the test facility --terms-code-file).
std::function<std::string()> CodeFileSource(const std::string& path);
