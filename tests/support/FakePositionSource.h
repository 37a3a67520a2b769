#pragma once

#include <optional>

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

// A position source that answers each start with one fix, one error or nothing at all, as a test
// sets it up; it counts the starts of all instances.
class FakePositionSource final : public QGeoPositionInfoSource {
    Q_OBJECT

public:
    // Silent: started, it never answers.
    explicit FakePositionSource(QObject *parent = nullptr);
    static FakePositionSource *failing(Error error, QObject *parent);
    static FakePositionSource *fixing(const QGeoPositionInfo &fix, QObject *parent);
    // A fix at the coordinate, with the accuracy in metres unless it is negative.
    static QGeoPositionInfo fix(double latitude, double longitude, double accuracy);

    static int starts() { return s_starts; }
    static void resetStarts() { s_starts = 0; }

    void setUpdateInterval(int msec) override;
    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_lastError; }

public Q_SLOTS:
    void startUpdates() override;
    void stopUpdates() override {}
    void requestUpdate(int timeout = 0) override;

private:
    static inline int s_starts = 0;
    std::optional<QGeoPositionInfo> m_fix;
    Error m_error = NoError;
    Error m_lastError = NoError;
};
