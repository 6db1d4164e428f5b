#include "platform/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ with glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The main arena and one more, shared by all threads: the media and network threads allocate
// little once they run, and each arena of its own would keep its freed pages.
constexpr int MallocArenas = 2;

}  // namespace

void LimitMallocArenas() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, MallocArenas);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
