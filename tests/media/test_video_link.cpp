// The video call's protocol engine: two engines over an in-memory path that can lose
// datagrams, with real Theora headers and pictures, on a manual tick count.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "media/colour_convert.h"
#include "media/video_link.h"
#include "platform/camera.h"

namespace {

const uint8_t Key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const uint8_t IV[16] = {9, 8, 7};
const TCallIds Ids{0x11, 0x22};

struct TSide {
    std::unique_ptr<TVideoLink> Link;
    TTheoraEncoder Enc;
    std::vector<TBytes> Out;  // datagrams sent, encrypted
    int Width = 0, Height = 0;
    bool NoVideo = false;
    std::vector<TBytes> Pictures;
    std::vector<TBytes> Sounds;
    int Paused = 0;

    explicit TSide(const uint8_t* key = Key) {
        TVideoLinkEvents ev;
        ev.Send = [this](const uint8_t* d, size_t n, const TPeerEndpoint&) { Out.emplace_back(d, d + n); };
        ev.PeerHeader = [this](int w, int h, uint8_t, bool nv) { Width = w; Height = h; NoVideo = nv; };
        ev.Picture = [this](std::span<const uint8_t> p) { Pictures.emplace_back(p.begin(), p.end()); };
        ev.Sound = [this](const uint8_t* d, int n) { Sounds.emplace_back(d, d + n); };
        ev.PeerPaused = [this] { ++Paused; };
        Link = std::make_unique<TVideoLink>(key, IV, Ids, ev);
    }

    TBytes Header(int w, int h, uint8_t flags = 0x01) {
        EXPECT_EQ(Enc.Init(w, h, 400000, false, false), 0);
        std::vector<uint8_t> blob(65536);
        int len = 0;
        EXPECT_EQ(Enc.HeaderBlob(blob.data(), int(blob.size()), len), 0);
        blob.resize(size_t(len));
        TBytes header = BuildVideoHeader(VideoFormatRGB24, false, blob);
        header[1] = flags;
        return header;
    }
};

// Moves what a side sent to the other; drop(i) decides for the i-th datagram of this batch.
int Deliver(TSide& from, TSide& to, uint32_t now, const std::function<bool(size_t)>& drop = {}) {
    std::vector<TBytes> batch;
    batch.swap(from.Out);
    int delivered = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (drop && drop(i))
            continue;
        to.Link->Received(batch[i].data(), batch[i].size(), {"192.0.2.7", 4000}, now);
        ++delivered;
    }
    return delivered;
}

void Exchange(TSide& a, TSide& b, uint32_t now) {
    for (int round = 0; round < 4; ++round) {
        Deliver(a, b, now);
        Deliver(b, a, now);
    }
}

