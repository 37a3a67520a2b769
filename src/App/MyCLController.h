#pragma once

#include <QObject>
#include <QString>

#include "Location/LocationManager.h"

// The receiver of MyCLController's reports; the application delegate.
class MyCLControllerDelegate {
public:
    virtual ~MyCLControllerDelegate() = default;
    // The position as text: "latitude longitude" with four decimals each, or "" for a fix without
    // a valid accuracy and after a failure.
    virtual void newLocationUpdate(const QString &text) = 0;
    virtual void newError(const QString &text) = 0;
    virtual void setCurrentLocationDenied(bool denied) = 0;
};

// Wraps the one location manager of the program, at about three kilometres' accuracy, and reports
// each fix or failure to its delegate as text.
class MyCLController final : public QObject, public LocationManagerDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyCLController)

public:
    static MyCLController *sharedInstance();

    LocationManager *locationManager() const { return m_locationManager; }
    MyCLControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(MyCLControllerDelegate *delegate) { m_delegate = delegate; }
    // A failure was reported at some time in this run.
    bool hasError() const { return m_isError; }

    void locationManagerDidUpdateLocation(LocationManager *manager, const Location &location) override;
    void locationManagerDidFail(LocationManager *manager, const LocationError &error) override;

    // "%.4f %.4f" of latitude and longitude in the C locale; "" without a valid accuracy.
    static QString positionText(const Location &location);
    // The failure as the person reads it (each line ends in a line break); sets whether it was a
    // denial.
    static QString errorMessage(const LocationError &error, bool *denied);

private:
    MyCLController();

    LocationManager *m_locationManager = nullptr;
    MyCLControllerDelegate *m_delegate = nullptr;
    bool m_isError = false;
};
