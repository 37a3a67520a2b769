/*
 * Starts the loopback server and makes the configuration and the server agree with each other.
 * Control runs one way: the server must listen first, its settings then go through a filter into
 * the configuration, and the credentials are read back from there into the server. Until the
 * server listens, nothing in the configuration is changed, so a failed start leaves it as it was.
 */
#include "OfflineDirectorySetup.h"

#include "DataModel/Configuration.h"
#include "Foundation/Clock.h"
#include "OfflineDirectoryServer.h"
#include "Services/Logger.h"

std::unique_ptr<OfflineDirectoryServer> OfflineDirectorySetup::startIfUnconfigured(quint16 port)
{
    const bool directory = Configuration::hasPlaceholderDirectory();
    if (!directory && !Configuration::hasPlaceholderPlaceService())
        return nullptr;
    LogLevel &level = LogLevel::named(QStringLiteral("LocationsAppDelegate"));
    auto server = std::make_unique<OfflineDirectoryServer>();
    server->http().setKeepsRequests(false);
    // Drawing pictures takes a moment; the screens go on meanwhile.
    bool started = server->start(LoopbackHttpServer::Mode::OwnThread, port);
    // Port 0 already means any free port, so only a fixed port gets a second try.
    if (!started && port != 0) {
        DDLogWarn(level, QStringLiteral("The offline directory's port %1 on 127.0.0.1 is taken: it uses a free port for "
                                        "this run, where addresses taken from it in earlier runs do not answer")
                             .arg(port));
        started = server->start(LoopbackHttpServer::Mode::OwnThread, 0);
    }
    if (!started) {
        DDLogError(level, QStringLiteral("No webcam directory or place service is configured, and the offline directory "
                                         "could not listen on 127.0.0.1"));
        return nullptr;
    }
    server->setNewestUpdate(Clock::secondsSince1970());
    // Read after the start, since the port may differ from the one asked for.
    QVariantMap values = server->configuration();
    if (!directory) {
        // A directory of the person's own: the recorded places only stand in for the place service and
        // the reverse geocoder, with the weather site and the browser's hosts that its answers lead to.
        for (const QString &key : values.keys()) {
            // For example, GeoServiceBaseURL stays and DirectoryServiceBaseURL is removed. keys()
            // returns a separate list, so removing entries does not disturb the loop.
            if (!key.startsWith(QLatin1String("GeoService")) && !key.startsWith(QLatin1String("WeatherSite"))
                && key != QLatin1String("BrowserAllowedHostSuffixes") && key != Configuration::kReverseGeocodingBaseURL)
                values.remove(key);
        }
    }
    const QStringList given = Configuration::setForThisRun(values);
    Configuration::setStandInDirectory(directory ? server->baseURL() : QString());
    // Values the person set stay; the server takes the credentials the requests will carry.
    server->setCredentials(Configuration::stringForKey(Configuration::kDirectoryDeveloperID),
                           Configuration::stringForKey(Configuration::kGeoServiceAccount),
                           Configuration::stringForKey(Configuration::kGeoServiceToken));
    if (directory)
        DDLogInfo(level, QStringLiteral("No webcam directory service is configured: the offline directory is in use at %1 "
                                        "for this run (set for it: %2). Set DirectoryServiceBaseURL to use a real service.")
                             .arg(server->baseURL(), given.join(QStringLiteral(", "))));
    else
        DDLogInfo(level, QStringLiteral("No place service is configured: the offline directory's places are in use at %1 "
                                        "for this run (set for it: %2). Set GeoServiceBaseURL to use a real service.")
                             .arg(server->baseURL(), given.join(QStringLiteral(", "))));
    // The caller owns the server and must keep it while the settings point at it.
    return server;
}
