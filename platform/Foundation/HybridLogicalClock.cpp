/*
 * Issues ordered stamps from a shared millisecond and counter pair under one mutex. Making a stamp
 * and observing a foreign one both only move that pair forward, so a wall clock set back cannot
 * reorder stamps.
 */
#include "HybridLogicalClock.h"

#include <cmath>
#include <limits>

#include "Clock.h"

namespace {

qint64 hlcWallMillis()
{
    return qint64(std::floor(Clock::secondsSince1970() * 1000.0));
}

} // namespace

const QString &HlcStamp::Node::null()
{
    static const QString none;
    return none;
}

QString HybridLogicalClock::node() const
{
    QMutexLocker lock(&m_mutex);
    return m_node;
}

void HybridLogicalClock::setNode(const QString &node)
{
    QMutexLocker lock(&m_mutex);
    m_node = node;
}

qint64 HybridLogicalClock::wallMillis() const
{
    // Runs with the mutex held when called from now() or observe(), so a supplied wall function
    // must not call this clock's locking methods: the mutex is not recursive.
    return m_wall ? m_wall() : hlcWallMillis();
}

HlcStamp HybridLogicalClock::now()
{
    QMutexLocker lock(&m_mutex);
    const qint64 wall = wallMillis();
    if (wall > m_millis) {
        m_millis = wall;
        m_counter = 0;
    } else if (m_counter == std::numeric_limits<quint32>::max()) {
        // Carried, never wrapped: a wrapped counter would make a stamp earlier than the last.
        ++m_millis;
        m_counter = 0;
    } else {
        // With the last stamp at 1005/3 and the wall at 1000, the next is 1005/4.
        ++m_counter;
    }
    return {m_millis, m_counter, m_node};
}

void HybridLogicalClock::observe(const HlcStamp &stamp)
{
    QMutexLocker lock(&m_mutex);
    if (stamp.millis > wallMillis() + kMaximumAheadMillis)
        return;
    if (stamp.millis > m_millis || (stamp.millis == m_millis && stamp.counter > m_counter)) {
        m_millis = stamp.millis;
        m_counter = stamp.counter;
    }
}

HlcStamp HybridLogicalClock::latest() const
{
    QMutexLocker lock(&m_mutex);
    return {m_millis, m_counter, m_node};
}
