// Low-TTL gate openers: the IPv4 + UDP datagram as a raw sender would build it, its checksum,
// and the sender that needs no privilege: the path's own UDP socket with the TTL set for one
// datagram only (sendmsg with an IP_TTL control message).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t RawBufferSize = 4096;
constexpr size_t RawHeaderSize = 28;  // IPv4 header 20 + UDP header 8
constexpr size_t RawMaxPayload = RawBufferSize - RawHeaderSize;  // 4068

// RFC 1071 over len bytes: 16-bit words in memory order, an odd last byte completed by a zero
// byte, carries folded; the one's complement stored in the order the words were read.
uint16_t InternetChecksum(const uint8_t* data, size_t len);

enum class TRawBuildResult { Ok, BadSource, BadDestination, PayloadTooLong };

// Fills buffer (cleared and resized to 28 + payload size) with the datagram, dest with the
// destination and totalLength with 28 + payload size. The UDP checksum follows RFC 768: a
// computed 0 goes out as 0xFFFF. Addresses are dotted-decimal (inet_pton); text that is no
// address is refused, never taken as 255.255.255.255. Payloads over 4068 bytes are refused.
TRawBuildResult BuildRawDatagram(const std::string& srcIp, uint16_t srcPort,
                                 const std::string& dstIp, uint16_t dstPort,
                                 const uint8_t* payload, size_t size, std::vector<uint8_t>& buffer,
                                 sockaddr_in& dest, uint16_t& totalLength, uint8_t ttl);

// Sends size payload bytes from the bound UDP socket fd to dstIp:dstPort with this TTL for
// that datagram alone. No privilege needed. False on any failure (nothing is raised).
bool SendRawUDP(int fd, const std::string& dstIp, uint16_t dstPort, const uint8_t* payload,
                size_t size, uint8_t ttl);

// The 10-byte payload of every gate opener.
extern const std::string GateOpenerPayload;  // "GateOpener"
