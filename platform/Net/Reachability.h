#pragma once

#include <optional>

#include <QObject>

// The state of the internet connection: 0 not reachable, 1 over a mobile network, 2 over Wi-Fi (or
// any other medium). Without a back end that answers, the network counts as reachable over Wi-Fi.
class Reachability final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Reachability)

public:
    enum NetworkStatus { NotReachable = 0, ReachableViaMobile = 1, ReachableViaWiFi = 2 };

    // Lives on the main thread; call it there.
    static Reachability &shared();

    // Loads the system's back end and follows its reports; false when no back end answers.
    bool startNotifier();
    void stopNotifier();

    int currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NotReachable; }

    // For tests: a status that wins over the back end's until cleared.
    void setForcedStatus(std::optional<int> status);

Q_SIGNALS:
    // Emitted on the main thread when the status changes.
    void reachabilityChanged(int status);

private:
    Reachability() = default;
    int backendStatus() const;
    void update();

    std::optional<int> m_forcedStatus;
    int m_lastStatus = ReachableViaWiFi;
    bool m_notifying = false;
};