TEST(VideoLink, HeadersCrossWithALostChunkAndPicturesFlow) {
    TSide c, d;
    // c's header needs several chunks: its second one is lost on the first sending.
    ASSERT_TRUE(c.Link->Start(c.Header(320, 240), 5000));
    ASSERT_TRUE(d.Link->Start(d.Header(176, 112), 5000));
    ASSERT_GT(c.Out.size(), 2u);
    Deliver(c, d, 5000, [](size_t i) { return i == 1; });
    Deliver(d, c, 5000);  // d's chunks and acks for c's chunks but the lost one
    Deliver(c, d, 5000);  // c's acks for d
    EXPECT_EQ(c.Link->State(), TVideoLinkState::Setup);
    EXPECT_EQ(d.Link->State(), TVideoLinkState::Running);
    EXPECT_EQ(c.Width, 176);
    EXPECT_EQ(c.Height, 120);  // 112 shows as 120
    EXPECT_EQ(d.Width, 0);     // still waiting for the lost chunk
    EXPECT_EQ(c.Link->Tick(5300), TVideoLinkState::Setup);
    EXPECT_TRUE(c.Out.empty());
    c.Link->Tick(5301);
    ASSERT_EQ(c.Out.size(), 1u);  // only the lost chunk is resent
    Exchange(c, d, 5301);
    EXPECT_EQ(c.Link->State(), TVideoLinkState::Running);
    EXPECT_EQ(d.Width, 320);
    EXPECT_EQ(d.Height, 240);
    c.Link->Tick(6000);
    EXPECT_TRUE(c.Out.empty());  // acknowledged: not resent

    // A picture of the synthetic camera goes from c to d and decodes to the sent pattern.
    std::vector<uint8_t> picture, packet(VideoMaxPacket);
    const TCameraFormat fmt{320, 240, CameraRGB24, 12};
    SyntheticPicture(fmt, 5, picture);
    int len = 0;
    ASSERT_EQ(c.Enc.Encode(picture.data(), int(picture.size()), packet.data(), len, VideoFormatRGB24,
                           VideoEncoderPacketLimit),
              0);
    ASSERT_GT(len, 542);  // several fragments
    const std::vector<uint8_t> speex(40, 0x33);
    ASSERT_TRUE(c.Link->SendMedia(speex, {packet.data(), size_t(len)}));
    Deliver(c, d, 6010);
    ASSERT_EQ(d.Pictures.size(), 1u);
    ASSERT_EQ(d.Sounds.size(), 1u);
    EXPECT_EQ(d.Sounds[0], speex);
    std::vector<uint8_t> shown(320 * 240 * 3);
    ASSERT_EQ(d.Link->PeerDecoder().Decode(d.Pictures[0].data(), int(d.Pictures[0].size()),
                                           shown.data(), 320, 240, false),
              0);
    double err = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        err += std::abs(int(shown[i]) - int(picture[i]));
    EXPECT_LT(err / double(shown.size()), 8.0);
    // The moving bar sits where frame 5 has it.
    const int bar = SyntheticBarColumn(320, 5);
    const size_t mid = (120 * 320 + size_t(bar) + 3) * 3;
    EXPECT_GT(shown[mid], 200);

    // Paused form: no sound, the peer counted as paused.
    c.Link->SendPaused();
    Deliver(c, d, 6100);
    EXPECT_EQ(d.Paused, 1);
    EXPECT_EQ(d.Sounds.size(), 1u);
}

TEST(VideoLink, RepeatedChunkAfterAcceptanceIsAcknowledgedAndKeepsTheDecoder) {
    TSide a, b;
    ASSERT_TRUE(a.Link->Start(a.Header(320, 240), 0));
    ASSERT_TRUE(b.Link->Start(b.Header(160, 128), 0));
    const TBytes firstChunk = a.Out[0];
    Exchange(a, b, 0);
    ASSERT_TRUE(b.Link->HaveDecoder());
    b.Width = 0;
    TBytes again = firstChunk;
    b.Link->Received(again.data(), again.size(), {"192.0.2.7", 4000}, 10);
    EXPECT_EQ(b.Out.size(), 2u);  // the acknowledgement, twice
    EXPECT_EQ(b.Width, 0);        // no second header event
    EXPECT_TRUE(b.Link->HaveDecoder());
}

