#include "Clock.h"

#include <algorithm>
#include <cmath>

#include <QMutex>

#include "DelayedCall.h"
#include "DispatchQueue.h"

namespace {

QMutex s_clockMutex;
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
    QMutexLocker locker(&s_clockMutex);
    return s_fixed ? s_fixedSeconds : systemSeconds() + s_offset;
}

void Clock::setFixed(const QDateTime &time)
{
    setFixedSeconds(time.toMSecsSinceEpoch() / 1000.0);
}

void Clock::setFixedSeconds(double secondsSince1970)
{
    QMutexLocker locker(&s_clockMutex);
    s_fixed = true;
    s_fixedSeconds = secondsSince1970;
}

void Clock::advance(double seconds)
{
    const auto add = [](double step) {
        QMutexLocker locker(&s_clockMutex);
        if (s_fixed)
            s_fixedSeconds += step;
        else
            s_offset += step;
    };
    if (!isFixed() || !MainQueue::isMainThread()) {
        add(seconds);
        return;
    }
    // Time moves from one due delayed call to the next, so calls made on the way fall due as they
    // would; every move is an addition, so advances from other threads still add up.
    double remaining = seconds;
    for (;;) {
        const double wait = DelayedCall::nextDueTime() - secondsSince1970();
        // A nanosecond of slack absorbs the rounding of sums of fractions of a second.
        if (!(wait <= remaining + 1e-9)) {
            add(remaining);
            return;
        }
        const double step = std::max(0.0, wait);
        add(step);
        remaining -= step;
        DelayedCall::runNextDue();
    }
}

void Clock::useSystemTime()
{
    {
        QMutexLocker locker(&s_clockMutex);
        s_fixed = false;
        s_offset = 0;
    }
    DelayedCall::runDue();
}

bool Clock::isFixed()
{
    QMutexLocker locker(&s_clockMutex);
    return s_fixed;
}
