// The local server's message handlers of the encrypted phase, by code.
#pragma once

#include <vector>

#include "localserver/server_session.h"

struct TChannelReadyInfo;

// Fills the table with the handlers the server has: keep-alive and pong for now.
void RegisterSessionHandlers(TSessionHandlerTable& table);
