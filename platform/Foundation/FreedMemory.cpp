#include "FreedMemory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <QThread>

#include "DelayedCall.h"

namespace {

const QString kCallName = QStringLiteral("FreedMemory");
std::atomic<int> s_returned{0};

} // namespace

void FreedMemory::returnToSystemSoon()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread() || isReturnPending())
        return;
    DelayedCall::perform(application, kDelaySeconds, [] { returnToSystem(); }, kCallName);
}

void FreedMemory::returnToSystem()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    ++s_returned;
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
