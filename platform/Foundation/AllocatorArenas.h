#pragma once

// The C library's allocator gives a thread that finds the arenas in use one of its own, up to eight
// per core. The program runs dozens of threads (image workers, a movie's decoders, the map's tile
// drawers), and every arena keeps the free space at its top for later: handing freed memory back
// (FreedMemory) cannot reach it, so after a movie each of its decoders' arenas stayed resident.
// Threads sharing a few arenas keep far less aside; the small blocks they take most often come
// from a cache of each thread's own, without the arena's lock.
class AllocatorArenas final {
public:
    AllocatorArenas() = delete;

    // Call first thing in main, before any thread: arenas made before stay. A limit set from
    // outside (MALLOC_ARENA_MAX, or GLIBC_TUNABLES naming arena_max) holds instead.
    static void limit();

    static constexpr int kMaximum = 4;
};
