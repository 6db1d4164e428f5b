/*
 * Builds and reads the byte layouts used to talk to the relay. RelayToken hashes both logins and
 * the transfer id into the 16 bytes that open each request, and the builders append command, flag
 * and data to them. ParseRelayRequest takes the same layout apart. Nothing is kept between calls.
 */
#include "transfer/http_relay_protocol.h"

#include <algorithm>
#include <cstring>

#include "crypto/md5.h"

TRelayToken RelayToken(const std::string& senderLogin, const std::string& receiverLogin,
                       TTransferId id) {
    // Only ASCII letters change, whatever the locale, so "bob" and "Bob" give one token while
    // bytes of UTF-8 letters are hashed as they are.
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        return s;
    };
    TMD5 md5;
    md5.UpdateString(upper(senderLogin));
    md5.UpdateString(upper(receiverLogin));
    const uint8_t ids[2] = {id.Hi, id.Lo};
    md5.Update(ids, 2);
    md5.Final();
    TRelayToken t{};
    const auto& d = md5.DigestBytes();
    std::copy_n(d.begin(), t.size(), t.begin());
    return t;
}

std::string BareLogin(const std::string& peerName) {
    if (peerName.size() >= 3 && peerName.back() == ')') {
        const size_t open = peerName.rfind(" (");
        // "Al (bob)" has 8 bytes and open is 2, so the 3 bytes from 4 on, "bob", are returned.
        // Empty brackets fail this test and the whole name comes back.
        if (open != std::string::npos && open + 2 < peerName.size() - 1)
            return peerName.substr(open + 2, peerName.size() - open - 3);
    }
    return peerName;
}

TTransferBytes BuildRelayRequest(const TRelayToken& token, uint8_t command) {
    TTransferBytes b(token.begin(), token.end());
    b.push_back(command);
    return b;
}

// The caller provides 18 writable bytes at p; with the data already behind them, a chunk needs no
// second copy.
void WriteRelayPutHeader(uint8_t* p, const TRelayToken& token, bool last) {
    std::memcpy(p, token.data(), token.size());
    p[16] = hrPut;
    p[17] = last ? hrFlagLast : hrFlagMore;
}

TTransferBytes BuildRelayPut(const TRelayToken& token, bool last, const uint8_t* data,
                             size_t len) {
    TTransferBytes b(token.begin(), token.end());
    b.push_back(hrPut);
    b.push_back(last ? hrFlagLast : hrFlagMore);
    b.insert(b.end(), data, data + len);
    return b;
}

std::optional<TRelayRequest> ParseRelayRequest(const uint8_t* p, size_t len) {
    if (!p || len < 17)
        return std::nullopt;
    TRelayRequest r;
    std::memcpy(r.Token.data(), p, 16);
    r.Command = p[16];
    switch (r.Command) {
        case hrSenderPoll:
        case hrGet:
        case hrClose:
            if (len != 17)
                return std::nullopt;
            return r;
        case hrPut:
            // The length is tested first so that p[17] exists. Exactly 18 bytes is a valid put
            // without data, as sent for an empty file.
            if (len < 18 || len > 18 + RelayChunkSize || (p[17] != hrFlagMore && p[17] != hrFlagLast))
                return std::nullopt;
            r.Flag = p[17];
            r.Data.assign(p + 18, p + len);
            return r;
        default:
            return std::nullopt;
    }
}
