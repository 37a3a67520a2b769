#pragma once

#include <memory>

#include <QObject>
#include <QString>

class BookmarkDocument;
class CloudQuery;
class LocationsList;
class SerialQueue;
struct Notification;

// The model's cloud side: finds the document "Bookmarks.qnb" in the container, opens it, creates
// it from the local lists, deletes it, closes it for the background, follows its state changes and
// keeps the crash marker "iCloudReadingProgress" written through at every change. LocationsList
// owns one and answers for it; the steps are named as they follow one another in time. Every
// completion checks that its document is still the model's: one released meanwhile does nothing.
// Main thread, but for the container lookups and the deletion, which run on a worker.
class CloudSync final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CloudSync)

public:
    static constexpr const char *kReadingProgressKey = "iCloudReadingProgress";
    static constexpr const char *kLoadCallName = "loadiCloudData";
    static constexpr double kBusyRetrySeconds = 10.0;

    explicit CloudSync(LocationsList &model);
    ~CloudSync() override;

    BookmarkDocument *bookmarkDocument() const { return m_document.get(); }
    void setBookmarkDocument(std::unique_ptr<BookmarkDocument> document);
    CloudQuery *query() const { return m_query.get(); }

    void registerForStateChanges();
    void unregisterForStateChanges();
    // Registered while sync is switched on and the program is not in the background.
    void followActivation();

    void loadiCloudData();
    void loadiCloudDataWithUbiquityContainer(const QString &container);
    void queryDidFinishGathering();
    void loadData(const CloudQuery &query);
    void saveDataToiCloud();
    void saveDataToUbiquityContainer(const QString &container);
    void deleteDataFromiCloud();
    void closeiCloudDocument();
    void iCloudOnFreeze();
    void iCloudOnUnfreeze();
    void bookmarksHaveChanged(const Notification &notification);
    // The cloud block was let go: a state change that came while it was held is taken up now, once.
    void blockReleased();

    bool didLoadingICloudCrash(bool clear);
    bool isiCoudDocumentOpen() const;
    bool isiCloudDocumentNormalOrBusy() const;

    static int readingProgress();
    static void setReadingProgress(int progress);

private:
    void openCompleted(BookmarkDocument *document, bool success);
    void handleState(BookmarkDocument *document);
    // Off the main thread, then back with the container (empty: none).
    void withContainer(std::function<void(const QString &container)> then);
    void releaseDocument();

    LocationsList &m_model;
    std::unique_ptr<BookmarkDocument> m_document;
    std::unique_ptr<CloudQuery> m_query;
    std::unique_ptr<SerialQueue> m_worker;
    bool m_registered = false;
    bool m_frozen = false;
    bool m_stateChangeWhileBlocked = false;
    quint64 m_nextBackgroundTask = 1;
};
