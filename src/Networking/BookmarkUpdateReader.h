#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

class WebcamElement;

// Brings bookmarked directory webcams up to date: asks the directory for their details 25 ids at a
// time, writes the answers into the stored bookmarks, marks those the directory no longer returns
// as removed and saves the bookmarks without counting that as a user change. Runs on the delegate's
// one-wide refresh queue; the stored bookmarks change on the main thread only, handed there without
// waiting, so that a quit, which waits for the queue, never waits for a refresh that waits for it.
// While the offline directory stands in for the service, it fills in the webcams it holds and marks
// none as removed: it knows only its own.
class BookmarkUpdateReader final {
    Q_DISABLE_COPY_MOVE(BookmarkUpdateReader)

public:
    using Bookmarks = QList<std::shared_ptr<WebcamElement>>;
    // Normalised id → the copy the refresh was given.
    using Index = QHash<QString, std::shared_ptr<WebcamElement>>;

    static constexpr int kBatchSize = 25;
    static constexpr int kTimeoutMs = 10000;
    // A batch's whole answer, however steadily it drips.
    static constexpr int kDeadlineMs = 30000;
    // Tests shorten it.
    static void setDeadlineMs(int milliseconds) { s_deadlineMs = milliseconds; }

    // The 14 values a directory webcam object gives its bookmark.
    struct Details {
        QString title;
        double lastUpdate = 0;
        double lastUpdateCheck = 0;
        qint64 views = 0;
        qint64 rating = 0;
        QString ratingCount;
        QString geoRSSPoint;
        QString city;
        QString timelapse;
        QString directURL;
        qint64 directInterval = 0;
        QString videoURL;
        qint64 active = 1;
        QString refererURL;
    };

    BookmarkUpdateReader() = default;
    ~BookmarkUpdateReader() = default;

    // The whole refresh, on the calling thread (the refresh queue).
    void updateListElements(const Bookmarks &list);
    // One batch; true when the answer was read. Ids the answer returns leave foundIds.
    bool loadWebcamTravelSetDetails(const QString &address, const QString &searchIds, const Index &indexIds,
                                    Index &foundIds);

    // Ends a running refresh: its request is aborted, later batches are not asked and what was not
    // yet handed to the main thread is dropped. Any thread; for quitting.
    void cancel() { *m_cancelled = true; }
    bool isCancelled() const { return *m_cancelled; }

    std::shared_ptr<WebcamElement> currentLocation() const;

    // A webcam object's id as decimal text, whether the answer wrote it as a text or a number;
    // none when it is no directory id.
    static std::optional<QString> normalisedId(const QJsonValue &id);
    // The values of a webcam object that has "webcamid" and "title"; none otherwise.
    static std::optional<Details> readDetails(const QJsonObject &webcam, double now);

private:
    struct Fetched {
        bool ok = false;
        QByteArray body;
    };
    Fetched fetch(const QString &address);

    mutable QMutex m_mutex;
    std::shared_ptr<WebcamElement> m_currentLocation;
    // Shared with the blocks handed to the main thread, which may run after the reader is gone.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    // That the stand-in marks nothing is logged once a run.
    std::atomic<bool> m_standInNoticed = false;
    static inline std::atomic<int> s_deadlineMs{kDeadlineMs};
};
