/*
 * Caps the number of malloc arenas through mallopt under glibc; with any other C library it does
 * nothing.
 */
#include "AllocatorArenas.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void AllocatorArenas::limit()
{
#if defined(__GLIBC__)
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "arena_max")))
        return;
    mallopt(M_ARENA_MAX, kMaximum);
#endif
}
