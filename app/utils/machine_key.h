// A key bound to this machine and the hex form of 16-byte digests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// The digest bytes as upper-case hex, two characters per byte, high nibble first.
std::string DigestToHexUpper(std::span<const uint8_t> Digest);

// MD5 of the machine's id text (/etc/machine-id, else /var/lib/dbus/machine-id, else the host
// name): the same on one machine, different between machines.
std::array<uint8_t, 16> VolumeSerialDigest();
