#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QStringList>

class SerialQueue;

// The search for a document by name in a container's Documents folder: one complete scan on a
// worker, whose end is announced on the main thread unless the query was stopped or destroyed
// first. Main thread, but for the scan.
class CloudQuery final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudQuery)

public:
    CloudQuery(const QString &container, const QString &fileName);
    ~CloudQuery() override;

    // Called once the scan has gathered every result.
    void setDidFinishGathering(std::function<void()> handler) { m_didFinishGathering = std::move(handler); }
    void startQuery();
    void stopQuery();
    void disableUpdates() {}
    bool isStarted() const { return m_started; }
    // The paths of the items found, in path order.
    QStringList results() const { return m_results; }

private:
    QString m_container;
    QString m_fileName;
    std::function<void()> m_didFinishGathering;
    QStringList m_results;
    bool m_started = false;
    quint64 m_generation = 0;
    std::unique_ptr<SerialQueue> m_queue;
};
