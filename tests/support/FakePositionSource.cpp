/*
 * Plays a position source without hardware: failing() and fixing() preset an error or a fix, and
 * startUpdates() emits it at once, within the call. Receivers must therefore be connected before
 * the start.
 */
#include "FakePositionSource.h"

#include <QDateTime>

FakePositionSource::FakePositionSource(QObject *parent)
    : QGeoPositionInfoSource(parent)
{}

FakePositionSource *FakePositionSource::failing(Error error, QObject *parent)
{
    auto *source = new FakePositionSource(parent);
    source->m_error = error;
    return source;
}

FakePositionSource *FakePositionSource::fixing(const QGeoPositionInfo &fix, QObject *parent)
{
    auto *source = new FakePositionSource(parent);
    source->m_fix = fix;
    return source;
}

QGeoPositionInfo FakePositionSource::fix(double latitude, double longitude, double accuracy)
{
    // Stamped with the present time, as a position without a valid time does not count as valid.
    QGeoPositionInfo info(QGeoCoordinate(latitude, longitude), QDateTime::currentDateTimeUtc());
    if (accuracy >= 0)
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
    return info;
}

void FakePositionSource::setUpdateInterval(int msec)
{
    QGeoPositionInfoSource::setUpdateInterval(msec);
}

QGeoPositionInfo FakePositionSource::lastKnownPosition(bool) const
{
    return m_fix.value_or(QGeoPositionInfo());
}

void FakePositionSource::startUpdates()
{
    ++s_starts;
    // A fix takes precedence over an error; with neither, the start is only counted.
    if (m_fix) {
        Q_EMIT positionUpdated(*m_fix);
    } else if (m_error != NoError) {
        // Stored before the signal, so that a slot asking error() already sees it.
        m_lastError = m_error;
        Q_EMIT errorOccurred(m_error);
    }
}

void FakePositionSource::requestUpdate(int)
{
    startUpdates();
}
