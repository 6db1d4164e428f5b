#include "platform/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ with glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The GUI thread's arena and one for all the others: the media and network threads allocate
// little once they run.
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
