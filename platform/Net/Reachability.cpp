/*
 * Turns the platform's network reports into one of three status numbers and signals when that
 * number changes. Back-end reports and forced statuses both end in update(), which works out the
 * status afresh, compares it with the last one announced and emits only on a difference. A forced
 * status takes precedence over the back end's.
 */
#include "Reachability.h"

#include <algorithm>

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QThread>

Reachability &Reachability::shared()
{
    static Reachability *instance = [] {
        auto *reachability = new Reachability;
        // With an application object present, the instance moves to its thread, so the queued
        // reports run there whichever thread asked first.
        if (auto *app = QCoreApplication::instance())
            reachability->moveToThread(app->thread());
        return reachability;
    }();
    return *instance;
}

bool Reachability::startNotifier()
{
    if (m_notifying)
        return true;
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return false;
    auto *information = QNetworkInformation::instance();
    if (!information)
        return false;
    // Set before update() below, because backendStatus() asks the back end only while this is
    // true.
    m_notifying = true;
    // Reports may come from the back end's own thread; queued, they reach us on ours.
    connect(information, &QNetworkInformation::reachabilityChanged, this, &Reachability::update,
            Qt::QueuedConnection);
    connect(information, &QNetworkInformation::transportMediumChanged, this, &Reachability::update,
            Qt::QueuedConnection);
    update();
    return true;
}

void Reachability::stopNotifier()
{
    if (auto *information = QNetworkInformation::instance())
        disconnect(information, nullptr, this, nullptr);
    m_notifying = false;
}

int Reachability::backendStatus() const
{
    const auto *information = m_notifying ? QNetworkInformation::instance() : nullptr;
    if (!information)
        return ReachableViaWiFi;
    // Local and site connectivity still reach cameras on the same network.
    if (information->reachability() == QNetworkInformation::Reachability::Disconnected)
        return NotReachable;
    if (information->transportMedium() == QNetworkInformation::TransportMedium::Cellular)
        return ReachableViaMobile;
    return ReachableViaWiFi;
}

int Reachability::currentReachabilityStatus() const
{
    return m_forcedStatus.value_or(backendStatus());
}

void Reachability::setForcedStatus(std::optional<int> status)
{
    // Out-of-range values go to the nearest status: 7 becomes 2, -1 becomes 0. An empty optional
    // gives the decision back to the back end.
    if (status)
        status = std::clamp(*status, int(NotReachable), int(ReachableViaWiFi));
    m_forcedStatus = status;
    update();
}

void Reachability::update()
{
    const int status = currentReachabilityStatus();
    if (status == m_lastStatus)
        return;
    // Stored before the signal, so a slot that calls setForcedStatus() is compared with the new
    // status.
    m_lastStatus = status;
    Q_EMIT reachabilityChanged(status);
}
