// Arbitrary bytes as a video datagram, decrypted and plain: the reader and the picture and
// header reassembly must not crash or write past their buffers, and a completed header goes
// to the Theora decoder, which must refuse what it cannot read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/theora_codec.h"
#include "media/video_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t key[32] = {5};
    static const uint8_t iv[16] = {9};
    static TVoiceCipher cipher(key, iv);
    static TFrameAssembly frames;
    static THeaderAssembly header;

    const TCallIds ids{size > 3 ? data[3] : uint8_t(0), size > 4 ? data[4] : uint8_t(0)};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint8_t> d(data, data + size);
        if (pass == 1)
            cipher.Decrypt(d.data(), d.size());
        TVideoDatagram out;
        if (ParseVideoDatagram(d, ids, out) != TVideoError::None)
            continue;
        if (out.Kind == TVideoKind::MediaFirst || out.Kind == TVideoKind::MediaNext) {
            const auto r = frames.Add(out);
            if (r.Picture.size() > size_t(VideoMaxPacket))
                std::abort();
        } else if (out.Kind == TVideoKind::HeaderChunk) {
            header.Add(out.Index, out.Count, out.Data);
            if (header.Complete()) {
                const TBytes joined = header.Join();
                if (joined.size() > size_t(VideoMaxChunks * VideoChunkData))
                    std::abort();
                header.Clear();
                TVideoHeader h;
                if (ParseVideoHeader(joined, h) == TVideoHeaderError::None) {
                    TTheoraDecoder dec;
                    dec.Init(h.TheoraBlob.data(), int(h.TheoraBlob.size()), 1);
                }
            }
        }
    }
    // The bytes as a Theora header blob straight away.
    TTheoraDecoder dec;
    if (dec.Init(data, int(size), 0) == 0 &&
        (dec.Width() > TheoraMaxPictureSide || dec.Height() > TheoraMaxPictureSide))
        std::abort();
    return 0;
}
