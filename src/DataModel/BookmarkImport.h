#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class WebcamElement;

// An exchange text (Backup's JSON) read and checked against the bookmarks and collections present,
// and applied only once the person said yes to what it brings. Reading never changes the model; the
// import adds exactly the records and collections that were read, none that arrived since. Outside
// input: ids that could name a file or pass for another webcam, and addresses the program would
// fetch unasked, are checked here. Main thread only, like the model.
class BookmarkImport final {
public:
    enum class Reading { NotReadable, NothingNew, Importable };
    enum class Outcome { Imported, Busy };
    // The new webcams one import brings at most; those listed after them are left out and counted.
    // A list this long is parsed, asked about and saved within seconds, and stays a list a person
    // can page through. The question's wording ("ImportBeyondLimit") names it.
    static constexpr int kMaxImportedWebcams = 10000;
    // User-defined webcams named in the summary; the rest are counted.
    static constexpr int kListedWebcamsLimit = 10;
    // Their titles and hosts, each on one line of the question, are cut to these many characters.
    static constexpr qsizetype kListedTitleLength = 40;
    static constexpr qsizetype kListedHostLength = 60;
    // Whole numbers above this are no longer exact in the JSON reader's double.
    static constexpr double kLargestExactId = 9007199254740992.0; // 2^53

    // Reads the text (UTF-8, as files and hand-overs bring it), with the logins saved for its image
    // addresses read on the calling thread (blocking: for worker threads and tests).
    static BookmarkImport read(const QByteArray &text);
    // As read, for the window: the text is read now; where what it brings depends on logins saved
    // for its image addresses, those are read on a worker thread and `done` runs on the context's
    // thread once they are, unless the context is gone by then. Without such addresses `done` runs
    // before this returns.
    static void readThen(const QByteArray &text, QObject *context, std::function<void(BookmarkImport)> done);

    // The two readers apart, for the harness and the tests that hold them to the same results, as
    // if no login were saved: Qt's reader, and simdjson's (none where it leaves the text to Qt's).
    static BookmarkImport readByQtReader(const QByteArray &text);
    static std::optional<BookmarkImport> readByFastReader(const QByteArray &text);

    Reading reading() const { return m_reading; }
    int newWebcamCount() const { return int(m_webcams.size()); }
    // New directory webcams, which come as ids only: the directory fills in their titles and places.
    int newDirectoryWebcamCount() const;
    // New webcams left out beyond kMaxImportedWebcams.
    int beyondLimitCount() const { return m_beyondLimit; }
    int presentWebcamCount() const { return m_presentWebcams; }
    int newCollectionCount() const
    {
        return int(std::count_if(m_collections.cbegin(), m_collections.cend(),
                                 [](const Collection &collection) { return !collection.completes; }));
    }
    // Collections of a title in use that hold nothing but members the list names (what an earlier
    // import of it left), which get the members they lack.
    int completedCollectionCount() const { return int(m_collections.size()) - newCollectionCount(); }
    int skippedCollectionCount() const { return m_skippedCollections; }
    // Entries without an id, with an id of no directory webcam and no address, or with an address
    // the program would not fetch.
    int leftOutEntryCount() const { return m_leftOutEntries; }
    // Live addresses dropped because a login saved for the image address would go to their host.
    int leftOutVideoCount() const { return m_leftOutVideos; }
    // The records the import adds, in the order it adds them.
    const QList<std::shared_ptr<WebcamElement>> &webcams() const { return m_webcams; }
    // "title (host)" of each user-defined webcam it adds: the title on one line without control or
    // format characters, the host in its ASCII form.
    QStringList userDefinedLines() const;
    // The plain-text lines that tell what the import brings, the list of user-defined webcams capped.
    QStringList summaryLines() const;
    // What apply adds, as an exchange text whose reading yields the same records and collections.
    QByteArray pendingNote() const;

    // Adds what was read after the bookmarks present and creates the new collections with their
    // members, then saves; the change times stay as they were, so the files read as newer. Busy,
    // touching nothing, while the bookmarks are being edited elsewhere. `saved` runs on the main
    // thread once both files were written, or one could not be.
    // All or nothing across the files: what it adds is first written down in the documents folder
    // (kPendingImportFileName, without logins), the bookmarks are written before the collections that
    // name them, and the note goes once both are; a stop in between is completed by the next start.
    Outcome apply(std::function<void(bool saved)> saved = {}) const;

    static constexpr const char *kPendingImportFileName = "import-pending.json";
    // Completes the import an earlier run was stopped in (after the model loaded its lists): adds
    // whatever of it the lists lack and saves, as apply does. Where its live addresses wait on
    // saved logins, those are read on a worker thread and the import is applied on the main thread
    // once they are (the start waits on no keychain); else it is applied before this returns.
    // True when it was applied now; a note the lists are too busy for stays for the next start.
    static bool completePendingImport(std::function<void(bool saved)> saved = {});

    // The id an entry's value stands for: a directory id in canonical decimal, an upper-case UUID,
    // or "" for a new user-defined webcam. None when a member id can name nothing.
    static QString entryId(const QVariant &value);
    // The directory's ids have ten digits; an entry with a shorter or longer one names no webcam of
    // the directory and is left out, unless it carries an address of its own.
    static constexpr qsizetype kDirectoryIdLength = 10;
    static bool isImportableDirectoryId(const QString &id);
    static bool isImportableAddress(const QString &address);

    // The members of one webcam entry that the import reads (its own file's readers fill it).
    struct Entry;

private:
    struct Collection {
        QString title;
        // The id the list gives it; none: a new one.
        QString syncID;
        // The members it gets: saved bookmarks and those the import adds, none it holds already.
        QStringList memberIds;
        // Every member the list names for it.
        QStringList listedIds;
        // Present already, to be completed rather than created.
        bool completes = false;
    };

    // A live address on another origin than its image address, kept only while no login is saved
    // for the image address (the viewer would send it there too).
    struct LiveAddressCheck {
        qsizetype webcam = 0;
        QString image;
        QString video;
    };
    // Reads the text against the model without the keychain: the checks stay open.
    static BookmarkImport readWithoutLogins(const QByteArray &text);
    // What reading one list keeps between its entries.
    struct ReadState;
    // The text read by Qt's reader, or in one pass by simdjson's (none when simdjson could read it
    // otherwise than Qt's reader: Qt's decides then). Both hand each entry to the same steps.
    void readDocument(const QByteArray &text);
    bool readFast(const QByteArray &text);
    void readWebcam(const Entry &entry, ReadState &state);
    void readCollection(const QJsonValue &title, const QJsonValue &syncID, const QStringList &listed, ReadState &state);
    void finishReading();
    // The first `limit` of userDefinedLines.
    QStringList userDefinedLines(qsizetype limit) const;
    QStringList checkedImageAddresses() const;
    // Any thread.
    static QSet<QString> addressesWithSavedLogins(const QStringList &addresses);
    void closeChecks(const QSet<QString> &addressesWithLogins);


    Reading m_reading = Reading::NotReadable;
    QList<std::shared_ptr<WebcamElement>> m_webcams;
    QList<Collection> m_collections;
    int m_presentWebcams = 0;
    int m_skippedCollections = 0;
    int m_leftOutEntries = 0;
    int m_leftOutVideos = 0;
    int m_beyondLimit = 0;
    QList<LiveAddressCheck> m_liveAddressChecks;
};
