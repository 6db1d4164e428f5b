// The relay connection of a call against a scripted TCP peer on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "media/call_relay_link.h"

namespace {

constexpr const char* kAddr = "127.0.0.132";

// Accepts one connection and writes the script's pieces with a pause between them.
class TScriptedPeer {
public:
    explicit TScriptedPeer(std::vector<std::string> pieces) {
        EXPECT_TRUE(Listener.Listen(kAddr, 0));
        Thread = std::thread([this, pieces = std::move(pieces)] {
            if (Listener.Accept(Socket, 3000) != TIoResult::Ok)
                return;
            for (const std::string& p : pieces) {
                Socket.WriteAll(p.data(), p.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            uint8_t sink[256];
            size_t got = 0;
            Socket.ReadSome(sink, sizeof sink, got, 300);  // keep it open a moment
        });
    }
    ~TScriptedPeer() {
        Thread.join();
        Socket.Close();
    }
    uint16_t Port() const { return Listener.Port(); }

private:
    TTcpListener Listener;
    TTcpSocket Socket;
    std::thread Thread;
};

TEST(CallRelayLink, ProxyRepliesAreReadUpToTheEmptyLine) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Reply;
        bool Ok;
    } cases[] = {
        {"200 established", {"HTTP/1.1 200 Connection established\r\n\r\n"}, true},
        {"any 2xx with headers, in pieces", {"HTTP/1.0 204 No", " Content\r\nVia: x\r\n", "\r\n"}, true},
        {"bare LF lines", {"HTTP/1.1 200 OK\nProxy-Agent: p\n\n"}, true},
        {"auth required", {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}, false},
        {"not HTTP", {"SSH-2.0-x\r\n\r\n"}, false},
        {"no empty line", {"HTTP/1.1 200 OK\r\nVia: x\r\n"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedPeer peer(c.Reply);
        TTcpSocket s;
        ASSERT_EQ(s.Connect(kAddr, peer.Port(), 2000), TIoResult::Ok);
        EXPECT_EQ(ReadProxyReply(s, 200), c.Ok);
    }
}

TEST(CallRelayLink, FramesAreCutFromTheStreamAndOversizedOnesDropped) {
    auto frame = [](size_t bodyLen, uint8_t fill) {
        std::string f;
        f.push_back(char(bodyLen & 0xFF));
        f.push_back(char(bodyLen >> 8));
        f.append(bodyLen, char(fill));
        return f;
    };
    const std::string big = frame(2000, 0x11), small = frame(5, 0x22), edge = frame(1024, 0x33);
    // The first frame arrives in three pieces, its length split in two.
    TScriptedPeer peer({small.substr(0, 1), small.substr(1, 3), small.substr(4) + big.substr(0, 700),
                        big.substr(700) + edge});
    TRelayTarget t;
    t.Host = kAddr;
    t.Port = peer.Port();
    TRelayLink link;
    ASSERT_TRUE(link.Connect(t));
    TBytes body;
    ASSERT_EQ(link.ReadFrame(body, 2000), TIoResult::Ok);
    EXPECT_EQ(body, TBytes(5, 0x22));
    ASSERT_EQ(link.ReadFrame(body, 2000), TIoResult::Ok);
    EXPECT_EQ(body, TBytes(1024, 0x33));
    EXPECT_EQ(link.ReadFrame(body, 50), TIoResult::Timeout);
}

// One link serves call after call: the end of the last connection (the relay closing it in
// the middle of a frame) leaves nothing behind for the next one.
TEST(CallRelayLink, AReconnectedLinkStartsClean) {
    const std::string half = std::string("\x05\x00\x01\x02", 4);  // a 5-byte body cut short
    const std::string next = std::string("\x03\x00\x07\x08\x09", 5);
    TRelayLink link;
    TRelayTarget t;
    t.Host = kAddr;
    {
        TScriptedPeer first({half});
        t.Port = first.Port();
        ASSERT_TRUE(link.Connect(t));
    }  // the peer has closed
    TBytes body;
    TIoResult r = TIoResult::Timeout;
    for (int n = 0; n < 20 && r == TIoResult::Timeout; ++n)
        r = link.ReadFrame(body, 100);
    EXPECT_NE(r, TIoResult::Ok);  // closed before the frame was whole
    EXPECT_NE(r, TIoResult::Timeout);
    EXPECT_FALSE(link.Connected());
    TScriptedPeer second({next});
    t.Port = second.Port();
    ASSERT_TRUE(link.Connect(t));
    EXPECT_TRUE(link.Connected());
    EXPECT_TRUE(link.Write(TBytes{1, 2}));
    ASSERT_EQ(link.ReadFrame(body, 2000), TIoResult::Ok);
    EXPECT_EQ(body, (TBytes{7, 8, 9}));
}

}  // namespace
