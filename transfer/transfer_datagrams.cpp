/*
 * Lays out, checks and enciphers the datagrams of a direct transfer. Each builder starts from
 * Header, fills in its own fields and calls Seal last, since the checksum must be taken over the
 * final bytes. EncipherTransfer then works on the result in place. On arrival the order is
 * reversed: DecipherTransfer first, then ParseTransferDatagram on the plain bytes.
 */
#include "transfer/transfer_datagrams.h"

#include "crypto/block_chain.h"
#include "crypto/crc32.h"

namespace {

// Shifting makes the byte order independent of the host: 0x01020304 is stored as 04 03 02 01.
void PutLe32(TTransferBytes& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The buffer starts zeroed, so bytes 4 to 7 stay zero until Seal fills them; len must be at least
// 4.
TTransferBytes Header(TTransferId id, uint8_t n, uint8_t type, size_t len) {
    TTransferBytes d(len, 0);
    d[0] = id.Hi;
    d[1] = id.Lo;
    d[2] = n;
    d[3] = type;
    return d;
}

void Seal(TTransferBytes& d) {
    StoreCrc32Field(d.data(), d.size(), 4);
}

}  // namespace

TTransferBytes BuildDataDatagram(TTransferId id, uint32_t seq, const uint8_t* data, size_t len,
                                 bool last) {
    // Excess data is cut off without notice, so a caller with more than 512 bytes has to split it
    // into blocks itself.
    if (len > TransferBlockSize)
        len = TransferBlockSize;
    auto d = Header(id, 0, last ? ftLastData : ftData, TransferHeaderSize + len);
    PutLe32(d, 8, seq);
    for (size_t i = 0; i < len; ++i)
        d[TransferHeaderSize + i] = data[i];
    Seal(d);
    return d;
}

TTransferBytes BuildAckDatagram(TTransferId id, uint32_t seq, uint8_t n) {
    auto d = Header(id, n, ftAck, 12);
    PutLe32(d, 8, seq);
    Seal(d);
    return d;
}

TTransferBytes BuildDoneDatagram(TTransferId id, uint32_t seq) {
    auto d = Header(id, AckAllBelow, ftDone, 12);
    PutLe32(d, 8, seq);
    Seal(d);
    return d;
}

TTransferBytes BuildHelloDatagram(TTransferId id, bool answer) {
    auto d = Header(id, 0, answer ? ftHelloAnswer : ftHello, 8);
    Seal(d);
    return d;
}

std::optional<TTransferDatagram> ParseTransferDatagram(const uint8_t* p, size_t len,
                                                       TTransferId id) {
    // The minimum of 8 makes the id, type and checksum bytes readable before they are looked at.
    if (!p || len < 8 || len > MaxTransferDatagram || p[0] != id.Hi || p[1] != id.Lo)
        return std::nullopt;
    const uint8_t type = p[3];
    switch (type) {
    case ftData:
    case ftLastData:
        if (len < TransferHeaderSize + 1 || p[2] != 0)
            return std::nullopt;
        break;
    case ftAck:
    case ftDone:
        if (len != 12)
            return std::nullopt;
        break;
    case ftHello:
    case ftHelloAnswer:
        if (len != 8 || p[2] != 0)
            return std::nullopt;
        break;
    default:
        return std::nullopt;
    }
    // The checksum is tested on a copy, which leaves the caller's buffer untouched.
    TTransferBytes copy(p, p + len);
    if (!CheckCrc32Field(copy.data(), copy.size(), 4))
        return std::nullopt;
    TTransferDatagram g;
    g.Type = type;
    g.N = p[2];
    // Hellos end after the checksum, so their Seq stays 0.
    if (len >= 12)
        g.Seq = Le32(p + 8);
    if (type == ftData || type == ftLastData) {
        // Nothing is copied here, so the result may be used only while the caller's buffer lives
        // and is unchanged.
        g.Data = p + TransferHeaderSize;
        g.DataLen = len - TransferHeaderSize;
    }
    return g;
}

// Restarting the chain lets each datagram be deciphered alone, even when earlier ones were lost or
// arrive out of order.
void EncipherTransfer(TChainedCipher& cipher, const TTransferIV& iv, TTransferBytes& d) {
    cipher.SetIV(iv.data());
    cipher.Encrypt(d.data(), d.size());
}

void DecipherTransfer(TChainedCipher& cipher, const TTransferIV& iv, uint8_t* p, size_t len) {
    cipher.SetIV(iv.data());
    cipher.Decrypt(p, len);
}
