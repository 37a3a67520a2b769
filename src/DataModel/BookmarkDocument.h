#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "Cloud/CloudDocument.h"

class CustomCollectionsElement;
class SearchLocationElement;
class WebcamElement;

// The cloud document "Bookmarks.qnb": the model's three lists as keyed archives, one member each,
// every member dated with its list's change time. Every live document pushes the model's lists to
// the cloud when the model posts "bookmarksChanged". Main thread.
class BookmarkDocument final : public CloudDocument {
    Q_OBJECT

public:
    using Bookmarks = QList<std::shared_ptr<WebcamElement>>;
    using Collections = QList<std::shared_ptr<CustomCollectionsElement>>;
    using SearchEntries = QList<std::shared_ptr<SearchLocationElement>>;

    static constexpr const char *kPackageName = "Bookmarks.qnb";
    static constexpr const char *kCorruptFileName = "corrupt_icloud.plist";
    static constexpr const char *kMountCrashesKey = "kiCloudmountCrashes";

    explicit BookmarkDocument(const QString &fileURL);
    ~BookmarkDocument() override;

    // The push: the model's current lists and change times, saved over the document.
    void bookmarkChanged();
    // After a save went through: the newest of the document's change times is now in the cloud.
    void takeUploadedTimes() const;
    // What the document's lists hold, to be kept as agreed once they are saved.
    std::function<void()> agreementOnSave() const;
    void cleanData();
    // Whether the member can be read now; starts its download when not.
    bool downloadFileIfNotAvailable(const QString &path);

    QString ubiquitousPackage() const { return m_ubiquitousPackage; }
    // Whether the last read found the member in the package (downloaded or not, readable or not).
    bool hadMember(const char *fileName) const { return m_membersRead.contains(QString::fromLatin1(fileName)); }
    const std::optional<Bookmarks> &bookmarks() const { return m_bookmarks; }
    void setBookmarks(const std::optional<Bookmarks> &bookmarks) { m_bookmarks = bookmarks; }
    const std::optional<Collections> &collections() const { return m_collections; }
    void setCollections(const std::optional<Collections> &collections) { m_collections = collections; }
    const std::optional<SearchEntries> &searchHistory() const { return m_searchHistory; }
    void setSearchHistory(const std::optional<SearchEntries> &history) { m_searchHistory = history; }
    // Invalid: no date.
    QDateTime lastBookmarksUpdate() const { return m_lastBookmarksUpdate; }
    void setLastBookmarksUpdate(const QDateTime &date) { m_lastBookmarksUpdate = date; }
    QDateTime lastCollectionUpdate() const { return m_lastCollectionUpdate; }
    void setLastCollectionUpdate(const QDateTime &date) { m_lastCollectionUpdate = date; }
    QDateTime lastSearchHistoryUpdate() const { return m_lastSearchHistoryUpdate; }
    void setLastSearchHistoryUpdate(const QDateTime &date) { m_lastSearchHistoryUpdate = date; }

protected:
    Contents contentsForType() override;
    bool loadFromContents(const std::optional<CloudPackage::Members> &contents) override;

private:
    // The member's bytes, after the download check and the crash copy; nothing, logged, when absent.
    std::optional<QByteArray> memberData(const CloudPackage::Members &members, const char *fileName);
    void takeDate(const char *fileName, const QDateTime &date);

    QString m_ubiquitousPackage;
    QStringList m_membersRead;
    QDateTime m_lastBookmarksUpdate;
    std::optional<Bookmarks> m_bookmarks;
    std::optional<SearchEntries> m_searchHistory;
    std::optional<Collections> m_collections;
    QDateTime m_lastCollectionUpdate;
    QDateTime m_lastSearchHistoryUpdate;
};
