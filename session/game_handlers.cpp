// The dispatcher's game codes: the frame goes to the games, which route it by its game id.
#include "games/game_hub.h"
#include "session/dispatcher.h"
#include "ui/main/form1.h"

void HandleGameMessage(TForm1& f) {
    DispatchGameFrame(f.RecvBuffer.data(),
                      int(std::min<uint32_t>(FrameLength, f.RecvBuffer.size())));
}
