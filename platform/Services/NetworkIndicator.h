#pragma once

#include <QObject>

// One program-wide count of running network operations; the activity indicator shows while it is
// above 0. Callable from any thread: the count changes on the main thread only, so a call from
// elsewhere returns before the count changes.
class NetworkIndicator final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkIndicator)

public:
    static NetworkIndicator &shared();

    void increaseNetworkUse();
    void decreaseNetworkUse(); // never below 0
    void resetNetworkUse();

    int count() const { return m_count; }
    bool isIndicatorVisible() const { return m_visible; }

Q_SIGNALS:
    void indicatorVisibleChanged(bool visible);

private:
    NetworkIndicator() = default;
    void apply(int newCount);

    int m_count = 0;
    bool m_visible = false;
};
