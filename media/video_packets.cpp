/*
 * Builds and parses the plain datagrams of a video call and puts received pieces together again.
 * Bytes 0 and 1 are a checksum in header chunks and acknowledgements but the sequence number, low
 * byte first, in media; the type and the two ids follow. The stream header goes out in chunks that
 * THeaderSender repeats until acknowledged, while media fragments have no resend here. On the way
 * in, ParseVideoDatagram checks the form, then THeaderAssembly or TFrameAssembly collects the
 * parts. Nothing here locks, so callers must keep threads apart.
 */
#include "media/video_packets.h"

#include <algorithm>
#include <cstring>

#include "crypto/crc32.h"

namespace {

// The field sits at offset 0, so builders start with two zero bytes and call this once the
// datagram is complete.
void StoreCheck(TBytes& d) { StoreCrc16Field(d.data(), d.size(), 0); }

// The check works on a copy, as the caller's bytes are read-only; the size test keeps that copy in
// bounds.
bool CheckOk(std::span<const uint8_t> data) {
    uint8_t copy[8 + VideoChunkData];
    if (data.size() > sizeof copy)
        return false;
    std::memcpy(copy, data.data(), data.size());
    return CheckCrc16Field(copy, data.size(), 0);
}

}  // namespace

// ---- header ----

TBytes BuildVideoHeader(uint8_t format, bool noVideo, std::span<const uint8_t> theoraBlob) {
    // Flag 0x01 marks a video header and is what ParseVideoHeader insists on; 0x10 is added for no
    // video, giving 0x11.
    TBytes h{format, uint8_t(noVideo ? 0x11 : 0x01), 0, 0};
    h.insert(h.end(), theoraBlob.begin(), theoraBlob.end());
    return h;
}

TVideoHeaderError ParseVideoHeader(std::span<const uint8_t> header, TVideoHeader& out) {
    if (header.size() < 4)
        return TVideoHeaderError::TooShort;
    if (!(header[1] & 0x01))
        return TVideoHeaderError::NotAVideoHeader;
    out.Format = header[0];
    out.NoVideo = (header[1] & 0x10) != 0;
    out.TheoraBlob.assign(header.begin() + 4, header.end());
    return TVideoHeaderError::None;
}

std::vector<TBytes> BuildHeaderChunks(std::span<const uint8_t> header, TCallIds ids) {
    // Rounds up: one byte more than VideoChunkData makes two chunks, the second with a single
    // byte. An empty header gives no chunks.
    const size_t count = (header.size() + VideoChunkData - 1) / VideoChunkData;
    if (count == 0 || count > size_t(VideoMaxChunks))
        return {};
    std::vector<TBytes> out;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * VideoChunkData;
        const size_t n = std::min<size_t>(VideoChunkData, header.size() - from);
        TBytes d{0, 0, vdHeaderChunk, ids.Id1, ids.Id2, uint8_t(i), uint8_t(count)};
        d.insert(d.end(), header.begin() + long(from), header.begin() + long(from + n));
        StoreCheck(d);
        out.push_back(std::move(d));
    }
    return out;
}

TBytes BuildHeaderAck(TCallIds ids, uint8_t index) {
    TBytes d{0, 0, vdHeaderAck, ids.Id1, ids.Id2, index};
    StoreCheck(d);
    return d;
}

// ---- media ----

int MediaFragmentCount(int pictureLen, int speexLen) {
    // Without a picture the sound fits one fragment. Otherwise the 2 stands for the first
    // fragment's longer head, 8 bytes against 6 in the others, and the division rounds up.
    if (pictureLen <= 0)
        return 1;
    return (pictureLen + speexLen + 2 + VideoFragmentData - 1) / VideoFragmentData;
}

std::vector<TBytes> BuildMediaFragments(uint16_t seq, TCallIds ids, std::span<const uint8_t> speex,
                                        std::span<const uint8_t> picture) {
    if (speex.size() > 255)
        return {};
    const int n = int(speex.size());
    const int m = MediaFragmentCount(int(picture.size()), n);
    // Number and count of a fragment are single bytes, so a larger picture is refused whole with
    // an empty result.
    if (m > 255)
        return {};
    const uint8_t s0 = uint8_t(seq), s1 = uint8_t(seq >> 8);
    std::vector<TBytes> out;
    const size_t k = std::min<size_t>(picture.size(), size_t(VideoFirstFragmentRoom - n));
    TBytes first{s0, s1, vdMedia, ids.Id1, ids.Id2, 1, uint8_t(m), uint8_t(n)};
    first.insert(first.end(), speex.begin(), speex.end());
    first.insert(first.end(), picture.begin(), picture.begin() + long(k));
    out.push_back(std::move(first));
    size_t pos = k;
    for (int i = 2; i <= m; ++i) {
        const size_t len = std::min<size_t>(VideoFragmentData, picture.size() - pos);
        TBytes d{s0, s1, vdMedia, ids.Id1, ids.Id2, uint8_t(i)};
        d.insert(d.end(), picture.begin() + long(pos), picture.begin() + long(pos + len));
        pos += len;
        out.push_back(std::move(d));
    }
    return out;
}

