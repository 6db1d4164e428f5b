// Reflected CRC-32 (polynomial 0xEDB88320) with start value 0 and no final inversion,
// and the two checksum-field forms that datagrams carry.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t CalcCRC32(const void* buf, uint32_t len);

// 32-bit form: four bytes at fieldPos, least significant first.
// Store throws std::out_of_range when the field does not fit; Check then returns false.
void StoreCrc32Field(uint8_t* datagram, size_t len, size_t fieldPos);
bool CheckCrc32Field(uint8_t* datagram, size_t len, size_t fieldPos);  // field is left zeroed

// 16-bit form: two bytes at fieldPos holding bits 16-23 and 8-15 of the checksum.
void StoreCrc16Field(uint8_t* datagram, size_t len, size_t fieldPos);
bool CheckCrc16Field(uint8_t* datagram, size_t len, size_t fieldPos);  // field is left zeroed
