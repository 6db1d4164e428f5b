// The program's general pseudo-random generator, drawn from the operating system's
// cryptographic generator.
#pragma once

#include <cstddef>
#include <cstdint>

// A number in 0 .. range-1 (0 when range <= 0), like the classic Random(Range).
int32_t Random(int32_t range);
// Fills len bytes with strong random bytes.
void RandomBytes(void* out, size_t len);
