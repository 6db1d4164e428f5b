// Arbitrary bytes as what an XMPP server sends the Jabber transport: a user imports an
// account, the transport's real link connects to a server on loopback that answers with the
// input, and the frames the transport then gives the user are collected. The input is cut
// at each byte 0 into the pieces the server sends, each once the link has written something
// since the last one (the sign-in is a dialogue).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <chrono>
#include <mutex>

#include "localserver/jabber_bridge.h"
#include "localserver/jabber_store.h"
#include "localserver/xmpp_strophe.h"
#include "platform/tcp_socket.h"
#include "session/wire/message_codes.h"

namespace {

constexpr uint8_t kSession = 7;

struct TWorld {
    TTcpListener Xmpp;
    TJabberStore Store;
    std::mutex Lock;
    std::vector<std::vector<uint8_t>> Frames;

    TWorld() {
        Xmpp.Listen("127.0.0.1", 0);
        char dir[] = "/tmp/vantok-fuzz-xmpp-XXXXXX";
        if (mkdtemp(dir))
            Store.Open(dir);
    }
};

TWorld& World() {
    static TWorld* w = new TWorld;  // lives to the end of the process
    return *w;
}

// Whether the link wrote anything within ms; false when it hung up.
bool LinkWrote(TTcpSocket& s, int ms, bool& open) {
    char buf[4096];
    size_t got = 0;
    const TIoResult r = s.ReadSome(buf, sizeof buf, got, ms);
    open = r == TIoResult::Ok || r == TIoResult::Timeout;
    return r == TIoResult::Ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TWorld& w = World();
    if (!w.Xmpp.Valid() || !w.Store.IsOpen())
        return 0;
    {
        std::lock_guard<std::mutex> g(w.Lock);
        w.Frames.clear();
    }
    TJabberBridgeConfig config;
    config.XmppHost = "127.0.0.1";
    config.XmppPort = w.Xmpp.Port();
    TJabberBridge bridge(w.Store, StartStropheLink, config);
    bridge.SetDeliver([&w](uint8_t target, std::vector<uint8_t> payload) {
        std::lock_guard<std::mutex> g(w.Lock);
        if (target == kSession)
            w.Frames.push_back(std::move(payload));
    });
    std::vector<uint8_t> import{mcJabberImport, kSession};
    const std::string rest = std::string("alice@example.test") + '\xFF' + "pw" + '\xFF';
    import.insert(import.end(), rest.begin(), rest.end());
    import.push_back(0);  // no TLS
    bridge.HandleFrame(import, kSession, 1);

    TTcpSocket link;
    if (w.Xmpp.Accept(link, 2000) == TIoResult::Ok) {
        bool open = true;
        const uint8_t* piece = data;
        const uint8_t* end = data + size;
        int wait = 1000;  // the stream header comes first
        while (open && piece <= end) {
            if (!LinkWrote(link, wait, open) && !open)
                break;
            wait = 20;
            const uint8_t* cut = piece;
            while (cut < end && *cut != 0)
                ++cut;
            if (cut > piece && !link.WriteAll(piece, size_t(cut - piece), 200))
                break;
            piece = cut + 1;
        }
        for (int i = 0; open && i < 2; ++i)
            LinkWrote(link, 20, open);
        link.Close();
    }
    bridge.SignedOut(kSession);  // joins the link
    std::lock_guard<std::mutex> g(w.Lock);
    for (const std::vector<uint8_t>& f : w.Frames) {
        if (f.empty() || f.size() > 65535)
            std::abort();
    }
    return 0;
}
