// Arbitrary frames as the server's key offer and channel-ready announcement, read by the
// client: the offer's parser, and for an offer it takes the key block and the RSA answer
// built on its modulus; the announcement's parser.
#include <cstdint>
#include <vector>

#include "session/signin_messages.h"
#include "session/wire/key_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TKeyOffer offer;
    if (ParseKeyOffer(data, size, offer) == TKeyOfferStatus::Ok && offer.RsaKeyBits <= 8192) {
        TKeyBlockSeeds seeds;
        const std::vector<uint8_t> block = BuildKeyBlock(offer.RsaKeyBits, seeds);
        std::vector<uint8_t> frame;
        BuildKeyAnswer(offer, block, frame);
    }
    ParseChannelReady(data, size);
    return 0;
}
