#include "Clock.h"

#include <cmath>

#include <QMutex>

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
    QMutexLocker locker(&s_mutex);
    if (s_fixed)
        s_fixedSeconds += seconds;
    else
        s_offset += seconds;
}

void Clock::useSystemTime()
{
    QMutexLocker locker(&s_mutex);
    s_fixed = false;
    s_offset = 0;
}

bool Clock::isFixed()
{
    QMutexLocker locker(&s_mutex);
    return s_fixed;
}
