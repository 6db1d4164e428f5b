/*
 * Sets up and takes down the session object: each timer is bound to its handler method, and the
 * session's own message codes are mapped to the methods that serve them.
 */
#include "session/session_client.h"

#include "session/connect_thread.h"
#include "session/session_view.h"
#include "session/wire/message_codes.h"

TSessionClient::TSessionClient(TSessionView& view, QObject* parent)
    : QObject(parent),
      connecter(this, 1000, [this] { connecterTimer(); }),
      DiscCleaner(this, 10, [this] { DiscCleanerTimer(); }),
      AutoReconnecter(this, 3000, [this] { AutoReconnecterTimer(); }),
      showdiscerror(this, 100, [this] { showdiscerrorTimer(); }),
      LogBlink(this, 333, [this] { LogBlinkTimer(); }),
      ConnToLogchecker(this, 1000, [this] { ConnToLogcheckerTimer(); }),
      ViewRef(view) {
    RegisterSessionHandlers();
}

TSessionClient::~TSessionClient() {
    TSessionClient* self = this;
    // Clears ActiveSession only if it still points here, so destroying an old session leaves a
    // newer one in place.
    ActiveSession.compare_exchange_strong(self, nullptr);
    if (ConnectThread) {
        ConnectThread->Release();
        ConnectThread = nullptr;
    }
}

void TSessionClient::RegisterSessionHandlers() {
    RegisterHandler(mcChannelReady, [](TSessionClient& s) { s.HandleChannelReady(); });
    RegisterHandler(mcPing, [](TSessionClient& s) { s.HandlePing(); });
    RegisterHandler(mcLoginAccepted, [](TSessionClient& s) { s.HandleLoginAccepted(); });
    RegisterHandler(mcKicked, [](TSessionClient& s) { s.HandleKicked(); });
    // The server's keep-alive needs no answer.
    RegisterHandler(mcKeepAlive, [](TSessionClient&) {});
    // These replies share one handler, and the lambda does not pass the code on; it remains
    // readable in the frame.
    for (uint8_t code :
         {mcRegistered, mcRegisterFailed, mcLoginNoAccount, mcLoginInUse, mcLoginBadPassword,
          mcServerFull, mcClientRejected, mcProtocolMismatch, mcServerTerms})
        RegisterHandler(code, [](TSessionClient& s) { s.HandleSignInReply(); });
}
