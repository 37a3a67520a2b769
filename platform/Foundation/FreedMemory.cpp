/*
 * Gives freed heap memory, and pages of libraries outside the marked set, back to the system, at
 * once or through one delayed call on the application object. That call's name is the only record
 * that a hand-back is pending.
 */
#include "FreedMemory.h"

#include <atomic>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <QThread>

#include "DelayedCall.h"
#include "LibraryPages.h"

namespace {

const QString kCallName = QStringLiteral("FreedMemory");
std::atomic<int> s_returned{0};
// Set once on the main thread, read by the hand-backs that run there.
std::optional<QSet<QString>> s_everydayLibraries;

} // namespace

void FreedMemory::returnToSystemSoon()
{
    QCoreApplication *application = QCoreApplication::instance();
    // A request from another thread is dropped, not passed on to the main thread.
    if (!application || QThread::currentThread() != application->thread() || isReturnPending())
        return;
    DelayedCall::perform(application, kDelaySeconds, [] { returnToSystem(); }, kCallName);
}

void FreedMemory::returnToSystem()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    QCoreApplication *application = QCoreApplication::instance();
    // Off the main thread, or before any set is marked, only the allocator's memory goes back.
    if (s_everydayLibraries && application && QThread::currentThread() == application->thread())
        LibraryPages::releaseAllBut(*s_everydayLibraries);
    ++s_returned;
}

void FreedMemory::markEverydayLibraries()
{
    // Marking again replaces the earlier set.
    s_everydayLibraries = LibraryPages::loadedLibraries();
}

int FreedMemory::returnedCount()
{
    return s_returned;
}

bool FreedMemory::isReturnPending()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application && DelayedCall::pendingCount(application, kCallName) > 0;
}
