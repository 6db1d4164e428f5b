/*
 * Asks the processor through CPUID whether it has MMX, answering yes on other architectures, and
 * always answers yes to the NT-family question.
 */
#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

bool MmxBitSet(uint32_t leaf1Edx) {
    return (leaf1Edx & (1u << 23)) != 0;
}

bool CpuHasMmx() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;  // leaf 1 not available
    }
    return MmxBitSet(edx);
#else
    return true;
#endif
}

bool PlatformIsNtFamily() {
    return true;
}