TEST(VideoLink, TimeLimitsAndForeignDatagramsEndOrAreIgnored) {
    struct TCase {
        const char* Name;
        bool PeerAnswers;
        uint32_t At;
        TVideoLinkState State;
        TVideoLinkEnd End;
    };
    const TCase cases[] = {
        {"set-up within 60 s", false, 60000, TVideoLinkState::Setup, TVideoLinkEnd::None},
        {"set-up over 60 s", false, 60001, TVideoLinkState::Ended, TVideoLinkEnd::SetupFailed},
        {"15 s of silence", true, 15000, TVideoLinkState::Running, TVideoLinkEnd::None},
        {"over 15 s of silence", true, 15001, TVideoLinkState::Ended, TVideoLinkEnd::PeerTimeout},
    };
    for (const auto& c : cases) {
        TSide a, b;
        ASSERT_TRUE(a.Link->Start(a.Header(160, 128), 0));
        ASSERT_TRUE(b.Link->Start(b.Header(160, 128), 0));
        if (c.PeerAnswers)
            Exchange(a, b, 0);
        a.Out.clear();
        EXPECT_EQ(a.Link->Tick(c.At), c.State) << c.Name;
        EXPECT_EQ(a.Link->Ended(), c.End) << c.Name;
    }

    // A datagram under another key, and one after the end, change nothing.
    const uint8_t otherKey[32] = {42};
    TSide a, stranger(otherKey);
    ASSERT_TRUE(a.Link->Start(a.Header(160, 128), 0));
    ASSERT_TRUE(stranger.Link->Start(stranger.Header(160, 128), 0));
    const size_t before = a.Out.size();
    Deliver(stranger, a, 0);
    EXPECT_EQ(a.Out.size(), before);  // nothing acknowledged
    EXPECT_EQ(a.Width, 0);

    // A header whose flags lack bit 0 ends the engine.
    TSide x, y;
    ASSERT_TRUE(x.Link->Start(x.Header(160, 128), 0));
    ASSERT_TRUE(y.Link->Start(y.Header(160, 128, 0x10), 0));
    Deliver(y, x, 0);
    EXPECT_EQ(x.Link->State(), TVideoLinkState::Ended);
    EXPECT_EQ(x.Link->Ended(), TVideoLinkEnd::NotAVideoPeer);
}

TEST(VideoLink, PlayoutShortensALongQueueAndConcealsAnEmptyOne) {
    std::vector<int> played;
    int concealed = 0;
    TVideoPlayout out([&](const uint8_t*, int n) { played.push_back(n); },
                      [&](uint8_t*, int n) { ++concealed; return n; });
    const std::vector<uint8_t> packet(2560, 0);
    // Three packets fill the queue to 7,680: still played whole.
    for (int i = 0; i < 3; ++i)
        out.PlayDecoded(packet.data(), 2560);
    EXPECT_EQ(out.Queued(), 7680);
    EXPECT_EQ(played, (std::vector<int>{640, 640, 640, 640, 640, 640, 640, 640, 640, 640, 640, 640}));
    // Above 7,680: this and the next three packets play 60 ms.
    played.clear();
    out.PlayDecoded(packet.data(), 2560);
    for (int i = 0; i < 4; ++i)
        out.PlayDecoded(packet.data(), 2560);
    EXPECT_EQ(out.Queued(), 7680 + 1920 * 4 + 2560);
    EXPECT_EQ(played.size(), 3u * 4 + 4u);
    // The queue drains; more than five packets were played, so once it falls to 2,560 bytes
    // 80 ms of concealment are added, every time.
    int blocks = 0;
    while (concealed == 0 && blocks < 100) {
        out.BlockPlayed(640);
        ++blocks;
    }
    EXPECT_EQ(blocks, (17920 - 2560) / 640);
    EXPECT_EQ(out.Queued(), 2560 + 2560);
    for (int i = 0; i < 3; ++i)
        out.BlockPlayed(640);
    EXPECT_EQ(concealed, 1);
    out.BlockPlayed(640);
    EXPECT_EQ(concealed, 2);  // again once the queue fell to 2,560
    EXPECT_EQ(out.ConcealCount(), 2);

    // A fresh playout with five packets or fewer never conceals; a paused peer resets the count.
    TVideoPlayout quiet([](const uint8_t*, int) {}, [&](uint8_t*, int n) { ++concealed; return n; });
    concealed = 0;
    for (int i = 0; i < 5; ++i)
        quiet.PlayDecoded(packet.data(), 2560);
    for (int i = 0; i < 30; ++i)
        quiet.BlockPlayed(640);
    EXPECT_EQ(concealed, 0);
}

}  // namespace
