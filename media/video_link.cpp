/*
 * Plays decoded sound at a steady queue length and runs the link that carries sound and pictures
 * to the peer. The playout drops sound when too much is queued and asks for concealment when it
 * runs low. The link sends its own header in chunks and resends them until acknowledged, while it
 * collects the peer's header to set up the decoder. Received and Tick share the state under
 * ReceiveLock, and Tick applies the time limits.
 */
#include "media/video_link.h"

#include <algorithm>
#include <cstring>

// ---- playout ----

void TVideoPlayout::PlayDecoded(const uint8_t* data, int len) {
    if (len <= 0)
        return;
    ++PlayedPackets;
    bool shorten = false;
    if (QueuedBytes <= PacketBytes)
        ShortenCount = 0;
    // Passing three queued packets shortens the current packet and the next three, four in all,
    // unless the queue first falls to one packet, which resets the count.
    if (ShortenCount > 0) {
        --ShortenCount;
        shorten = true;
    } else if (QueuedBytes > 3 * PacketBytes) {
        ShortenCount = 3;
        shorten = true;
    }
    // Whole 20-ms blocks first; a shortened packet loses what follows its third block.
    const int blocks = std::min(3, len / BlockBytes);
    for (int b = 0; b < blocks; ++b)
        Play(data + b * BlockBytes, BlockBytes);
    int played = blocks * BlockBytes;
    // With four blocks in the packet, a normal one plays all four and a shortened one only three.
    // Only what was played is added to QueuedBytes, so the dropped part leaves the queue shorter.
    if (!shorten && len > played) {
        Play(data + played, len - played);
        played = len;
    }
    if (blocks < 3 && played < len) {  // under 60 ms of sound: all of it
        Play(data + played, len - played);
        played = len;
    }
    QueuedBytes += played;
}

void TVideoPlayout::BlockPlayed(int size) {
    QueuedBytes = std::max(0, QueuedBytes - size);
    if (PlayedPackets > 5 && QueuedBytes <= PacketBytes) {
        // Set before PlayDecoded, which raises it to 6 again, so concealment can follow
        // concealment. If Conceal yields nothing it stays at 5, and another packet must be played
        // before the next attempt.
        PlayedPackets = 5;
        const int n = Conceal ? Conceal(ConcealBuf.data(), PacketBytes) : 0;
        if (n > 0) {
            ++Concealed;
            PlayDecoded(ConcealBuf.data(), n);
        }
    }
}

// ---- link ----

TVideoLink::TVideoLink(const uint8_t key[32], const uint8_t iv[16], TCallIds ids,
                       TVideoLinkEvents events)
    : SendCipher(key, iv), RecvCipher(key, iv), Ids(ids), Events(std::move(events)) {
    SendBuf.reserve(576);
}

bool TVideoLink::Start(std::span<const uint8_t> videoHeader, uint32_t now) {
    std::vector<TBytes> chunks = BuildHeaderChunks(videoHeader, Ids);
    if (chunks.empty())
        return false;
    for (TBytes& c : chunks)
        SendCipher.Encrypt(c.data(), c.size());  // kept encrypted, resent unchanged
    std::lock_guard<std::mutex> g(ReceiveLock);
    // Until this call Received drops everything, as Own holds no chunks. All chunks then go out
    // once here, and Tick resends those that fall due.
    Own.Start(std::move(chunks), now);
    SetupSince = LastRecv = now;
    for (size_t i = 0; i < Own.Count(); ++i)
        SendEncrypted(Own.Datagram(i).data(), Own.Datagram(i).size());
    return true;
}

void TVideoLink::SendEncrypted(const uint8_t* d, size_t n) {
    // The endpoint is read at each send, so resent header chunks follow the peer once OnChunk has
    // learned where it is.
    if (Events.Send)
        Events.Send(d, n, PeerValue.Get());
}

void TVideoLink::SendPlain(const TBytes& d) {
    SendBuf.assign(d.begin(), d.end());
    SendCipher.Encrypt(SendBuf.data(), SendBuf.size());
    SendEncrypted(SendBuf.data(), SendBuf.size());
}

void TVideoLink::Received(uint8_t* data, size_t len, const TPeerEndpoint& from, uint32_t now) {
    if (len < 5)
        return;
    // Held while the event handlers run, so a handler that calls Start, Received or Tick on this
    // link from the same thread would deadlock.
    std::lock_guard<std::mutex> g(ReceiveLock);
    if (StateValue == TVideoLinkState::Ended || Own.Count() == 0)
        return;
    // Decrypts in place: the caller's buffer is overwritten even if the datagram is then refused.
    RecvCipher.Decrypt(data, len);
    TVideoDatagram d;
    if (ParseVideoDatagram({data, len}, Ids, d) != TVideoError::None)
        return;
    // Set only after the datagram parsed, so stray traffic does not hold off the silence limit.
    LastRecv = now;
    switch (d.Kind) {
    case TVideoKind::HeaderChunk: OnChunk(d, from); break;
    case TVideoKind::HeaderAck:
        // Running depends on the acknowledgement of our own header alone; the peer's header may
        // still be incomplete and the decoder not ready.
        if (d.Index < Own.Count() && Own.Ack(d.Index) && StateValue == TVideoLinkState::Setup) {
            StateValue = TVideoLinkState::Running;
            LastRecv = now;
        }
        break;
    default: OnMedia(d); break;
    }
}

