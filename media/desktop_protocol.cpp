/*
 * Runs both ends of the shared-desktop session over datagrams that may be lost, repeated or
 * reordered. The sharer first delivers the codec headers in chunks, then one frame at a time in
 * fragments, and takes no new frame until the last one is wholly acknowledged. The viewer
 * acknowledges and reassembles them, hands the results to its callbacks and sends inputs back in
 * numbered slots. Time comes in as an argument: the caller polls the Due methods and Tick,
 * transmits what they return or pass to Send, and feeds arrivals to Receive.
 */
#include "media/desktop_protocol.h"

#include <algorithm>

namespace sd {

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// Unsigned subtraction survives the wrap of the counter: from 0xFFFFFFF0 to 0x10 it gives 32. A
// clock that stepped back by 1 ms gives 4294967295; beyond TickJumpMs the reference restarts at
// now, so a jump does not count as elapsed time.
uint32_t Elapsed(uint32_t& ref, uint32_t now) {
    const uint32_t d = now - ref;
    if (d > TickJumpMs) {
        ref = now;
        return 0;
    }
    return d;
}

// ---- sharer ----

TDesktopSharer::TDesktopSharer(TSessionId id, TCallbacks cb)
    : Id(id), Cb(std::move(cb)), Fragments(FragmentSlots), LastHeard(0) {}

bool TDesktopSharer::StartHeaders(std::span<const uint8_t> blob, uint32_t now) {
    auto chunks = BuildHeaderChunks(Id, blob);
    if (chunks.empty())
        return false;
    std::lock_guard<std::mutex> lock(Lock);
    Chunks.clear();
    for (TBytes& c : chunks)
        Chunks.push_back({std::move(c), false, false, now});
    ChunksAcked = 0;
    HeadersDone = false;
    HeadersStarted = now;
    LastHeard = now;
    LastKeepAlive = now;
    return true;
}

std::vector<TBytes> TDesktopSharer::DueChunks(uint32_t now) {
    std::lock_guard<std::mutex> lock(Lock);
    std::vector<TBytes> out;
    for (TChunkSlot& c : Chunks) {
        if (c.Acked)
            continue;
        if (!c.Sent || Elapsed(c.LastSent, now) > HeaderResendMs) {
            c.Sent = true;
            c.LastSent = now;
            out.push_back(c.Datagram);
        }
    }
    return out;
}

bool TDesktopSharer::HeadersTimedOut(uint32_t now) {
    if (HeadersDone)
        return false;
    // A counter that went backwards restarts the count.
    if (int32_t(now - HeadersStarted) < 0)
        HeadersStarted = now;
    return now - HeadersStarted > HeaderGiveUpMs;
}

std::vector<TBytes> TDesktopSharer::NewFrame(std::span<const uint8_t> encoded, uint32_t now) {
    const int count = FragmentCount(encoded.size());
    std::lock_guard<std::mutex> lock(Lock);
    // The slots hold just one frame, so refilling them early would lose fragments still owed to
    // the viewer. An empty result means that the frame was not taken.
    if (!AllAcked() || count == 0 || count >= FragmentSlots)
        return {};
    Awaiting = -1;
    ++FrameCounter;  // 1 first; it wraps through 0, as the viewer counts on +1
    std::vector<TBytes> out;
    for (int i = 1; i <= count; ++i) {
        const size_t at = FragmentOffset(uint16_t(i));
        // A frame of 1200 bytes is cut into 540, 542 and 118 bytes.
        const size_t len = std::min(encoded.size() - at, i == 1 ? FirstFragmentData : FragmentData);
        TFragmentSlot& slot = Fragments[size_t(i)];
        slot.Datagram = BuildFragment(FrameCounter, Id, uint16_t(i), uint16_t(count),
                                      encoded.subspan(at, len));
        slot.Acked = false;
        out.push_back(slot.Datagram);
    }
    Count = count;
    FirstSent = LastSent = now;
    Awaiting = FrameCounter;
    return out;
}

bool TDesktopSharer::FrameAcknowledged() const {
    std::lock_guard<std::mutex> lock(Lock);
    return AllAcked();
}

// Expects Lock to be held: std::mutex is not recursive, so NewFrame cannot call FrameAcknowledged
// instead.
bool TDesktopSharer::AllAcked() const {
    const int n = Count;
    for (int i = 1; i <= n; ++i)
        if (!Fragments[size_t(i)].Acked)
            return false;
    return true;
}

std::vector<TBytes> TDesktopSharer::DueResends(uint32_t now, int frameRate) {
    std::lock_guard<std::mutex> lock(Lock);
    std::vector<TBytes> out;
    if (Elapsed(LastSent, now) <= uint32_t(ResendInterval(frameRate, RoundTrip)))
        return out;
    LastSent = now;
    const int n = Count;
    for (int i = 1; i <= n; ++i)
        if (!Fragments[size_t(i)].Acked)
            out.push_back(Fragments[size_t(i)].Datagram);
    return out;
}

std::optional<TBytes> TDesktopSharer::DueKeepAlive(uint32_t now, uint8_t r0, uint8_t r1) {
    if (Elapsed(LastKeepAlive, now) <= KeepAliveMs)
        return std::nullopt;
    LastKeepAlive = now;
    return BuildKeepAlive(Id, AllowControl, r0, r1);
}

bool TDesktopSharer::PeerSilent(uint32_t now) {
    // Elapsed may move its reference, so LastHeard passes through a local and is written back;
    // after a clock jump the silence is counted from now.
    uint32_t heard = LastHeard;
    const bool silent = Elapsed(heard, now) > PeerSilenceMs;
    LastHeard = heard;
    return silent;
}

void TDesktopSharer::Receive(std::span<const uint8_t> d, uint32_t now, bool fromPeer) {
    if (d.size() < 6)
        return;
    const bool ours = d[3] == Id.S1 && d[4] == Id.S2;
    switch (d[2]) {
        case tKeepAlive:
            if (d.size() == KeepAliveSize && ours)
                LastHeard = now;
            return;
        case tHeaderAck:
            if (const auto i = ReadHeaderAck(d, Id)) {
                LastHeard = now;
                std::lock_guard<std::mutex> lock(Lock);
                // The viewer sends each acknowledgement twice, so a chunk must count just once or
                // HeadersDone would be set too early.
                if (*i < Chunks.size() && !Chunks[*i].Acked) {
                    Chunks[*i].Acked = true;
                    if (++ChunksAcked == int(Chunks.size()))
                        HeadersDone = true;
                }
            }
            return;
        case tFragmentAck:
            if (d.size() == FragmentAckSize && ours) {
                LastHeard = now;
                OnFragmentAck(d, now);
            }
            return;
        case tResendRequest:
            if (d.size() == ResendRequestSize && ours) {
                LastHeard = now;
                OnResendRequest(d);
            }
            return;
        case tInput:
            // Inputs count only from the session's peer.
            if (fromPeer)
                OnInput(d);
            return;
        default:
            return;
    }
}

void TDesktopSharer::OnFragmentAck(std::span<const uint8_t> d, uint32_t now) {
    std::lock_guard<std::mutex> lock(Lock);
    const uint16_t frame = Get16(&d[0]);
    const uint16_t index = Get16(&d[5]);
    const uint16_t below = Get16(&d[7]);
    const int count = Count;
    if (int32_t(frame) != Awaiting || index == 0 || index > count)
        return;
    // Index 7 with below 3 settles fragments 7, 6, 5 and 4; a below that reaches past the start
    // stops at 1.
    const int lowest = std::max(1, int(index) - int(below));
    for (int i = index; i >= lowest; --i)
        Fragments[size_t(i)].Acked = true;
    // The round trip is taken when the acknowledged run reaches fragment 1, measured from the
    // frame's first sending. A trip over 100000 ms, as after a clock step back, is replaced by
    // 200.
    if (lowest == 1) {
        const uint32_t trip = now - FirstSent;
        RoundTrip = trip > 100000 ? 200 : int(trip);
    }
}

void TDesktopSharer::OnResendRequest(std::span<const uint8_t> d) {
    const uint16_t frame = Get16(&d[0]);
    const uint16_t index = Get16(&d[5]);
    TBytes again;
    {
        std::lock_guard<std::mutex> lock(Lock);
        if (int32_t(frame) != Awaiting || index == 0 || index > Count)
            return;
        // Copied under the lock and sent after its release, so this callback does not run with
        // Lock held.
        again = Fragments[index].Datagram;
    }
    if (Cb.Send)
        Cb.Send(again);
}

void TDesktopSharer::OnInput(std::span<const uint8_t> d) {
    const auto p = ReadInput(d, Id);
    if (!p || !p->CrcRight)
        return;  // not acknowledged: a damaged input comes again
    const uint16_t next = uint16_t(LastTaken + 1);
    // Ahead of the next one (it overtook a lost one): not acknowledged, so that it comes again
    // after the one it overtook and is taken in order then.
    const uint16_t ahead = uint16_t(p->Seq - next);
    // The 16-bit difference works across the wrap. With LastTaken 5, sequence 8 is 2 ahead and
    // dropped, 6 gives 0 and is taken, and 5 gives 0xFFFF and counts as a repeat.
    if (ahead != 0 && ahead < 0x8000)
        return;
    if (Cb.Send)
        Cb.Send(BuildInputAck(p->Seq, Id, p->Input.Command));
    if (p->Seq != next)
        return;  // a repeat: acknowledged again, never applied twice
    // The count advances even when control is off, so inputs refused in that state are used up and
    // not applied later.
    LastTaken = p->Seq;
    if (AllowControl && Cb.Apply)
        Cb.Apply(p->Input);
}

// ---- viewer ----

TDesktopViewer::TDesktopViewer(TSessionId id, TCallbacks cb, uint32_t now)
    : Id(id), Cb(std::move(cb)), LastHeard(now), LastKeepAlive(now),
      Held(MaxFragmentIndex + 1, false), FrameBuffer(FrameBufferSize) {}

bool TDesktopViewer::PeerSilent(uint32_t now) {
    uint32_t heard = LastHeard;
    const bool silent = Elapsed(heard, now) > PeerSilenceMs;
    LastHeard = heard;
    return silent;
}

void TDesktopViewer::Receive(std::span<const uint8_t> d, uint32_t now) {
    if (d.size() < 6)
        return;
    switch (d[2]) {
        case tKeepAlive:
            if (d.size() == KeepAliveSize && d[3] == Id.S1 && d[4] == Id.S2) {
                LastHeard = now;
                ControlOn = d[5] == 1;
            }
            return;
        case tInputAck:
            if (d.size() == InputAckSize && d[3] == Id.S1 && d[4] == Id.S2)
                OnInputAck(d);
            return;
        case tHeaderChunk:
            if (d[3] == Id.S1 && d[4] == Id.S2) {
                LastHeard = now;
                OnChunk(d);
            }
            return;
        case tFragment:
            if (d.size() >= FragmentHead && d[3] == Id.S1 && d[4] == Id.S2) {
                LastHeard = now;
                // Until the headers are in, a fragment shows that the peer is alive but stays
                // unacknowledged, so the sharer still holds it for a resend.
                if (HeadersDone)
                    OnFragment(d);
            }
            return;
        default:
            return;
    }
}

void TDesktopViewer::OnChunk(std::span<const uint8_t> d) {
    const auto c = ReadHeaderChunk(d, Id);
    if (!c)
        return;
    auto ackTwice = [&] {
        if (!Cb.Send)
            return;
        const TBytes ack = BuildHeaderAck(Id, c->Index);
        Cb.Send(ack);
        Cb.Send(ack);
    };
    // Acknowledged even after a failure, since the sharer repeats a chunk until it hears of it.
    if (HeadersDone || HeaderFailure) {
        ackTwice();
        return;
    }
    if (Received.empty()) {
        Received.assign(c->Count, {});
        Have.assign(c->Count, false);
    } else if (Received.size() != c->Count) {
        return;
    }
    if (!Have[c->Index]) {
        Received[c->Index].assign(c->Data.begin(), c->Data.end());
        Have[c->Index] = true;
    }
    ackTwice();
    if (std::find(Have.begin(), Have.end(), false) != Have.end())
        return;
    TBytes blob;
    for (size_t i = 0; i < Received.size(); ++i) {
        // Puts chunk i at offset 537 x i, padding with zeros when an earlier chunk was short.
        blob.resize(ChunkData * i);
        blob.insert(blob.end(), Received[i].begin(), Received[i].end());
    }
    Received.clear();
    Have.clear();
    const auto size = blob.size() > HeaderBlobPrefix && Cb.Headers
                          ? Cb.Headers(std::span(blob).subspan(HeaderBlobPrefix))
                          : std::nullopt;
    if (!size || size->first <= 0 || size->second <= 0) {
        HeaderFailure = true;
        return;
    }
    Width = size->first;
    Height = size->second;
    HeadersDone = true;
}

void TDesktopViewer::OnFragment(std::span<const uint8_t> d) {
    const auto f = ReadFragment(d, Id);
    if (!f)
        return;
    // The sharer moves on by one frame at a time, so just the direct successor starts a new
    // assembly. A FrameCount of 0xFFFF lies above MaxFragmentIndex and holds back the completeness
    // test until fragment 1 brings the count.
    if (f->Frame == uint16_t(Assembling + 1)) {
        std::fill(Held.begin(), Held.end(), false);
        Bytes = 0;
        FrameCount = 0xFFFF;
        Assembling = f->Frame;
    }
    const bool current = f->Frame == Assembling;
    uint16_t below = 0;
    // With 1 to 4 held, fragment 5 reports 4 and needs no request; with 4 missing it reports 0 and
    // asks for 4.
    if (current)
        for (int i = int(f->Index) - 1; i >= 1 && i <= MaxFragmentIndex && Held[size_t(i)]; --i)
            ++below;
    if (Cb.Send) {
        Cb.Send(BuildFragmentAck(d, below));
        if (below == 0 && f->Index > 1)
            Cb.Send(BuildResendRequest(d, uint16_t(f->Index - 1)));
    }
    if (!current || f->Index > MaxFragmentIndex || Held[f->Index])
        return;
    const size_t at = FragmentOffset(f->Index);
    if (at + f->Data.size() > FrameBuffer.size())
        return;
    if (f->Index == 1)
        FrameCount = f->Count;
    std::copy(f->Data.begin(), f->Data.end(), FrameBuffer.begin() + long(at));
    Bytes += f->Data.size();
    Held[f->Index] = true;
    // A cheap test before the flags are walked. The first two of 3 fragments hold 540 + 542 = 1082
    // bytes, which equals 2 x 541, so a complete frame passes.
    if (FrameCount == 0 || FrameCount > MaxFragmentIndex ||
        Bytes < size_t(FrameCount - 1) * 541)
        return;
    for (uint16_t i = 1; i <= FrameCount; ++i)
        if (!Held[i])
            return;
    // The frame's length: every fragment but the last is full.
    const size_t length = std::min(Bytes, FrameBuffer.size());
    FrameCount = 0xFFFF;
    // The span points into FrameBuffer, which the next frame overwrites, so the callback must use
    // or copy the bytes before further fragments are received.
    if (Cb.Frame)
        Cb.Frame(std::span(FrameBuffer).first(length));
}

void TDesktopViewer::OnInputAck(std::span<const uint8_t> d) {
    const uint16_t seq = Get16(&d[0]);
    std::lock_guard<std::mutex> lock(SlotLock);
    for (TSlot& s : Slots)
        if (!s.Free && s.Seq == seq && s.Command == d[5])
            s.Free = true;
}

bool TDesktopViewer::SendInput(const TInput& in, uint32_t now) {
    if (!ControlOn || !HeadersDone)
        return false;
    std::lock_guard<std::mutex> lock(SlotLock);
    auto slot = std::find_if(Slots.begin(), Slots.end(), [](const TSlot& s) { return s.Free; });
    // Without a free slot Seq stays as it was; a skipped number would leave the sharer waiting for
    // an input that never comes.
    if (slot == Slots.end())
        return false;
    ++Seq;  // 1 first; it wraps through 0 as the sharer's count does
    slot->Free = false;
    slot->Seq = Seq;
    slot->Command = in.Command;
    slot->FirstSent = now;
    slot->Datagram = BuildInput(Seq, Id, in);
    // Send runs with SlotLock held, so the callback must not call SendInput, Tick or FreeSlots,
    // nor feed an input acknowledgement back on the same thread.
    if (Cb.Send)
        Cb.Send(slot->Datagram);
    return true;
}

void TDesktopViewer::Tick(uint32_t now, uint8_t r0, uint8_t r1) {
    {
        std::lock_guard<std::mutex> lock(SlotLock);
        // A resend does not move FirstSent, so once InputResendMs has passed the input goes out on
        // each Tick until it is acknowledged.
        for (TSlot& s : Slots)
            if (!s.Free && Elapsed(s.FirstSent, now) > InputResendMs && Cb.Send)
                Cb.Send(s.Datagram);
    }
    if (Elapsed(LastKeepAlive, now) > KeepAliveMs) {
        LastKeepAlive = now;
        if (Cb.Send)
            Cb.Send(BuildKeepAlive(Id, false, r0, r1));
    }
}

size_t TDesktopViewer::FreeSlots() const {
    std::lock_guard<std::mutex> lock(SlotLock);
    return size_t(std::count_if(Slots.begin(), Slots.end(), [](const TSlot& s) { return s.Free; }));
}

}  // namespace sd
