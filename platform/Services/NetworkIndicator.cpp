/*
 * Runs count changes on the main thread and signals only when the count moves between zero and
 * above zero, so two overlapping operations give one show and one hide.
 */
#include "NetworkIndicator.h"

#include <QCoreApplication>
#include <QThread>

#include "Foundation/DispatchQueue.h"

NetworkIndicator &NetworkIndicator::shared() {
    static NetworkIndicator *indicator = [] {
        auto *created = new NetworkIndicator;
        // Its signal belongs to the main thread, whichever thread asked first.
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *indicator;
}

void NetworkIndicator::increaseNetworkUse() {
    runOnMain([this] { apply(m_count + 1); });
}

void NetworkIndicator::decreaseNetworkUse() {
    runOnMain([this] { apply(qMax(0, m_count - 1)); });
}

void NetworkIndicator::resetNetworkUse() {
    // Zeroing the count alone would leave the indicator showing. The decrease that follows clamps
    // -1 back to 0 and lets apply() compare that with m_visible and emit the change.
    runOnMain([this] {
        m_count = 0;
        decreaseNetworkUse();
    });
}

void NetworkIndicator::apply(int newCount) {
    m_count = newCount;
    const bool visible = m_count > 0;
    if (visible == m_visible)
        return;
    m_visible = visible;
    Q_EMIT indicatorVisibleChanged(visible);
}
