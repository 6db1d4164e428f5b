// Arbitrary bytes as a voice datagram, a relay stream and a call invitation: the readers must
// not crash or read past a buffer, and the Speex payload of an accepted datagram decodes
// without writing past the decoder's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/speex_codec.h"
#include "media/voice_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t key[32] = {7};
    static const uint8_t iv[16] = {3};
    static TVoiceCipher cipher(key, iv);
    static TSpeex2Wav* decoder = [] {
        auto* d = new TSpeex2Wav;
        d->Init(SpeexWideBand, false, 1920, true, 5);
        return d;
    }();

    const TCallIds ids{size > 0 ? data[0] : uint8_t(0), size > 1 ? data[1] : uint8_t(0)};
    // As received: decrypted first, then read; also read as plain.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint8_t> d(data, data + size);
        if (pass == 1)
            cipher.Decrypt(d.data(), d.size());
        TVoiceDatagram out;
        if (ParseVoiceDatagram(d, ids, out) == TDatagramError::None && !out.Speex.empty()) {
            const int n = decoder->DecodeFrom(out.Speex.data(), int(out.Speex.size()));
            if (n < 0 || n > decoder->BufSize())
                std::abort();
        }
    }
    TRelayFrameReader reader(RelayMaxFrame);
    reader.Feed({data, size});
    while (auto body = reader.Next()) {
        cipher.Decrypt(body->data(), body->size());
        TRelayBody r;
        ParseRelayBody(*body, ids, r);
    }
    TRelayBody r;
    ParseRelayBody({data, size}, ids, r);
    ParseCallInvite({data, size});
    SplitNames({data, size});
    return 0;
}