TBytes BuildPausedMedia(uint16_t seq, TCallIds ids) {
    // Eight bytes with Speex length 0, which the parser reads as paused. BuildMediaFragments makes
    // the same bytes from empty sound and an empty picture.
    return {uint8_t(seq), uint8_t(seq >> 8), vdMedia, ids.Id1, ids.Id2, 1, 1, 0};
}

// ---- reading ----

TVideoError ParseVideoDatagram(std::span<const uint8_t> data, TCallIds expected,
                               TVideoDatagram& out) {
    if (data.size() < 5)
        return TVideoError::TooShort;
    if (data[3] != expected.Id1 || data[4] != expected.Id2)
        return TVideoError::WrongIds;
    // Clears what an earlier datagram left in out. The spans set below point into data, so out is
    // usable only as long as that buffer.
    out = TVideoDatagram{};
    switch (data[2]) {
    case vdHeaderChunk: {
        if (data.size() < 7)
            return TVideoError::TooShort;
        if (data.size() > size_t(7 + VideoChunkData))
            return TVideoError::BadField;
        const uint8_t index = data[5], count = data[6];
        if (count == 0 || count > VideoMaxChunks || index >= count)
            return TVideoError::BadField;
        if (!CheckOk(data))
            return TVideoError::BadChecksum;
        out.Kind = TVideoKind::HeaderChunk;
        out.Index = index;
        out.Count = count;
        out.Data = data.subspan(7);
        return TVideoError::None;
    }
    case vdHeaderAck:
        if (data.size() != 6)
            return TVideoError::TooShort;
        if (!CheckOk(data))
            return TVideoError::BadChecksum;
        out.Kind = TVideoKind::HeaderAck;
        out.Index = data[5];
        return TVideoError::None;
    case vdMedia: {
        if (data.size() < 6)
            return TVideoError::TooShort;
        // Low byte first: 0x34, 0x12 gives 0x1234. Media has no checksum to test.
        out.Seq = uint16_t(data[0] | (data[1] << 8));
        out.Index = data[5];
        if (out.Index == 0)
            return TVideoError::BadField;
        if (out.Index == 1) {
            if (data.size() < 8)
                return TVideoError::TooShort;
            const size_t n = data[7];
            // The sender's length byte must fit what arrived: with n = 40 at least 48 bytes are
            // needed, and exactly 48 means sound without a picture.
            if (data.size() < 8 + n)
                return TVideoError::TooShort;
            out.Kind = TVideoKind::MediaFirst;
            out.Count = data[6];
            out.Paused = data.size() == 8;
            out.Speex = data.subspan(8, n);
            out.Data = data.subspan(8 + n);
            return TVideoError::None;
        }
        if (data.size() < 7)
            return TVideoError::TooShort;
        out.Kind = TVideoKind::MediaNext;
        out.Data = data.subspan(6);
        return TVideoError::None;
    }
    default:
        return TVideoError::UnknownType;
    }
}

// ---- header reassembly ----

bool THeaderAssembly::Add(uint8_t index, uint8_t count, std::span<const uint8_t> data) {
    if (count == 0 || count > VideoMaxChunks || index >= count || data.size() > size_t(VideoChunkData))
        return false;
    // The first chunk fixes the count; chunks with another count are refused until Clear.
    if (Lens.empty()) {
        Chunks.assign(count, {});
        Lens.assign(count, 0);
    } else if (Lens.size() != count) {
        return false;
    }
    // A repeated chunk keeps the first copy yet still returns true. An empty one also returns true
    // but stays missing, since length 0 means not received.
    if (Lens[index] == 0 && !data.empty()) {
        std::memcpy(Chunks[index].data(), data.data(), data.size());
        Lens[index] = int(data.size());
    }
    return true;
}

bool THeaderAssembly::Complete() const {
    return !Lens.empty() && std::all_of(Lens.begin(), Lens.end(), [](int n) { return n > 0; });
}

TBytes THeaderAssembly::Join() const {
    TBytes out;
    for (size_t j = 0; j < Lens.size(); ++j) {
        out.resize(j * VideoChunkData);  // a short chunk before the last leaves zeros
        out.insert(out.end(), Chunks[j].begin(), Chunks[j].begin() + Lens[j]);
    }
    return out;
}

