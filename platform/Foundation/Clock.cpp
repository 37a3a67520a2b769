#include "Clock.h"

#include <cmath>

#include <QMutex>

#include "DelayedCall.h"

namespace {

QMutex s_mutex;
bool s_fixed = false;
double s_fixedSeconds = 0; // the time while fixed
double s_offset = 0;       // added to the system time while not fixed

double systemSeconds()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

} // namespace

QDateTime Clock::now()
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(secondsSince1970() * 1000.0), Qt::UTC);
}

double Clock::secondsSince1970()
{
    QMutexLocker locker(&s_mutex);
    return s_fixed ? s_fixedSeconds : systemSeconds() + s_offset;
}

void Clock::setFixed(const QDateTime &time)
{
    setFixedSeconds(time.toMSecsSinceEpoch() / 1000.0);
}

void Clock::setFixedSeconds(double secondsSince1970)
{
    QMutexLocker locker(&s_mutex);
    s_fixed = true;
    s_fixedSeconds = secondsSince1970;
}

void Clock::advance(double seconds)
{
    double target = 0;
    {
        QMutexLocker locker(&s_mutex);
        if (!s_fixed) {
            s_offset += seconds;
            return;
        }
        target = s_fixedSeconds + seconds;
    }
    // Time moves from one due call to the next, so calls made on the way fall due as they would.
    DelayedCall::runDueUntil(target);
    setFixedSeconds(target);
}

void Clock::useSystemTime()
{
    {
        QMutexLocker locker(&s_mutex);
        s_fixed = false;
        s_offset = 0;
    }
    DelayedCall::runDue();
}

bool Clock::isFixed()
{
    QMutexLocker locker(&s_mutex);
    return s_fixed;
}
