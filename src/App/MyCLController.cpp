#include "App/MyCLController.h"

#include "DataModel/Configuration.h"
#include "DataModel/Logging.h"
#include "Foundation/Bundle.h"
#include "Foundation/TextKey.h"
#include "Foundation/UserDefaults.h"

#include <QFile>
#include <QFileInfo>

MyCLController::MyCLController()
    : m_locationManager(new LocationManager(this))
{
    m_locationManager->setDelegate(this);
    m_locationManager->setDesiredAccuracy(LocationManager::kAccuracyThreeKilometers);
    // A recorded log stands in for a desktop without a location service.
    const QString log = UserDefaults::standardUserDefaults().stringForKey(Configuration::kPositionLogFile);
    if (log.isEmpty())
        return;
    // Kept even when unreadable (the nearby screens then say the position failed), but the person
    // who set it hears why at once instead of guessing.
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        Logging::reportProblem(QStringLiteral("The position log %1 cannot be read (%2); no position is found.")
                                   .arg(QFileInfo(log).absoluteFilePath(), file.errorString()));
    LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(log));
}

MyCLController *MyCLController::sharedInstance()
{
    // Never destroyed: the application delegate may stop the updates while statics are torn down.
    static MyCLController *const instance = new MyCLController;
    return instance;
}

QString MyCLController::positionText(const Location &location)
{
    if (location.horizontalAccuracy < 0)
        return QStringLiteral("");
    // asprintf formats as the C locale does, whatever the person's locale.
    return QString::asprintf("%.4f %.4f", location.latitude, location.longitude);
}

QString MyCLController::errorMessage(const LocationError &error, bool *denied)
{
    *denied = false;
    if (error.domain != LocationError::kDomain) {
        return QStringLiteral("Error domain: \"%1\"  Error code: %2\nDescription: \"%3\"\n")
            .arg(error.domain)
            .arg(error.code)
            .arg(error.localizedDescription);
    }
    switch (error.code) {
    case LocationError::LocationUnknown:
        return Bundle::localizedString("LocationUnknown"_tk) + QLatin1Char('\n');
    case LocationError::Denied:
        *denied = true;
        return Bundle::localizedString("LocationDenied"_tk) + QLatin1Char('\n');
    default:
        return QStringLiteral("%1 %2\n").arg(Bundle::localizedString("GenericLocationError"_tk)).arg(error.code);
    }
}

void MyCLController::locationManagerDidUpdateLocation(LocationManager *, const Location &location)
{
    const QString text = positionText(location);
    if (!m_delegate)
        return;
    m_delegate->setCurrentLocationDenied(false);
    m_delegate->newLocationUpdate(text);
}

void MyCLController::locationManagerDidFail(LocationManager *, const LocationError &error)
{
    bool denied = false;
    const QString message = errorMessage(error, &denied);
    m_isError = true;
    if (!m_delegate)
        return;
    m_delegate->setCurrentLocationDenied(denied);
    m_delegate->newError(message);
    // The delegate may clear itself on the way.
    if (m_delegate)
        m_delegate->newLocationUpdate(QStringLiteral(""));
}
