/*
 * Answers a peer's keep-alive, checks its pong against the session's LastPingToken, and builds the
 * payload that announces the channel data. RegisterSessionHandlers puts the two handlers into the
 * table. BuildChannelReady stands apart from them and keeps no state.
 */
#include "localserver/server_handlers.h"

#include "localserver/local_server.h"
#include "session/wire/message_codes.h"

namespace {

// [FF][session id][4..10 random bytes] or [FF] alone: answered with a keep-alive of ours.
void OnKeepAlive(TServerSession& s, TFrameReader&) {
    const uint8_t answer[1] = {mcKeepAlive};
    s.Send(answer, sizeof answer);
}

// [04][four bytes of our ping]. A shorter frame is dropped.
void OnPong(TServerSession& s, TFrameReader& r) {
    uint32_t token = 0;
    if (!r.U32BE(token)) {
        s.LogLine("short pong dropped");
        return;
    }
    // A mismatch is only logged; the session goes on.
    if (token != s.LastPingToken) {
        s.LogLine("pong does not match the last ping");
    }
}

}  // namespace

void RegisterSessionHandlers(TSessionHandlerTable& table) {
    table.Set(mcKeepAlive, OnKeepAlive);
    table.Set(mcPong, OnPong);
}

std::vector<uint8_t> BuildChannelReady(const TChannelReadyInfo& info) {
    std::vector<uint8_t> p;
    p.push_back(mcChannelReady);
    p.push_back(info.RegisterAlt ? 42 : 0);
    p.push_back(0);
    p.push_back(info.NewestMajor);
    p.push_back(info.NewestMinor);
    p.push_back(info.NewestRelease);
    // High byte first: build 300 goes out as 01 2C.
    p.push_back(static_cast<uint8_t>(info.NewestBuild >> 8));
    p.push_back(static_cast<uint8_t>(info.NewestBuild & 0xFF));
    // Each URL ends with 0xFF, and 0x00 where a next URL would start ends the list, so a URL must
    // hold neither byte.
    for (const std::string& url : info.DownloadUrls) {
        p.insert(p.end(), url.begin(), url.end());
        p.push_back(0xFF);
    }
    p.push_back(0x00);
    p.insert(p.end(), info.RelayAddress.begin(), info.RelayAddress.end());
    p.push_back(0xFF);
    p.push_back(info.VoiceQuality);
    return p;
}
