// What the program needs to know about the processor and the operating system it runs on.
#pragma once

#include <cstdint>

// True when the EDX word of processor identification leaf 1 has the MMX bit (bit 23).
bool MmxBitSet(uint32_t leaf1Edx);

// True when the processor reports MMX. On processors without the x86 identification
// instruction there is no MMX-only code to protect, so the answer is true.
bool CpuHasMmx();

// True when the operating system offers what the program expects of the NT family of
// Windows (threads, Unicode file names, sockets); every supported system does.
bool PlatformIsNtFamily();
