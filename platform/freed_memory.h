// The heap's hold on memory the program has freed.
#pragma once

// Fewer malloc arenas than glibc's default of eight per core: every thread that allocates
// would otherwise get an arena of its own, and each keeps its freed pages. Called at the start
// of main, before any thread.
void LimitMallocArenas();

// Hands the free pages of every malloc arena back to the system (glibc keeps them for reuse
// otherwise). Cheap enough for the end of a call or a session, not for every event.
void ReturnFreedMemory();
