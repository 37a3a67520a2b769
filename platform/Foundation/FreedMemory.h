#pragma once

// Memory that the program freed but the C library keeps for later: after a heavy screen (a movie,
// a stream, a map with its tiles) went, most of its memory lies free in the allocator's arenas,
// those of the worker threads too, and would stay counted against the program until it ends.
class FreedMemory final {
public:
    FreedMemory() = delete;

    // Main thread: hands the free memory back to the system kDelaySeconds later, once what goes
    // with the caller (deferred deletes, threads finishing) is gone too; calls until then share one.
    static void returnToSystemSoon();
    // Hands it back now; a few milliseconds' work. Once the everyday libraries are marked, the
    // pages of libraries mapped since (those of the screen that went) go too (LibraryPages).
    static void returnToSystem();
    // The libraries mapped now are those the program's everyday screens use; main thread.
    static void markEverydayLibraries();
    // Times the memory went back so far.
    static int returnedCount();
    // A hand-back asked for by returnToSystemSoon is still waiting.
    static bool isReturnPending();

    static constexpr double kDelaySeconds = 0.2;
};
