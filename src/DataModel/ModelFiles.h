#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedCodable.h"

class CustomCollectionsElement;
class SearchLocationElement;
class WebcamElement;

// The three list files of the model in Documents: their names and root keys, the keyed archives
// they hold, atomic writing and the modification times that carry the lists' change times. Times
// are kept to whole milliseconds, the precision the file system reports back.
class ModelFiles final {
public:
    ModelFiles() = delete;

    using Bookmarks = QList<std::shared_ptr<WebcamElement>>;
    using Collections = QList<std::shared_ptr<CustomCollectionsElement>>;
    using SearchEntries = QList<std::shared_ptr<SearchLocationElement>>;

    static constexpr const char *kBookmarksFileName = "bookmarks.plist";
    static constexpr const char *kCollectionsFileName = "collections.plist";
    static constexpr const char *kSearchHistoryFileName = "searchhistory.plist";
    static constexpr const char *kBookmarksRootKey = "Bookmarks";
    static constexpr const char *kCollectionsRootKey = "CustomCollections";
    static constexpr const char *kSearchHistoryRootKey = "SearchHistory";
    // The cloud document's bookmarks member names its root in lower case.
    static constexpr const char *kCloudBookmarksRootKey = "bookmarks";

    static QString pathInDocuments(const char *fileName);

    static bool existsWithContent(const QString &path);
    // Invalid when the file does not exist.
    static QDateTime modificationDate(const QString &path);
    static bool setModificationDate(const QString &path, const QDateTime &date);
    // Writes to a temporary file renamed over the old one; creates the folder when needed.
    // With a date, the file carries it as its modification date from the moment it replaces the old
    // one, so a kill never leaves new contents with the time of the write.
    static bool writeAtomically(const QString &path, const QByteArray &data, QString *errorString = nullptr,
                                const std::optional<QDateTime> &date = std::nullopt);
    static std::optional<QByteArray> readFile(const QString &path);
    // Removes what writes of the list files stopped by a kill left in the documents folder: their
    // temporary files ("bookmarks.plist.Ab3dE9"), and a note of an import is left alone. Called at
    // start, before the lists load and while no save runs.
    static void removeLeftTemporaryFiles();

    // Every lasting change of the model's stored state (a list file written, a keychain item stored
    // or removed) passes here when done, so that a test can stop the process between two of them.
    using StepHook = void (*)();
    static void setStepHook(StepHook hook);
    static void stepDone();

    // Seconds since 1970 and dates, both cut to whole milliseconds.
    static double secondsSince1970(const QDateTime &date);
    static QDateTime dateFromSeconds(double secondsSince1970);

    // Copies for a worker thread, which alone touches them: the records stay the main thread's. A
    // record listed twice stays one object, as the archive stores it.
    static Bookmarks copiesOf(const Bookmarks &records);
    static Collections copiesOf(const Collections &collections);
    static SearchEntries copiesOf(const SearchEntries &entries);

    // Keyed archives with one root key. Unarchiving answers nothing when the bytes are no keyed
    // archive or the root is no array; entries of another class are left out.
    static QByteArray archiveBookmarks(const Bookmarks &bookmarks, const char *rootKey = kBookmarksRootKey);
    // The bookmarks under each of the keys, encoded once: each as archiveBookmarks makes it.
    static QList<QByteArray> archiveBookmarks(const Bookmarks &bookmarks, const QStringList &rootKeys);
    // The same from entries (none null) each a bookmark or a bookmark's encoding kept by an earlier
    // archive; each entry's kept encoding goes to encodings in the entries' order (see
    // KeyedArchiver::archivedData).
    // With the archives kept, a list of which few bookmarks changed is written from the last archives
    // (see KeyedArchiver::archivedData): read back, the same list.
    static QList<QByteArray> archiveBookmarks(const QList<KeyedObject> &entries, const QStringList &rootKeys,
                                              QList<KeyedObject> *encodings, KeyedArchiver::KeptList *kept = nullptr);
    static std::optional<Bookmarks> unarchiveBookmarks(const QByteArray &data, const char *rootKey = kBookmarksRootKey);
    static QByteArray archiveCollections(const Collections &collections);
    static std::optional<Collections> unarchiveCollections(const QByteArray &data);
    static QByteArray archiveSearchHistory(const SearchEntries &entries);
    static std::optional<SearchEntries> unarchiveSearchHistory(const QByteArray &data);
};