void THeaderAssembly::Clear() {
    Chunks.clear();
    Lens.clear();
}

// ---- picture reassembly ----

TFrameAssembly::TFrameAssembly() : FrameBuf(VideoMaxPacket) {}

TFrameAssembly::TResult TFrameAssembly::Add(const TVideoDatagram& d) {
    TResult r;
    // A first fragment opens a new packet and gives up any unfinished picture. With 100 as the
    // last number, 90 is refused; after 65535, 0 is 65535 away and accepted.
    if (d.Kind == TVideoKind::MediaFirst) {
        // Late or repeated unless the distance shows the counter wrapped.
        if (LastSeqValue >= d.Seq && LastSeqValue - d.Seq < 255)
            return r;
        LastSeqValue = d.Seq;
        r.Accepted = r.First = true;
        r.Paused = d.Paused;
        r.Speex = d.Speex;
        const size_t v1 = std::min(d.Data.size(), FrameBuf.size());
        if (v1 > 0) {
            FragSeen.fill(false);
            std::memcpy(FrameBuf.data(), d.Data.data(), v1);
            FirstAudioLen = int(d.Speex.size());
            FirstVideoLen = ReceivedLen = int(v1);
            FragCount = d.Count;
            FragSeen[1] = true;
        } else {
            // 256 is above any one-byte count and means that no picture is being collected.
            FragCount = 256;
            return r;
        }
    } else if (d.Kind == TVideoKind::MediaNext) {
        const int i = d.Index;
        if (FragCount >= 256 || d.Seq != LastSeqValue || i < 2 || i > FragCount || FragSeen[size_t(i)])
            return r;
        // Later fragments may come in any order, since each place follows from its number:
        // fragment 3 starts one VideoFragmentData after fragment 2. This needs the first to have
        // arrived and the middle ones to be full.
        const size_t at = size_t(FirstVideoLen) + size_t(i - 2) * VideoFragmentData;
        if (at + d.Data.size() > FrameBuf.size())
            return r;
        FragSeen[size_t(i)] = true;
        std::memcpy(FrameBuf.data() + at, d.Data.data(), d.Data.size());
        ReceivedLen += int(d.Data.size());
        r.Accepted = true;
    } else {
        return r;
    }
    Complete(r);
    return r;
}

void TFrameAssembly::Complete(TResult& r) {
    if (FragCount >= 256)
        return;
    // A cheap length test before the fragment check: 3 fragments with 60 Speex bytes need at least
    // 2 * 541 - 60 = 1022 picture bytes.
    if (ReceivedLen < (FragCount - 1) * 541 - FirstAudioLen)
        return;
    for (int i = 1; i <= FragCount; ++i)
        if (!FragSeen[size_t(i)])
            return;
    r.PictureComplete = true;
    // The span points into FrameBuf, so it must be used before a later Add writes there. FragCount
    // 256 below then turns away repeats of this picture's fragments.
    r.Picture = std::span<const uint8_t>(FrameBuf.data(), size_t(ReceivedLen));
    FragSeen[1] = false;
    FragCount = 256;
    FirstAudioLen = 0;
}

// ---- header sending ----

void THeaderSender::Start(std::vector<TBytes> encryptedChunks, uint32_t now) {
    // Each chunk counts as sent now, so the caller does the first sending itself and Due reports
    // only repeats.
    Chunks.clear();
    for (auto& b : encryptedChunks)
        Chunks.push_back({std::move(b), false, now});
}

std::vector<size_t> THeaderSender::Due(uint32_t now) {
    std::vector<size_t> due;
    for (size_t i = 0; i < Chunks.size(); ++i) {
        TChunk& c = Chunks[i];
        if (c.Acked)
            continue;
        // Unsigned subtraction stays right across a tick wrap. A result in the upper half means
        // now lies before SentTick: 50 - 100 gives 0xFFFFFFCE.
        const uint32_t waited = now - c.SentTick;
        if (waited >= 0x80000000u) {
            c.SentTick = now;  // the counter wrapped: wait again from now
        } else if (waited > ResendMs) {
            // Marked as sent already here, so the caller must send every index it gets back.
            c.SentTick = now;
            due.push_back(i);
        }
    }
    return due;
}

bool THeaderSender::Ack(uint8_t index) {
    // An index out of range is ignored, and a repeated acknowledgement changes nothing.
    if (index < Chunks.size())
        Chunks[index].Acked = true;
    return AllAcked();
}

bool THeaderSender::AllAcked() const {
    // False before Start, when an empty list would otherwise pass as fully acknowledged.
    return !Chunks.empty() && std::all_of(Chunks.begin(), Chunks.end(),
                                          [](const TChunk& c) { return c.Acked; });
}
