// The game codes: each frame goes to the games, which route it by its game id.
#include "games/game_hub.h"
#include "session/session_client.h"
#include "session/wire/message_codes.h"
#include "ui/main/frame_handlers.h"

void RegisterGameHandlers(TSessionClient& session) {
    for (uint8_t code : {mcGomoku, mcGame})
        session.RegisterHandler(code, [](TSessionClient& s) {
            const auto payload = s.Payload();
            DispatchGameFrame(payload.data(), int(payload.size()));
        });
}