void TVideoLink::OnChunk(const TVideoDatagram& d, const TPeerEndpoint& from) {
    const TBytes ack = BuildHeaderAck(Ids, d.Index);
    if (Decoder.Ready()) {
        // Accepted before: answered again, the decoder is kept.
        SendPlain(ack);
        SendPlain(ack);
        return;
    }
    if (!PeerHeader.Add(d.Index, d.Count, d.Data))
        return;
    // Set before the acknowledgements so that they go to the sender of this chunk. A chunk refused
    // by Add neither moves the peer nor is acknowledged, and once the decoder is ready chunks no
    // longer change the endpoint.
    PeerValue.Set(from);
    SendPlain(ack);
    SendPlain(ack);
    if (!PeerHeader.Complete())
        return;
    const TBytes joined = PeerHeader.Join();
    TVideoHeader h;
    const TVideoHeaderError e = ParseVideoHeader(joined, h);
    // Only this result ends the link; other header or decoder errors leave the state as it is.
    if (e == TVideoHeaderError::NotAVideoHeader) {
        End(TVideoLinkEnd::NotAVideoPeer);
        return;
    }
    if (e != TVideoHeaderError::None ||
        Decoder.Init(h.TheoraBlob.data(), int(h.TheoraBlob.size()), 1) != 0) {
        PeerHeader.Clear();  // the next chunk starts again
        return;
    }
    int height = Decoder.Height();
    // The decoder's heights are multiples of 16, 7 x 16 = 112 and 37 x 16 = 592. Only the height
    // reported to the handler changes, not the decoder's own.
    if (height == 112)
        height = 120;
    else if (height == 592)
        height = 600;
    PeerHeader.Clear();
    if (Events.PeerHeader)
        Events.PeerHeader(Decoder.Width(), height, h.Format, h.NoVideo);
}

void TVideoLink::OnMedia(const TVideoDatagram& d) {
    const TFrameAssembly::TResult r = Frames.Add(d);
    if (!r.Accepted)
        return;
    // Sound is handed on with the first fragment, without waiting for the picture. Empty sound
    // there is reported as a pause.
    if (r.First) {
        if (!r.Speex.empty()) {
            if (Events.Sound)
                Events.Sound(r.Speex.data(), int(r.Speex.size()));
        } else if (Events.PeerPaused) {
            Events.PeerPaused();
        }
    }
    if (r.PictureComplete && !r.Picture.empty() && Events.Picture)
        Events.Picture(r.Picture);
}

bool TVideoLink::Elapsed(uint32_t& since, uint32_t now, uint32_t limit) {
    // A wrap through zero still works: since 0xFFFFFFF0 and now 0x10 give 32. A now behind since,
    // such as 900 against 1000, gives 0xFFFFFF9C, so since becomes 900 and the wait restarts.
    const uint32_t d = now - since;
    if (d >= 0x80000000u) {  // the tick counter wrapped: wait again from now
        since = now;
        return false;
    }
    return d > limit;
}

TVideoLinkState TVideoLink::Tick(uint32_t now) {
    std::lock_guard<std::mutex> g(ReceiveLock);
    if (StateValue == TVideoLinkState::Setup) {
        for (size_t i : Own.Due(now))
            SendEncrypted(Own.Datagram(i).data(), Own.Datagram(i).size());
        if (Elapsed(SetupSince, now, SetupLimitMs))
            End(TVideoLinkEnd::SetupFailed);
    } else if (StateValue == TVideoLinkState::Running) {
        if (Elapsed(LastRecv, now, SilenceLimitMs))
            End(TVideoLinkEnd::PeerTimeout);
    }
    // End raises no event, so this result is how the ticking owner learns that the link has ended.
    return StateValue;
}

bool TVideoLink::SendMedia(std::span<const uint8_t> speex, std::span<const uint8_t> picture) {
    // The next number is only tried here and kept once fragments exist, so a refused frame leaves
    // no gap. After 65535 the cast gives 0.
    const std::vector<TBytes> frags = BuildMediaFragments(uint16_t(Seq + 1), Ids, speex, picture);
    if (frags.empty())
        return false;
    ++Seq;
    for (const TBytes& f : frags)
        SendPlain(f);
    return true;
}

// Takes its number from the same series as SendMedia.
void TVideoLink::SendPaused() { SendPlain(BuildPausedMedia(++Seq, Ids)); }

void TVideoLink::End(TVideoLinkEnd why) {
    // The first reason is kept, and no code here leaves Ended again.
    if (StateValue == TVideoLinkState::Ended)
        return;
    StateValue = TVideoLinkState::Ended;
    EndValue = why;
}
