#pragma once

#include <memory>

#include <QtGlobal>

#include "DataModel/Configuration.h"

class OfflineDirectoryServer;

// At start: while the configured directory service is still the placeholder of the default
// configuration, the program serves its recorded directory itself on 127.0.0.1 and points the
// directory, image and place settings the person did not set at it, for this run only. With a
// directory of the person's own but the place service still the placeholder, it serves only the
// recorded places, for the place settings the person did not set.
class OfflineDirectorySetup final {
public:
    OfflineDirectorySetup() = delete;

    // The same port at every start, so that addresses taken from the directory (a camera of one's
    // own added from it) still answer after a restart.
    static constexpr quint16 kDefaultPort = Configuration::kStandInDirectoryPort;

    // The running server, on a thread of its own, on `port` or, when that is taken, on a free port
    // (logged); none when both services are configured or the server could not start (both are
    // logged). Needs Configuration::setup() first.
    static std::unique_ptr<OfflineDirectoryServer> startIfUnconfigured(quint16 port = kDefaultPort);
};
