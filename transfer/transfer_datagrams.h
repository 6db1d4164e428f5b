// Datagrams between the two transfer engines: data blocks, acknowledgements, the done notice
// and the hellos. Plain layouts here; every datagram is enciphered with the transfer's key,
// the IV set again before each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "transfer/transfer_messages.h"

class TChainedCipher;

constexpr size_t TransferBlockSize = 512;
constexpr size_t TransferHeaderSize = 12;
constexpr size_t MaxTransferDatagram = TransferHeaderSize + TransferBlockSize;  // 524

// Byte 3 of the datagram.
enum : uint8_t {
    ftData = 1,
    ftAck = 2,
    ftLastData = 4,
    ftFinished = 5,
    ftDone = 6,
    ftHello = 10,        // phHello
    ftHelloAnswer = 11,  // phHelloAnswer
};
// The n byte of an acknowledgement that covers everything below it.
constexpr uint8_t AckAllBelow = 255;

// [hi][lo][0][1 or 4][crc][seq LE][data]; data of at most 512 bytes.
TTransferBytes BuildDataDatagram(TTransferId id, uint32_t seq, const uint8_t* data, size_t len,
                                 bool last);
// [hi][lo][n][2][crc][seq LE].
TTransferBytes BuildAckDatagram(TTransferId id, uint32_t seq, uint8_t n);
// [hi][lo][255][6][crc][seq LE].
TTransferBytes BuildDoneDatagram(TTransferId id, uint32_t seq);
// [hi][lo][0][10 or 11][crc].
TTransferBytes BuildHelloDatagram(TTransferId id, bool answer);

struct TTransferDatagram {
    uint8_t Type = 0;
    uint8_t N = 0;  // ftAck's n byte
    uint32_t Seq = 0;
    const uint8_t* Data = nullptr;  // ftData / ftLastData: points into the parsed buffer
    size_t DataLen = 0;
};
// Reads a deciphered datagram of this transfer: checksum, id, type and length must agree
// (data 13..524 bytes, ack and done 12, hellos 8). ftFinished is not taken: no engine sends
// it, so a datagram that claims it is dropped.
std::optional<TTransferDatagram> ParseTransferDatagram(const uint8_t* p, size_t len,
                                                       TTransferId id);

// Twofish-256 with the IV set again before each datagram.
void EncipherTransfer(TChainedCipher& cipher, const TTransferIV& iv, TTransferBytes& d);
void DecipherTransfer(TChainedCipher& cipher, const TTransferIV& iv, uint8_t* p, size_t len);
