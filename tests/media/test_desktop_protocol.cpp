/*
 * Drives the sharer and the viewer of a desktop session without sockets or a real clock: each end
 * sends through a callback, and time is passed in as a number of milliseconds. TPair joins the two
 * by queues for tests of the whole exchange, in which the headers must be across before frames
 * flow. Other tests hand single datagrams to one end to pin down its timers, counters and
 * refusals. Several run past the point where a 16-bit number or the 32-bit clock wraps.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <numeric>

#include "media/desktop_protocol.h"

using namespace sd;

namespace {

constexpr TSessionId Sid{0x21, 0x22};

// Bytes count up from start and wrap at 256, so a misplaced fragment shows in a comparison.
// Another start gives another content at the same size.
TBytes Blob(size_t n, uint8_t start = 0) {
    TBytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

// A sharer and a viewer joined by queues; Drop decides which datagrams the path loses.
struct TPair {
    // Datagrams wait here until Run delivers them, so one end never runs inside the other's send
    // callback.
    std::deque<TBytes> ToViewer, ToSharer;
    std::function<bool(const TBytes&)> Drop = [](const TBytes&) { return false; };
    std::vector<TBytes> Frames;
    std::vector<TInput> Applied;
    TBytes Headers;
    // Run doesn't advance this clock; a test has to move it before anything that waits for a timer
    // comes due.
    uint32_t Now = 1000;

    // The callbacks of both ends capture this, so a TPair must stay where it was built and not be
    // copied or moved.
    TDesktopSharer Sharer{Sid,
                          {[this](const TBytes& d) { ToViewer.push_back(d); },
                           [this](const TInput& in) { Applied.push_back(in); }}};
    // The viewer's callbacks send a datagram, set up the decoder from the headers and take a
    // finished frame. The second returns the picture size, or an empty optional when setup fails.
    // The last argument is the start time, the same as Now.
    TDesktopViewer Viewer{Sid,
                          {[this](const TBytes& d) { ToSharer.push_back(d); },
                           [this](std::span<const uint8_t> h) -> std::optional<std::pair<int, int>> {
                               Headers.assign(h.begin(), h.end());
                               return std::pair{1376, 768};
                           },
                           [this](std::span<const uint8_t> f) { Frames.emplace_back(f.begin(), f.end()); }},
                          1000};

    // Chunks, new frames and timed resends are returned by the sharer instead of being sent, so a
    // test must queue them itself. Acks and answers to resend requests go through the send
    // callback.
    void SendToViewer(const std::vector<TBytes>& ds) {
        for (const TBytes& d : ds)
            ToViewer.push_back(d);
    }
    // Carries the queues until both are empty.
    void Run() {
        // Delivering to one end can queue replies for the other, so both queues are checked again
        // after each pass.
        while (!ToViewer.empty() || !ToSharer.empty()) {
            while (!ToViewer.empty()) {
                TBytes d = std::move(ToViewer.front());
                ToViewer.pop_front();
                if (!Drop(d))
                    Viewer.Receive(d, Now);
            }
            while (!ToSharer.empty()) {
                TBytes d = std::move(ToSharer.front());
                ToSharer.pop_front();
                // The last argument says that the datagram came from the session's peer; with
                // false the sharer ignores it.
                if (!Drop(d))
                    Sharer.Receive(d, Now, true);
            }
        }
    }
    // Brings the headers across even when Drop loses some of them. The blob starts with 8 bytes
    // that the viewer strips: its callback gets just the 1500 bytes of h. A failed ASSERT in here
    // leaves this helper but not the test that called it.
    void HeadersAcross() {
        TBytes blob(8, 0);
        const TBytes h = Blob(1500, 3);
        blob.insert(blob.end(), h.begin(), h.end());
        ASSERT_TRUE(Sharer.StartHeaders(blob, Now));
        for (int round = 0; round < 20 && !Sharer.HeadersComplete(); ++round) {
            SendToViewer(Sharer.DueChunks(Now));
            Run();
            // Unacknowledged chunks are due again after more than 300 ms, so 301 makes each round
            // a resend. Twenty rounds stay far below the 60 second limit for headers.
            Now += 301;
        }
        ASSERT_TRUE(Sharer.HeadersComplete());
        ASSERT_TRUE(Viewer.HeadersComplete());
        ASSERT_EQ(Headers, h);
    }
};

}  // namespace

TEST(DesktopProtocol, FramesCrossALossyPathWhole) {
    struct TCase {
        const char* Name;
        size_t Size;
        // Lost on their first sending: (type, fragment index).
        std::vector<std::pair<uint8_t, uint16_t>> Lost;
    } cases[] = {
        {"one fragment", 540, {}},
        {"two fragments", 541, {}},
        {"three fragments", 1083, {}},
        {"first fragment lost", 1083, {{tFragment, 1}}},
        {"middle fragment lost", 3000, {{tFragment, 3}}},
        {"last fragment lost", 3000, {{tFragment, 6}}},
        {"an acknowledgement lost", 3000, {{tFragmentAck, 6}}},
        {"a header chunk lost", 541, {{tHeaderChunk, 1}}},
        {"a header ack lost", 541, {{tHeaderAck, 0}}},
    };
    for (const TCase& c : cases) {
        TPair p;
        // A copy, because entries are used up as they match. Each loses a single datagram, and its
        // resend gets through.
        auto lost = c.Lost;
        p.Drop = [&lost](const TBytes& d) {
            // Header chunks and their acks carry a one-byte index, fragments and their acks a
            // two-byte one with the low byte first.
            const uint16_t index = d[2] == tHeaderChunk || d[2] == tHeaderAck
                                       ? d[5]
                                       : uint16_t(d[5] | (d[6] << 8));
            for (auto it = lost.begin(); it != lost.end(); ++it)
                if (it->first == d[2] && it->second == index) {
                    // Erasing invalidates the iterator, so the function has to return at once.
                    lost.erase(it);
                    return true;
                }
            return false;
        };
        // Drop is already in place, so the header losses of the last two cases happen in here and
        // the others during the frames.
        p.HeadersAcross();
        for (int frame = 0; frame < 3; ++frame) {
            const TBytes f = Blob(c.Size, uint8_t(frame * 7));
            // Also true before the first frame; otherwise NewFrame would give nothing.
            ASSERT_TRUE(p.Sharer.FrameAcknowledged()) << c.Name;
            p.SendToViewer(p.Sharer.NewFrame(f, p.Now));
            p.Run();
            for (int i = 0; i < 10 && !p.Sharer.FrameAcknowledged(); ++i) {
                // The resend interval never exceeds 800 ms, so 801 makes the missing fragments due
                // on each pass, whatever round trip was measured.
                p.Now += 801;
                p.SendToViewer(p.Sharer.DueResends(p.Now, 10));
                p.Run();
            }
            ASSERT_TRUE(p.Sharer.FrameAcknowledged()) << c.Name << " frame " << frame;
            // An exact count, so a frame delivered twice after a lost ack would fail here.
            ASSERT_EQ(p.Frames.size(), size_t(frame + 1)) << c.Name;
            EXPECT_EQ(p.Frames.back(), f) << c.Name;
        }
        EXPECT_EQ(p.Sharer.FrameNumber(), 3);
    }
}

TEST(DesktopProtocol, FirstFragmentLostIsAskedForAtOnce) {
    TPair p;
    p.HeadersAcross();
    auto frags = p.Sharer.NewFrame(Blob(1083), p.Now);
    ASSERT_EQ(frags.size(), 3u);
    p.Viewer.Receive(frags[1], p.Now);  // fragment 2 first
    // Fragment 2 is acknowledged with nothing held below it, and fragment 1 is asked for in the
    // same call, without waiting for the sharer's timer.
    ASSERT_EQ(p.ToSharer.size(), 2u);
    EXPECT_EQ(p.ToSharer[0], BuildFragmentAck(frags[1], 0));
    EXPECT_EQ(p.ToSharer[1], BuildResendRequest(frags[1], 1));
    // Throws away the ack of fragment 2. The ack of fragment 3, sent when 1 and 2 are held, has to
    // cover it for the frame to count as acknowledged.
    p.ToSharer.pop_front();
    p.Run();  // the request brings fragment 1 again
    p.Viewer.Receive(frags[2], p.Now);
    p.Run();
    EXPECT_TRUE(p.Sharer.FrameAcknowledged());
    ASSERT_EQ(p.Frames.size(), 1u);
    EXPECT_EQ(p.Frames[0], Blob(1083));
}

TEST(DesktopProtocol, AckCoversTheFragmentsHeldBelowItAndMeasuresTheTrip) {
    TPair p;
    p.HeadersAcross();
    // 540 + 5 * 542 = 3250 bytes, six full fragments.
    auto frags = p.Sharer.NewFrame(Blob(540 + 5 * 542), p.Now);
    ASSERT_EQ(frags.size(), 6u);
    // An ack of 5 with 3 below: 5, 4, 3, 2 are done; 1 and 6 come again.
    p.Sharer.Receive(BuildFragmentAck(frags[4], 3), p.Now + 40, true);
    auto again = p.Sharer.DueResends(p.Now + 100, 10);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], frags[0]);
    EXPECT_EQ(again[1], frags[5]);
    // The round trip is measured when fragment 1 is acknowledged, and the ack of 5 reaches down
    // just to 2.
    EXPECT_EQ(p.Sharer.RoundTripMs(), 0) << "fragment 1 not among them";
    // Acks of another frame number or beyond the count change nothing.
    TBytes other = BuildFragmentAck(frags[5], 5);
    // Changes the frame number, so the ack no longer fits the frame in flight.
    other[0] ^= 1;
    p.Sharer.Receive(other, p.Now + 50, true);
    TBytes beyond = BuildFragmentAck(frags[5], 5);
    // Fragment 7 of 6. Taken at face value, with 5 below, it would have finished fragments 2 to 6.
    beyond[5] = 7;
    p.Sharer.Receive(beyond, p.Now + 50, true);
    EXPECT_FALSE(p.Sharer.FrameAcknowledged());
    p.Sharer.Receive(BuildFragmentAck(frags[5], 5), p.Now + 60, true);
    EXPECT_TRUE(p.Sharer.FrameAcknowledged());
    // The 60 ms count from NewFrame, not from the resend asked for at + 100.
    EXPECT_EQ(p.Sharer.RoundTripMs(), 60);
    // No new frame while one is in flight.
    auto next = p.Sharer.NewFrame(Blob(100), p.Now + 70);
    ASSERT_EQ(next.size(), 1u);
    // The frame is refused, not queued, so the caller has to offer a newer one once the current
    // frame is acknowledged.
    EXPECT_TRUE(p.Sharer.NewFrame(Blob(100), p.Now + 80).empty());
}

TEST(DesktopProtocol, ResendIntervalFollowsTheRoundTrip) {
    TPair p;
    p.HeadersAcross();
    auto frags = p.Sharer.NewFrame(Blob(2000), p.Now);
    // Fragment 1 acked after 500 ms: R = 600.
    p.Sharer.Receive(BuildFragmentAck(frags[0], 0), p.Now + 500, true);
    ASSERT_EQ(p.Sharer.RoundTripMs(), 500);
    const uint32_t t0 = p.Now;
    // The interval must be exceeded: at 600 nothing is due, at 601 the three fragments left of
    // four are. That resend restarts the wait, so the next comes at 601 + 601 = 1202.
    EXPECT_FALSE(p.Sharer.DueResends(t0 + 600, 10).size());
    EXPECT_EQ(p.Sharer.DueResends(t0 + 601, 10).size(), 3u);
    EXPECT_FALSE(p.Sharer.DueResends(t0 + 1201, 10).size());
    EXPECT_EQ(p.Sharer.DueResends(t0 + 1202, 10).size(), 3u);
}

TEST(DesktopProtocol, InputsAreAppliedOnceInOrderAndOnlyWhileAllowed) {
    const TInput key{icKey, mbNone, maUp, 0, 0, 0x41, 0};
    // One datagram and what it must cause. The sharer takes the number it expects next,
    // acknowledges but doesn't apply an earlier one, and stays silent on a later one, which the
    // viewer then has to repeat.
    struct TStep {
        uint16_t Seq;
        bool Allowed;
        bool CrcRight;
        bool Acked;
        bool Applied;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
    } cases[] = {
        {"in order", {{1, true, true, true, true}, {2, true, true, true, true}}},
        {"repeat", {{1, true, true, true, true}, {1, true, true, true, false}}},
        {"overtaking waits for its turn",
         {{2, true, true, false, false}, {1, true, true, true, true}, {2, true, true, true, true},
          {3, true, true, true, true}}},
        {"not allowed: counted, never applied",
         {{1, false, true, true, false}, {2, true, true, true, true}, {1, true, true, true, false}}},
        {"withdrawn mid-way", {{1, true, true, true, true}, {2, false, true, true, false},
                               {3, true, true, true, true}}},
        {"damaged", {{1, true, false, false, false}, {1, true, true, true, true}}},
    };
    for (const TCase& c : cases) {
        std::vector<TBytes> sent;
        std::vector<TInput> applied;
        TDesktopSharer s(Sid, {[&](const TBytes& d) { sent.push_back(d); },
                               [&](const TInput& in) { applied.push_back(in); }});
        for (const TStep& st : c.Steps) {
            // Permission is looked at when the input arrives. A refused input still uses up its
            // number and is acknowledged, so it can't take effect later when control is allowed
            // again.
            s.SetAllowControl(st.Allowed);
            TBytes d = BuildInput(st.Seq, Sid, key);
            // A damaged input gets no ack and doesn't advance the counter, so the intact repeat
            // with the same number is still applied.
            if (!st.CrcRight)
                d[20] ^= 1;
            // Cleared per step, so the counts below belong to this datagram alone.
            sent.clear();
            applied.clear();
            s.Receive(d, 0, true);
            EXPECT_EQ(sent.size(), st.Acked ? 1u : 0u) << c.Name << " seq " << st.Seq;
            if (st.Acked && !sent.empty()) {
                EXPECT_EQ(sent[0], BuildInputAck(st.Seq, Sid, icKey));
            }
            EXPECT_EQ(applied.size(), st.Applied ? 1u : 0u) << c.Name << " seq " << st.Seq;
        }
    }
    // Not from the session's peer, or of another session: nothing at all.
    std::vector<TBytes> sent;
    std::vector<TInput> applied;
    TDesktopSharer s(Sid, {[&](const TBytes& d) { sent.push_back(d); },
                           [&](const TInput& in) { applied.push_back(in); }});
    s.SetAllowControl(true);
    // Neither this input nor the next may use up number 1: the loop below starts at 1 again and
    // expects each of its inputs to be applied.
    s.Receive(BuildInput(1, Sid, key), 0, false);
    s.Receive(BuildInput(1, {0x21, 0x23}, key), 0, true);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(applied.empty());
    // The counter wraps past 65,535 through 0.
    for (uint32_t seq = 1; seq <= 65540; ++seq)
        s.Receive(BuildInput(uint16_t(seq), Sid, key), 0, true);
    // 65536 is sent as 0 and 65540 as 4. If the order were judged by plain size, these would look
    // like repeats and be dropped.
    EXPECT_EQ(applied.size(), 65540u);
}

TEST(DesktopProtocol, ViewerInputSlots) {
    TPair p;
    p.HeadersAcross();
    const TInput move{icMouse, mbNone, maUp, 10, 20, 0, 0};
    EXPECT_FALSE(p.Viewer.SendInput(move, p.Now)) << "control not allowed yet";
    // Control is off until a keep-alive with its flag set arrives, and a later one with the flag
    // cleared takes it away again.
    p.Viewer.Receive(BuildKeepAlive(Sid, true, 1, 2), p.Now);
    ASSERT_TRUE(p.Viewer.ControlAllowed());
    p.ToSharer.clear();
    // An input is sent at once and holds its slot until it is acknowledged. With the slots full,
    // SendInput refuses and queues nothing.
    for (size_t i = 0; i < InputSlots; ++i)
        EXPECT_TRUE(p.Viewer.SendInput(move, p.Now));
    EXPECT_FALSE(p.Viewer.SendInput(move, p.Now)) << "no free slot";
    EXPECT_EQ(p.ToSharer.size(), InputSlots);
    EXPECT_EQ(p.ToSharer.front(), BuildInput(1, Sid, move));
    p.ToSharer.clear();

    // An ack with the wrong command frees nothing; the right one frees its slot.
    p.Viewer.Receive(BuildInputAck(3, Sid, icKey), p.Now);
    // The command is compared along with the number, so an ack for a key can't free the slot of a
    // mouse move.
    EXPECT_EQ(p.Viewer.FreeSlots(), 0u);
    p.Viewer.Receive(BuildInputAck(3, Sid, icMouse), p.Now);
    EXPECT_EQ(p.Viewer.FreeSlots(), 1u);

    p.Viewer.Tick(p.Now + 100, 0, 0);
    EXPECT_TRUE(p.ToSharer.empty()) << "not yet 100 ms";
    p.Viewer.Tick(p.Now + 101, 0, 0);
    EXPECT_EQ(p.ToSharer.size(), InputSlots - 1);
    p.ToSharer.clear();
    // Ten milliseconds after the last resend they go out again. The 100 ms count from the first
    // sending, so from then on the rate of repeats is that of the Tick calls.
    p.Viewer.Tick(p.Now + 111, 0, 0);
    EXPECT_EQ(p.ToSharer.size(), InputSlots - 1) << "again on every pass";

    p.Viewer.Receive(BuildKeepAlive(Sid, false, 1, 2), p.Now);
    // One slot is free by now, so the refusal comes from the lost permission.
    EXPECT_FALSE(p.Viewer.SendInput(move, p.Now)) << "withdrawn";
}

TEST(DesktopProtocol, HeaderScheduleAndFailures) {
    TPair p;
    TBytes blob(3000, 0);
    ASSERT_TRUE(p.Sharer.StartHeaders(blob, 0));
    EXPECT_EQ(p.Sharer.DueChunks(0).size(), 6u);
    EXPECT_TRUE(p.Sharer.DueChunks(300).empty());
    // An ack removes its chunk but doesn't restart the timer: the other five are due at 301,
    // counted from the first sending at 0.
    p.Sharer.Receive(BuildHeaderAck(Sid, 2), 100, true);
    EXPECT_EQ(p.Sharer.DueChunks(301).size(), 5u);
    // The limit of 60000 ms must be exceeded, like the resend interval.
    EXPECT_FALSE(p.Sharer.HeadersTimedOut(60000));
    EXPECT_TRUE(p.Sharer.HeadersTimedOut(60001));

    // A decoder that cannot be set up fails the headers.
    TDesktopViewer v(Sid, {[](const TBytes&) {}, [](std::span<const uint8_t>) {
                               return std::optional<std::pair<int, int>>{};
                           },
                           nullptr},
                     0);
    for (const TBytes& c : BuildHeaderChunks(Sid, Blob(600)))
        v.Receive(c, 0);
    EXPECT_TRUE(v.HeaderFailed());
    EXPECT_FALSE(v.HeadersComplete());

    // A chunk announcing another count than the first is ignored.
    std::vector<TBytes> acks;
    // The set stays incomplete here, one chunk of two, so the decoder and frame callbacks are not
    // needed.
    TDesktopViewer w(Sid, {[&](const TBytes& d) { acks.push_back(d); }, nullptr, nullptr}, 0);
    const auto two = BuildHeaderChunks(Sid, Blob(600));
    const auto three = BuildHeaderChunks(Sid, Blob(1200));
    w.Receive(two[0], 0);
    w.Receive(three[1], 0);
    EXPECT_EQ(acks.size(), 2u) << "only the first chunk acknowledged, twice";
}

TEST(DesktopProtocol, KeepAliveSilenceAndTickWrap) {
    std::vector<TBytes> sent;
    TDesktopSharer s(Sid, {[&](const TBytes& d) { sent.push_back(d); }, nullptr});
    // 4096 ms before the wrap, so the silence checks below compare times on both sides of it.
    // Comparing ticks directly instead of by difference would break there.
    const uint32_t start = 0xFFFFF000u;  // the counter wraps during the session
    ASSERT_TRUE(s.StartHeaders(TBytes(100, 0), start));
    EXPECT_FALSE(s.DueKeepAlive(start + 1000, 1, 2));
    s.SetAllowControl(true);
    const auto k = s.DueKeepAlive(start + 1001, 1, 2);
    ASSERT_TRUE(k);
    // The two bytes given by the caller come first, then type and session. The last byte is the
    // permission set just above.
    EXPECT_EQ(*k, (TBytes{1, 2, tKeepAlive, 0x21, 0x22, 1}));
    EXPECT_FALSE(s.PeerSilent(start + 15000));
    s.Receive(BuildKeepAlive(Sid, false, 0, 0), start + 14000, true);
    // Any valid datagram from the peer restarts the silence count: 14000 + 15000 is still within
    // the limit, and one more is not.
    EXPECT_FALSE(s.PeerSilent(start + 29000));
    EXPECT_TRUE(s.PeerSilent(start + 29001));
    // A reference time far in the past is taken as now.
    uint32_t ref = 5;
    // Elapsed takes the reference by reference and overwrites it when the gap is too large, so a
    // stale time counts as zero now and starts afresh.
    EXPECT_EQ(Elapsed(ref, 2000000), 0u);
    EXPECT_EQ(ref, 2000000u);
    ref = 0xFFFFFF00u;
    // Unsigned subtraction carries over the wrap: 0x100 to the wrap and 0x100 after it give 0x200.
    EXPECT_EQ(Elapsed(ref, 0x100), 0x200u);
}

// Frame 65536 has number 0 and the last one number 4. The viewer must see them as new although
// higher numbers went before; otherwise they would not be delivered and the count would fall
// short.
TEST(DesktopProtocol, FrameNumbersWrapWithoutStallingTheStream) {
    TPair p;
    p.HeadersAcross();
    const TBytes f = Blob(10);
    for (uint32_t i = 1; i <= 65540; ++i) {
        // Nothing is dropped, so one Run finishes the frame and NewFrame is free for the next
        // without moving the clock.
        p.SendToViewer(p.Sharer.NewFrame(f, p.Now));
        p.Run();
        ASSERT_TRUE(p.Sharer.FrameAcknowledged()) << i;
    }
    EXPECT_EQ(p.Frames.size(), 65540u);
    EXPECT_EQ(p.Sharer.FrameNumber(), uint16_t(65540));
}
