#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "Location.h"
#include "LocationError.h"

class LocationManager;

// The receiver of a LocationManager's reports, on the main thread.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateLocation(LocationManager *manager, const Location &location) = 0;
    virtual void locationManagerDidFail(LocationManager *manager, const LocationError &error) = 0;
};

// The device's position from the desktop's location service (GeoClue, through Qt Positioning), or
// from a source that tests or the person's settings put in its place. Qt Positioning is reached
// through a module (PositionBackend) loaded by the first start or question about the service.
// Between start and stop it reports fixes and errors to its delegate; when neither comes within the
// fix time-out it reports LocationError::LocationUnknown, so a waiting screen is never left waiting.
class LocationManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocationManager)

public:
    // Makes a QGeoPositionInfoSource, or null.
    using SourceFactory = std::function<QObject *(QObject *parent)>;
    static inline const QString kModuleName = QStringLiteral("dederu_positioning");

    static constexpr double kAccuracyBest = 0;
    static constexpr double kAccuracyThreeKilometers = 3000;
    static constexpr int kDefaultFixTimeoutMs = 30000;

    explicit LocationManager(QObject *parent = nullptr);
    ~LocationManager() override;

    // Whether positions can be had at all: the desktop's location service is installed, or a
    // factory stands in for it.
    static bool locationServicesEnabled();
    // Process-wide: every later start takes its source from the factory.
    static void useSourceFactory(SourceFactory factory);
    // Process-wide: location services count as switched off.
    static void useNoSource();
    // Process-wide: the desktop's location service again.
    static void useDesktopSource();
    // Sources that replay a recorded NMEA log at its own pace, for desktops without a location
    // service and for tests. A log that cannot be read fails each start.
    static SourceFactory logFileSourceFactory(const QString &path);

    LocationManagerDelegate *delegate() const { return m_delegate; }
    void setDelegate(LocationManagerDelegate *delegate) { m_delegate = delegate; }
    // In metres; coarser accuracy lets the service answer from the network instead of satellites.
    double desiredAccuracy() const { return m_desiredAccuracy; }
    void setDesiredAccuracy(double metres) { m_desiredAccuracy = metres; }
    int fixTimeoutMs() const { return m_fixTimeoutMs; }
    void setFixTimeoutMs(int milliseconds) { m_fixTimeoutMs = milliseconds; }

    // Starts a new source; without location services the delegate gets an error instead.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return m_updating; }

private:
    static QObject *createDesktopSource(QObject *parent);
    static bool desktopServiceAvailable();
    void positionUpdated(const Location &location);
    void report(const LocationError &error);
    // Reports from the event loop, dropped when a later start or a stop came first.
    void reportLater(const LocationError &error);

    LocationManagerDelegate *m_delegate = nullptr;
    double m_desiredAccuracy = kAccuracyBest;
    QPointer<QObject> m_source;
    void startFixTimeout();
    void stopFixTimeout();

    int m_fixTimeoutMs = kDefaultFixTimeoutMs;
    bool m_updating = false;
    unsigned m_start = 0;
};
