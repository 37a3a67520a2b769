#include "CloudSync.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <zlib.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include "Cloud/CloudContainer.h"
#include "Cloud/CloudPackage.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Paths.h"
#include "Foundation/RegularFile.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "Configuration.h"
#include "CustomCollectionsElement.h"
#include "LocationsList.h"
#include "ModelFiles.h"
#include "SyncLists.h"
#include "SyncMerger.h"
#include "SyncRound.h"
#include "WebcamElement.h"

static LogLevel s_cloudSyncLog{"LocationsList"};

namespace {

const QString kRoundCallName = QStringLiteral("cloudSyncRound");
const char *const kPackageBookmarksKey = "bookmarks";
constexpr qint64 kMachineIdMaximumSize = 256;
// A take-in of more bookmarks than this makes their records on a few threads at once, this many at most.
constexpr qsizetype kMakeAsideMinimum = 4096;
constexpr qsizetype kMakingThreads = 8;

// The work on a thread of its own where one can be had; else where the result is asked for.
template <typename Work> auto runAside(bool aside, Work work)
{
    if (aside) {
        try {
            return std::async(std::launch::async, work);
        } catch (const std::system_error &) {
        }
    }
    return std::async(std::launch::deferred, std::move(work));
}

QByteArray fingerprintOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArrayLiteral("-");
    return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
        QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' +
        QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

const char *const kListFiles[] = {ModelFiles::kBookmarksFileName, ModelFiles::kCollectionsFileName,
                                   ModelFiles::kSearchHistoryFileName};

// What the three list files hold, as a digest: a file about to be written has it known beforehand.
// Each file's size, CRC-32 and Adler-32, no cryptographic hash: the files are this machine's own,
// and the digest only tells whether they changed since the sync last looked (a SHA-1 of 100,000
// bookmarks' files took a twentieth of a round that took a peer's change in). Where it differs from
// a digest stored before (an earlier version's), the lists count as changed once: a whole round.
QByteArray digestOfLists(const QList<std::optional<QByteArray>> &files)
{
    QByteArray digest;
    for (const std::optional<QByteArray> &file : files) {
        if (!file) {
            digest += "-|";
            continue;
        }
        const auto *bytes = reinterpret_cast<const Bytef *>(file->constData());
        uLong crc = crc32(0, nullptr, 0);
        uLong adler = adler32(0, nullptr, 0);
        // zlib counts lengths in 32 bits.
        for (qsizetype at = 0; at < file->size(); at += 1 << 30) {
            const uInt length = uInt(std::min<qsizetype>(file->size() - at, 1 << 30));
            crc = crc32(crc, bytes + at, length);
            adler = adler32(adler, bytes + at, length);
        }
        digest += QByteArray::number(file->size()) + ':' + QByteArray::number(quint32(crc), 16) + ':' +
            QByteArray::number(quint32(adler), 16) + '|';
    }
    return digest;
}

// The bytes of a regular file within the bound; the reason is for the status screen.
std::optional<QByteArray> readRegularFileBytes(const QString &path, qint64 bound, QString *error)
{
    std::optional<RegularFile::Contents> contents = RegularFile::read(path, bound, nullptr, error);
    if (!contents)
        return std::nullopt;
    return std::move(contents->bytes);
}

// A machine's own file is named by its id; a sync tool's conflict copy has another name.
bool isMachineFileName(const QString &name)
{
    const QString stem = name.chopped(int(qstrlen(SyncReplicaFile::kSuffix)));
    return name.endsWith(QLatin1String(SyncReplicaFile::kSuffix)) && stem.size() == 36 && !QUuid::fromString(stem).isNull();
}

// What tells this computer and data folder from a copy of the folder elsewhere.
QByteArray hostIdentity()
{
    return QCryptographicHash::hash(QSysInfo::machineUniqueId() + '|' + QFile::encodeName(Paths::documentsDirectory()),
                                    QCryptographicHash::Sha1);
}

QByteArray listsFingerprint()
{
    QList<std::optional<QByteArray>> files;
    for (const char *name : kListFiles) {
        const QString path = ModelFiles::pathInDocuments(name);
        files.append(QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? ModelFiles::readFile(path).value_or(QByteArray())
                                                                            : std::optional<QByteArray>());
    }
    return digestOfLists(files);
}

QByteArray statOfLists()
{
    QByteArray print;
    for (const char *name : kListFiles)
        print += fingerprintOf(ModelFiles::pathInDocuments(name)) + '|';
    return print;
}

QString pendingPath()
{
    return ModelFiles::pathInDocuments(CloudSync::kStoredReplicaFileName) + QStringLiteral(".pending");
}

// The local lists as the sync sees them; a list whose file is missing is unknown, not empty.
struct LocalLists {
    SyncView view;
    bool bookmarksUnknown = false;
    bool collectionsUnknown = false;
    bool searchesUnknown = false;
};

// A list file that is there but cannot be read stops the round: read as empty, it would be taken
// for the removal of everything. One that is missing says nothing of the list.
template <class List>
bool readLocalList(const char *fileName, const std::function<std::optional<List>(const QByteArray &)> &unarchive, List &into,
                   bool &unknown, QString *error)
{
    const QString path = ModelFiles::pathInDocuments(fileName);
    unknown = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    if (unknown)
        return true;
    const std::optional<QByteArray> data = ModelFiles::readFile(path);
    if (!data && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        // Removed between the look and the read (a reset): missing, it says nothing of the list.
        unknown = true;
        return true;
    }
    const std::optional<List> list = data ? unarchive(*data) : std::nullopt;
    if (!list) {
        *error = QStringLiteral("The local list %1 cannot be read").arg(QString::fromLatin1(fileName));
        return false;
    }
    into = *list;
    return true;
}

std::optional<LocalLists> readLocalLists(QString *error)
{
    // The records are only compared and passed on here: no login is needed.
    SyncLists::Lists lists;
    LocalLists local;
    const std::function<std::optional<ModelFiles::Bookmarks>(const QByteArray &)> bookmarks = [](const QByteArray &data) {
        return ModelFiles::unarchiveBookmarks(data);
    };
    if (!readLocalList(ModelFiles::kBookmarksFileName, bookmarks, lists.bookmarks, local.bookmarksUnknown, error) ||
        !readLocalList<ModelFiles::Collections>(ModelFiles::kCollectionsFileName, &ModelFiles::unarchiveCollections,
                                                lists.collections, local.collectionsUnknown, error) ||
        !readLocalList<ModelFiles::SearchEntries>(ModelFiles::kSearchHistoryFileName, &ModelFiles::unarchiveSearchHistory,
                                                  lists.searches, local.searchesUnknown, error))
        return std::nullopt;
    local.view = SyncLists::viewOf(lists);
    return local;
}

// The lists of a package written by an earlier version, as the replica of one machine whose every
// element was last changed when its member file was written.
std::optional<SyncReplica> replicaOfPackage(const QString &packagePath)
{
    const std::optional<CloudPackage::Members> members = CloudPackage::read(packagePath);
    if (!members)
        return std::nullopt;
    SyncLists::Lists lists;
    QHash<int, HlcStamp> stamps;
    const auto stampOf = [&](const QString &name, int list) {
        const QDateTime date = members->value(name).modificationDate;
        stamps[list] = {date.isValid() ? date.toMSecsSinceEpoch() : 1, 0, QStringLiteral("package")};
    };
    if (members->contains(QStringLiteral("bookmarks.plist"))) {
        lists.bookmarks = ModelFiles::unarchiveBookmarks(members->value(QStringLiteral("bookmarks.plist")).contents,
                                                         kPackageBookmarksKey).value_or(ModelFiles::Bookmarks());
        stampOf(QStringLiteral("bookmarks.plist"), SyncState::Bookmarks);
    }
    if (members->contains(QStringLiteral("collections.plist"))) {
        lists.collections = ModelFiles::unarchiveCollections(members->value(QStringLiteral("collections.plist")).contents)
                                .value_or(ModelFiles::Collections());
        stampOf(QStringLiteral("collections.plist"), SyncState::Collections);
    }
    if (members->contains(QStringLiteral("searchhistory.plist"))) {
        lists.searches = ModelFiles::unarchiveSearchHistory(members->value(QStringLiteral("searchhistory.plist")).contents)
                             .value_or(ModelFiles::SearchEntries());
        stampOf(QStringLiteral("searchhistory.plist"), SyncState::Searches);
    }
    stamps[SyncState::Memberships] = stamps.value(SyncState::Collections);
    // The package's lists as the only change of a machine of its own, each list under its date.
    SyncReplica replica;
    replica.machineId = QStringLiteral("package");
    replica.machineName = QString::fromLatin1(CloudSync::kPackageName);
    const SyncView view = SyncLists::viewOf(lists);
    const auto add = [&](SyncState::List list, const QString &key, const QByteArray &record, double order) {
        const HlcStamp stamp = stamps.value(list, HlcStamp{1, 0, QStringLiteral("package")});
        replica.state.elements(list).insert(key, {{stamp, true}, {stamp, record}, {stamp, order}});
    };
    for (qsizetype i = 0; i < view.bookmarks.size(); ++i)
        add(SyncState::Bookmarks, view.bookmarks[i].key, view.bookmarks[i].record, double(i));
    for (qsizetype i = 0; i < view.searches.size(); ++i)
        add(SyncState::Searches, view.searches[i].key, view.searches[i].record, double(i));
    for (qsizetype i = 0; i < view.collections.size(); ++i) {
        const SyncView::Collection &c = view.collections[i];
        add(SyncState::Collections, c.id, c.title.toUtf8(), double(i));
        for (qsizetype j = 0; j < c.members.size(); ++j)
            add(SyncState::Memberships, SyncState::membershipKey(c.id, c.members[j]), {}, double(j));
    }
    return replica;
}

struct PackageArchives {
    QByteArray bookmarks;
    QByteArray collections;
    QByteArray searches;
    bool hasCollections = false;
    bool hasSearches = false;
};

PackageArchives packageArchives(const SyncLists::Lists &lists)
{
    return {ModelFiles::archiveBookmarks(lists.bookmarks, kPackageBookmarksKey), ModelFiles::archiveCollections(lists.collections),
            ModelFiles::archiveSearchHistory(lists.searches), !lists.collections.isEmpty(), !lists.searches.isEmpty()};
}

} // namespace

// What only the worker touches, between rounds.
struct CloudSync::Worker {
    struct File {
        QByteArray fingerprint;
        std::optional<SyncReplica> replica;
        QString error;
        // Its runs as last decoded: the next version of the file inflates only the runs that changed.
        SyncReplicaFile::KeptRuns runs;
    };

    QString machineId;
    QString machineName;
    QByteArray hostId;
    HybridLogicalClock clock;
    bool storedRead = false;
    // The stored replica, and what the rounds keep between them.
    SyncMerger merger;
    QByteArray listsStat;
    QByteArray listsFingerprint;
    std::optional<LocalLists> lists;
    QHash<QString, File> files;
    QByteArray packageFingerprint;
    std::optional<SyncReplica> package;
    QByteArray lastFolderFingerprint;
    QByteArray lastListsFingerprint;
    std::optional<SyncRound::Result> pending;
    std::optional<PackageArchives> pendingArchives;
    // The pending state's encoding, which its published file shares.
    QByteArray pendingEncodedState;
    // The deflated runs of the last state encoded here: a round that changed few elements deflates few.
    SyncReplicaFile::KeptPieces keptPieces;
    // Resets asked for on the main thread and not yet done here: a round that read the lists meanwhile
    // may have read them half reset, and keeps nothing of what it read.
    std::atomic<int> forgetsWaiting{0};
    // The program ends: a round leaves at its next step, writing nothing more.
    std::atomic<bool> ending{false};
    QString pendingReplicaFolder;
    QString pendingPackage;
    // The bookmarks the model holds by key, as the last take-in left them, and the model's list
    // generation just after it. Only handed back to the model, never read here: they are its.
    QHash<QString, LocationsList::Bookmark> modelBookmarks;
    std::optional<quint64> modelGeneration;
    // Each bookmark's encoding in the last list file made here, with the record and place it was
    // made from: another list file writes it from there, unchanged.
    struct KeptBookmark {
        QByteArray record;
        qsizetype position = 0;
        KeyedObject encoding;
    };
    QHash<QString, KeptBookmark> keptBookmarks;
    // The last list file's archive and the package's, made here: a list of which few bookmarks changed
    // is written from them.
    KeyedArchiver::KeptList keptArchives;

    // This machine's file as just written is known without reading it back: the next round finds
    // it holding the stored state. Were another writer to replace it meanwhile, its times and inode
    // would differ from the ones taken here.
    void rememberOwnFile(const QString &replicaFolder, SyncReplica written)
    {
        const QString path = QDir(replicaFolder).filePath(written.machineId + QLatin1String(SyncReplicaFile::kSuffix));
        const QByteArray print = fingerprintOf(path);
        files[path] = {print, std::move(written), {}, {}};
        merger.knowFile(path.toUtf8() + '=' + print, true);
    }
};

// One round's result for the main thread.
struct CloudSync::Outcome {
    quint64 generation = 0;
    bool reachedFolder = false;
    bool takeIn = false;
    SyncLists::Lists lists;
    QSet<QString> unchangedBookmarks;
    // The model's new bookmarks made here whole, to be swapped in: its own where unchanged, new ones
    // (which take the logins of the ones they replace) where changed.
    bool swap = false;
    QList<LocationsList::Bookmark> bookmarks;
    // Where the swapped list holds the model's own records: only they need their place set; the new
    // ones were made with it.
    QList<qsizetype> heldAt;
    QStringList bookmarkKeys;
    QSet<QString> bookmarkIds;
    QList<std::pair<LocationsList::Bookmark, LocationsList::Bookmark>> loginsFrom;
    QByteArray bookmarksArchive;
    QByteArray collectionsArchive;
    QByteArray searchesArchive;
    QList<Machine> machines;
    bool machinesKnown = false;
    QList<UnreadFile> unreadFiles;
    bool readFolder = false;
    bool noFolder = false;
    QString error;
    double latestData = 0;
    bool again = false;
    // The model's list generation once the take-in asked for its files, and each file's stat just
    // after it took the take-in's bytes (written on the save worker).
    quint64 writtenGeneration = 0;
    QMutex writtenMutex;
    QHash<QByteArray, QByteArray> writtenStats;
};

namespace {

bool unreadFilesEqual(const QList<CloudSync::UnreadFile> &a, const QList<CloudSync::UnreadFile> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const CloudSync::UnreadFile &x, const CloudSync::UnreadFile &y) { return x.name == y.name && x.reason == y.reason; });
}

// With the state encoded beforehand, when the same state is published too.
bool storeReplica(const SyncReplica &replica, QString *error, const QByteArray *encodedState = nullptr)
{
    return ModelFiles::writeAtomically(ModelFiles::pathInDocuments(CloudSync::kStoredReplicaFileName),
                                       encodedState ? SyncReplicaFile::encodeWithState(replica, *encodedState)
                                                    : SyncReplicaFile::encode(replica),
                                       error);
}

// The package as the merged view, then this machine's file in the shared folder. A kill between the
// two leaves this machine's file behind the merge, and the next round writes both again; the other
// order left a package that no round rewrote until the lists next changed.
bool publish(const SyncReplica &replica, const QString &replicaFolder, const QString &packagePath, QString *error,
             const std::optional<PackageArchives> &made = std::nullopt, SyncReplica *written = nullptr,
             const QByteArray *encodedState = nullptr)
{
    const PackageArchives archives = made ? *made : packageArchives(SyncLists::listsOf(replica.state.view(&SyncLists::isReadable)));
    CloudPackage::Members members;
    const QDateTime now = Clock::now();
    members.insert(QStringLiteral("bookmarks.plist"), {archives.bookmarks, now});
    if (archives.hasCollections)
        members.insert(QStringLiteral("collections.plist"), {archives.collections, now});
    if (archives.hasSearches)
        members.insert(QStringLiteral("searchhistory.plist"), {archives.searches, now});
    // The view is a convenience: the replica holds every change.
    QString packageError;
    if (!CloudPackage::write(packagePath, members, true, &packageError))
        DDLogWarn(s_cloudSyncLog, QStringLiteral("The merged view %1 was not written: %2").arg(packagePath, packageError));

    SyncReplica shared = replica;
    shared.localFingerprint.clear();
    shared.writtenMillis = qint64(Clock::secondsSince1970() * 1000.0);
    const QString path = QDir(replicaFolder).filePath(replica.machineId + QLatin1String(SyncReplicaFile::kSuffix));
    const QByteArray bytes =
        encodedState ? SyncReplicaFile::encodeWithState(shared, *encodedState) : SyncReplicaFile::encode(shared);
    if (!CloudPackage::writeMemberFile(path, bytes, QDateTime(), error))
        return false;
    if (written)
        *written = std::move(shared);
    return true;
}

} // namespace

CloudSync::CloudSync(LocationsList &model)
    : m_model(model), m_queue(std::make_unique<SerialQueue>(QStringLiteral("CloudSync"))),
      m_worker(std::make_shared<Worker>())
{
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(LocationsList::kBookmarksChangedNotification), [this](const Notification &) { requestRound(); });
}

CloudSync::~CloudSync()
{
    // The worker's last step may still post to us: it finds us gone through the guard.
    m_queue.reset();
}

bool CloudSync::isReading()
{
    return QFileInfo::exists(ModelFiles::pathInDocuments(kReadingMarkerFileName));
}

void CloudSync::forgetReading()
{
    QFile::remove(ModelFiles::pathInDocuments(kReadingMarkerFileName));
}

bool CloudSync::didLoadingICloudCrash(bool clear)
{
    const bool inRead = isReading();
    const bool crashed = inRead && m_model.didCrashInLastSession();
    if (clear && inRead)
        forgetReading();
    return crashed;
}

void CloudSync::settlePendingMerge()
{
    const QString pending = pendingPath();
    if (!QFileInfo::exists(pending))
        return;
    const std::optional<QByteArray> fingerprint = SyncReplicaFile::peekLocalFingerprint(pending);
    if (fingerprint && *fingerprint == listsFingerprint()) {
        DDLogInfo(s_cloudSyncLog, QStringLiteral("The merge written before the last run ended is kept"));
        ::rename(QFile::encodeName(pending).constData(),
                 QFile::encodeName(ModelFiles::pathInDocuments(kStoredReplicaFileName)).constData());
        return;
    }
    // A kill between the list files of a take-in leaves some lists merged and some not. Each list is
    // compared with what it was before the merge if it is not the merge's: a merged list taken for the
    // person's own changes would be stamped newer than what the others did meanwhile.
    const qint64 latestAllowed = qint64(Clock::secondsSince1970() * 1000.0) + HybridLogicalClock::kMaximumAheadMillis;
    const std::optional<SyncReplica> merged =
        SyncReplicaFile::decode(ModelFiles::readFile(pending).value_or(QByteArray()), nullptr, latestAllowed);
    const std::optional<QByteArray> storedBytes = ModelFiles::readFile(ModelFiles::pathInDocuments(kStoredReplicaFileName));
    std::optional<SyncReplica> before = storedBytes ? SyncReplicaFile::decode(*storedBytes, nullptr, latestAllowed) : std::nullopt;
    bool anyWritten = false;
    if (merged) {
        const SyncLists::Lists lists = SyncLists::listsOf(merged->state.view(&SyncLists::isReadable));
        const QByteArray written[] = {ModelFiles::archiveBookmarks(lists.bookmarks), ModelFiles::archiveCollections(lists.collections),
                                      ModelFiles::archiveSearchHistory(lists.searches)};
        const QList<SyncState::List> parts[] = {{SyncState::Bookmarks}, {SyncState::Collections, SyncState::Memberships},
                                                {SyncState::Searches}};
        SyncReplica settled = before ? *before : SyncReplica{merged->machineId, merged->machineName, 0, {}, {}, {}};
        bool taken[3] = {false, false, false};
        // A take-in writes a list from the last one's bytes where few of it changed: its file holds the
        // merge's list in other bytes than a whole archive of it, and is told by its digest in the merge.
        const QList<QByteArray> writtenDigests = merged->localFingerprint.split('|');
        for (int file = 0; file < 3; ++file) {
            const std::optional<QByteArray> bytes = ModelFiles::readFile(ModelFiles::pathInDocuments(kListFiles[file]));
            const bool merge = bytes && (*bytes == written[file] ||
                                         (file + 1 < writtenDigests.size() && digestOfLists({bytes}) == writtenDigests[file] + '|'));
            if (!merge)
                continue;
            anyWritten = taken[file] = true;
            for (SyncState::List list : parts[file])
                settled.state.elements(list) = merged->state.elements(list);
        }
        // A membership shows only beside its bookmark. One taken from the merge whose bookmark is not
        // here (the bookmarks file was not the merge's) would be hidden from the next round's
        // comparison: the person could take it out of the collection, the round would not see it,
        // and it would come back with the bookmark. Such memberships stay as they were.
        if (taken[1] && !taken[0]) {
            SyncState::Elements &memberships = settled.state.elements(SyncState::Memberships);
            const SyncState::Elements kept = before ? before->state.elements(SyncState::Memberships) : SyncState::Elements();
            for (auto it = memberships.begin(); it != memberships.end();) {
                if (settled.state.isShown(SyncState::Bookmarks, SyncState::membershipBookmark(it.key()), &SyncLists::isReadable)) {
                    ++it;
                } else if (const auto old = kept.constFind(it.key()); old != kept.cend()) {
                    *it = *old;
                    ++it;
                } else {
                    it = memberships.erase(it);
                }
            }
        }
        // The other way round: a bookmark the merge took out (the person's removal, stamped by the
        // merge's round together with its memberships) hides its memberships kept from before, which
        // the next round then cannot compare: without the merge's removal stamps they would come back
        // with the bookmark (an import of an older export). Hidden, they are compared with nothing,
        // so the merge's later values are taken.
        if (taken[0] && !taken[1]) {
            SyncState::Elements &memberships = settled.state.elements(SyncState::Memberships);
            const SyncState::Elements &mergedMemberships = merged->state.elements(SyncState::Memberships);
            for (auto it = mergedMemberships.cbegin(); it != mergedMemberships.cend(); ++it) {
                if (settled.state.isShown(SyncState::Bookmarks, SyncState::membershipBookmark(it.key()), &SyncLists::isReadable))
                    continue;
                if (const auto found = memberships.find(it.key()); found != memberships.end())
                    found->merge(*it);
                else
                    memberships.insert(it.key(), *it);
            }
        }
        // The next round compares the lists with it afresh.
        settled.localFingerprint.clear();
        if (anyWritten && !storeReplica(settled, nullptr))
            anyWritten = false;
    }
    if (anyWritten)
        DDLogInfo(s_cloudSyncLog, QStringLiteral("The part of the merge written before the last run ended is kept"));
    else
        DDLogInfo(s_cloudSyncLog, QStringLiteral("The merge not written before the last run ended is merged again"));
    QFile::remove(pending);
}

QByteArray CloudSync::digestOfListFiles(const QList<std::optional<QByteArray>> &files)
{
    return digestOfLists(files);
}

QString CloudSync::machineId()
{
    const QString path = ModelFiles::pathInDocuments(kMachineIdFileName);
    QFile file(path);
    if (!QFileInfo(path).isSymLink() && file.size() <= kMachineIdMaximumSize && file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromUtf8(file.readAll()).trimmed();
        if (!QUuid::fromString(id).isNull())
            return id;
    }
    return renewMachineId();
}

QString CloudSync::renewMachineId()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ModelFiles::writeAtomically(ModelFiles::pathInDocuments(kMachineIdFileName), id.toUtf8());
    return id;
}

bool CloudSync::allMachinesMerged() const
{
    return !m_machines.isEmpty() && m_unreadFiles.isEmpty() &&
        std::all_of(m_machines.cbegin(), m_machines.cend(), [](const Machine &m) { return m.merged && m.holdsAll; });
}

bool CloudSync::isFollowing() const
{
    return m_model.canDoiCloud() && !m_frozen && !m_ending;
}

void CloudSync::followActivation()
{
    if (isFollowing())
        loadiCloudData();
    else
        stopWatching();
}

void CloudSync::loadiCloudData()
{
    if (!isFollowing())
        return;
    m_model.setIsiCloud(true);
    if (didLoadingICloudCrash(true)) {
        // Reading the folder ended the last run: this run keeps to its own lists and its own file.
        DDLogWarn(s_cloudSyncLog, QStringLiteral("Last loading/saving iCloud data crashed, so we save the current data to iCloud!"));
        m_crashedInRead = true;
    }
    startWatching(CloudContainer::ubiquityContainer());
    DelayedCall::cancelPreviousPerformRequests(this, kRoundCallName);
    startRound();
}

void CloudSync::iCloudOnFreeze()
{
    m_frozen = true;
    stopWatching();
}

void CloudSync::iCloudOnUnfreeze()
{
    m_model.setLastStartupWakeUpTimestamp(Clock::secondsSince1970());
    m_frozen = false;
    if (!m_model.canDoiCloud())
        return;
    DDLogInfo(s_cloudSyncLog, QStringLiteral("iCloud has been activated"));
    loadiCloudData();
}

void CloudSync::startWatching(const QString &container)
{
    if (m_poll && container == m_watchedContainer)
        return;
    stopWatching();
    m_watchedContainer = container;
    // A folder another machine writes through a network or a sync tool does not always tell; and a
    // shared folder that is not there yet is looked for again.
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMilliseconds);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (!m_roundRunning)
            startRound();
    });
    m_poll->start();
    if (container.isEmpty())
        return;
    const QString folder = QDir(CloudContainer::documentsFolder(container)).filePath(QString::fromLatin1(kReplicaFolderName));
    m_watcher = new QFileSystemWatcher(this);
    if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
        m_watcher->addPath(folder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { requestRound(); });
}

void CloudSync::stopWatching()
{
    delete m_watcher;
    m_watcher = nullptr;
    delete m_poll;
    m_poll = nullptr;
    m_watchedContainer.clear();
    DelayedCall::cancelPreviousPerformRequests(this, kRoundCallName);
}

void CloudSync::requestRound()
{
    if (!isFollowing() || m_applying)
        return;
    DelayedCall::cancelPreviousPerformRequests(this, kRoundCallName);
    DelayedCall::perform(this, kSettleSeconds, [this] { startRound(); }, kRoundCallName);
}

void CloudSync::forgetLists(const QList<SyncState::List> &lists)
{
    m_model.listsChangedElsewhere();
    std::shared_ptr<Worker> worker = m_worker;
    // Before the caller deletes or empties any list file.
    ++worker->forgetsWaiting;
    QPointer<CloudSync> self(this);
    m_queue->async([worker, lists, self] {
        struct Done {
            std::shared_ptr<Worker> worker;
            QPointer<CloudSync> self;
            ~Done()
            {
                --worker->forgetsWaiting;
                // The shared lists come back into the emptied ones.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [self = self] {
                        if (self)
                            self->requestRound();
                    },
                    Qt::QueuedConnection);
            }
        } done{worker, self};
        if (!worker->storedRead) {
            const std::optional<QByteArray> bytes = ModelFiles::readFile(ModelFiles::pathInDocuments(kStoredReplicaFileName));
            worker->merger.setStored(bytes ? SyncReplicaFile::decode(*bytes) : std::nullopt);
            worker->storedRead = true;
        }
        worker->pending.reset();
        worker->pendingEncodedState.clear();
        QFile::remove(pendingPath());
        worker->lists.reset();
        std::optional<SyncReplica> stored = worker->merger.stored();
        if (!stored)
            return;
        for (SyncState::List list : lists)
            stored->state.elements(list).clear();
        stored->localFingerprint.clear();
        worker->merger.setStored(stored);
        QString error;
        if (!storeReplica(*stored, &error))
            DDLogError(s_cloudSyncLog, QStringLiteral("The sync state could not be written: %1").arg(error));
    });
}

bool CloudSync::endWork(int timeoutMs)
{
    // A round left running would go on while the program's statics are torn down.
    m_ending = true;
    stopWatching();
    DelayedCall::cancelPreviousPerformRequests(this, kRoundCallName);
    m_worker->ending = true;
    if (!m_queue->waitUntilIdle(timeoutMs))
        return false;
    m_roundRunning = false;
    return true;
}

bool CloudSync::waitUntilIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_roundRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_roundRunning)
        return false;
    m_queue->waitUntilIdle();
    return true;
}

void CloudSync::startRound()
{
    if (!isFollowing())
        return;
    if (m_roundRunning) {
        m_roundAgain = true;
        return;
    }
    // A screen edits the lists: the round comes when it lets go.
    if (m_model.isBlockingiCloud())
        return;
    m_roundRunning = true;
    m_roundAgain = false;
    const int mountCrashes = int(UserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kMountCrashesKey)));
    const bool skipFolder = std::exchange(m_crashedInRead, false);
    // The name the status screens show for this machine.
    QString name = Configuration::programSetting(Configuration::kDeviceName).toString().trimmed();
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    QPointer<CloudSync> self(this);
    // The files must hold every change the model made before the round reads them.
    m_model.afterSaves([self, mountCrashes, skipFolder, name] {
        if (!self || self->m_ending)
            return;
        const quint64 generation = self->m_model.listGeneration();
        // A model without bookmarks (a machine joining) has nothing to keep: its new list is made whole
        // on the worker too.
        const bool modelEmpty = self->m_model.locationsDictionary().isEmpty();
        std::shared_ptr<Worker> w = self->m_worker;
        self->m_queue->async([self, w, generation, modelEmpty, mountCrashes, skipFolder, name] {
            if (w->ending)
                return;
            auto outcome = std::make_shared<Outcome>();
            outcome->generation = generation;
            const auto post = [self, outcome](void (CloudSync::*then)(const std::shared_ptr<Outcome> &)) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [self, outcome, then] {
                        if (self)
                            (self.data()->*then)(outcome);
                    },
                    Qt::QueuedConnection);
            };

            const QString container = CloudContainer::ubiquityContainer();
            if (container.isEmpty()) {
                const QString configured =
                    UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(CloudContainer::kFolderKey)).trimmed();
                outcome->error = configured.isEmpty()
                    ? QStringLiteral("No shared folder is set up")
                    : QStringLiteral("The shared folder %1 is not there or cannot be written").arg(configured);
                outcome->noFolder = true;
                return post(&CloudSync::roundDone);
            }
            const QString documents = CloudContainer::documentsFolder(container);
            const QString replicaFolder = QDir(documents).filePath(QString::fromLatin1(kReplicaFolderName));
            const QString packagePath = QDir(documents).filePath(QString::fromLatin1(kPackageName));
            if (!CloudPackage::linkOnTheWay(replicaFolder).isEmpty() || !QDir().mkpath(replicaFolder) ||
                CloudPackage::isLink(replicaFolder)) {
                outcome->error = QStringLiteral("The shared folder %1 cannot be used").arg(replicaFolder);
                return post(&CloudSync::roundDone);
            }
            if (w->machineId.isEmpty()) {
                w->machineId = machineId();
                w->hostId = hostIdentity();
                w->clock.setNode(w->machineId);
            }
            w->machineName = name;
            if (!w->storedRead) {
                const std::optional<QByteArray> bytes = ModelFiles::readFile(ModelFiles::pathInDocuments(kStoredReplicaFileName));
                QString error;
                w->merger.setStored(bytes ? SyncReplicaFile::decode(*bytes, &error,
                                                                    w->clock.wallMillis() + HybridLogicalClock::kMaximumAheadMillis)
                                          : std::nullopt);
                if (bytes && !w->merger.stored())
                    DDLogError(s_cloudSyncLog, QStringLiteral("The stored sync state is %1: this machine joins anew").arg(error));
                w->storedRead = true;
            }

            // A test holds the round here, before it reads the lists.
            if (const int hold = qEnvironmentVariableIntValue("DEDERU_TEST_CLOUD_LISTS_DELAY_MS"); hold > 0)
                QThread::msleep(ulong(hold));
            const QByteArray stat = statOfLists();
            if (!w->lists || stat != w->listsStat) {
                const QByteArray digest = listsFingerprint();
                if (!w->lists || digest != w->listsFingerprint) {
                    QString error;
                    w->lists = readLocalLists(&error);
                    if (!w->lists) {
                        outcome->error = error;
                        return post(&CloudSync::roundDone);
                    }
                    w->listsFingerprint = digest;
                }
                w->listsStat = stat;
            }
            const QByteArray fingerprint = w->listsFingerprint;
            if (w->ending)
                return;

            // On disk while files of the folder are decoded: a run that ends inside finds it at the
            // next start, which then keeps to its own lists once.
            const QString marker = ModelFiles::pathInDocuments(kReadingMarkerFileName);
            struct Marker {
                QString path;
                bool set = false;
                void raise()
                {
                    if (set)
                        return;
                    set = ModelFiles::writeAtomically(path, QByteArray());
                    // A test stops the process here.
                    if (const int hold = qEnvironmentVariableIntValue("DEDERU_TEST_CLOUD_READ_DELAY_MS"); hold > 0) {
                        DDLogInfo(s_cloudSyncLog, QStringLiteral("Reading the shared folder"));
                        QThread::msleep(ulong(hold));
                    }
                }
                ~Marker()
                {
                    if (set)
                        QFile::remove(path);
                }
            } reading{marker};
            // Every replica file, conflict copies included: machines' own files first, so that files of
            // other names can never crowd them out. Only regular files are opened, never through a link;
            // files that cannot be taken in do not count against the bound, and are reported.
            QByteArray folderFingerprint;
            QList<SyncReplica> folder;
            // What each file in the folder held when read: the rounds merge only what changed.
            QList<QByteArray> tokens;
            QSet<QString> seenPaths;
            QList<UnreadFile> unread;
            QFileInfoList entries = QDir(replicaFolder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
            std::stable_partition(entries.begin(), entries.end(), [](const QFileInfo &entry) { return isMachineFileName(entry.fileName()); });
            bool copied = QFileInfo::exists(ModelFiles::pathInDocuments(kCorruptFileName));
            const qint64 latestAllowed = w->clock.wallMillis() + HybridLogicalClock::kMaximumAheadMillis;
            int taken = 0;
            int examined = 0;
            int passedOver = 0;
            bool clash = false;
            for (const QFileInfo &entry : entries) {
                if (w->ending)
                    return;
                const QString name = entry.fileName();
                if (!name.endsWith(QLatin1String(SyncReplicaFile::kSuffix)) || name.startsWith(QLatin1Char('.')))
                    continue;
                if (taken >= kMaximumReplicaFiles || examined >= kMaximumExaminedFiles) {
                    ++passedOver;
                    continue;
                }
                ++examined;
                const QString path = entry.absoluteFilePath();
                if (CloudPackage::isLink(path) || !entry.isFile()) {
                    unread.append({name, QStringLiteral("not a regular file")});
                    continue;
                }
                if (entry.size() > SyncReplicaFile::kMaximumSize) {
                    unread.append({name, QStringLiteral("larger than %1 bytes").arg(SyncReplicaFile::kMaximumSize)});
                    continue;
                }
                seenPaths.insert(path);
                const QByteArray print = fingerprintOf(path);
                folderFingerprint += path.toUtf8() + '=' + print + ';';
                Worker::File &file = w->files[path];
                if (file.fingerprint != print && !skipFolder) {
                    file.fingerprint = print;
                    reading.raise();
                    // A FIFO or a device in the shared folder would hold the worker for ever.
                    QString error;
                    const std::optional<QByteArray> bytes = readRegularFileBytes(path, SyncReplicaFile::kMaximumSize, &error);
                    if (bytes && mountCrashes == 1 && !copied) {
                        ModelFiles::writeAtomically(ModelFiles::pathInDocuments(kCorruptFileName), *bytes);
                        copied = true;
                    }
                    file.replica.reset();
                    file.replica = bytes ? SyncReplicaFile::decode(*bytes, file.runs, &error, latestAllowed) : std::nullopt;
                    file.error = file.replica ? QString() : error;
                    if (!file.replica)
                        DDLogWarn(s_cloudSyncLog, QStringLiteral("The replica %1 is %2: left for now").arg(path, error));
                }
                if (!file.replica) {
                    if (!file.error.isEmpty())
                        unread.append({name, file.error});
                    continue;
                }
                ++taken;
                if (file.replica->machineId == w->machineId && !file.replica->hostId.isEmpty() && file.replica->hostId != w->hostId)
                    clash = true;
                if (!skipFolder) {
                    folder.append(*file.replica);
                    tokens.append(path.toUtf8() + '=' + file.fingerprint);
                }
            }
            if (passedOver > 0)
                unread.append({QStringLiteral("%1 more files").arg(passedOver),
                               QStringLiteral("a round reads at most %1 replica files").arg(kMaximumReplicaFiles)});
            if (unread.size() > kMaximumUnreadListed)
                unread.resize(kMaximumUnreadListed);
            outcome->unreadFiles = unread;
            for (auto it = w->files.begin(); it != w->files.end();) {
                it = seenPaths.contains(it.key()) ? std::next(it) : w->files.erase(it);
            }
            if (clash) {
                // The data folder was copied to another computer, which writes under the same id: two
                // machines writing one file would overwrite each other's changes.
                const QString old = w->machineId;
                w->machineId = renewMachineId();
                w->clock.setNode(w->machineId);
                w->lastFolderFingerprint.clear();
                DDLogWarn(s_cloudSyncLog, QStringLiteral("Another computer writes under this machine's sync id %1 (a copied data "
                                                         "folder): this machine goes on as %2").arg(old, w->machineId));
                outcome->again = true;
                return post(&CloudSync::roundDone);
            }
            if (taken > 0)
                w->package.reset();
            if (taken == 0 && !skipFolder) {
                // Only a package, written before machines kept files of their own: read once.
                const QByteArray print = CloudPackage::fingerprint(packagePath).toUtf8();
                if (print != w->packageFingerprint) {
                    w->packageFingerprint = print;
                    reading.raise();
                    w->package = replicaOfPackage(packagePath);
                }
                if (w->package) {
                    folder.append(*w->package);
                    tokens.append(QByteArrayLiteral("package=") + print);
                }
                folderFingerprint += print;
            }
            outcome->readFolder = !skipFolder;
            outcome->reachedFolder = true;

            if (w->ending)
                return;
            const bool nothingNew = w->merger.stored() && fingerprint == w->lastListsFingerprint &&
                folderFingerprint == w->lastFolderFingerprint && !w->pending;
            if (nothingNew)
                return post(&CloudSync::roundDone);

            SyncRound::Input input{w->machineId, w->machineName, w->lists->view, fingerprint, std::nullopt, folder,
                                   &SyncLists::isReadable, w->lists->bookmarksUnknown, w->lists->collectionsUnknown,
                                   w->lists->searchesUnknown};
            SyncRound::Result result = w->merger.run(input, tokens, w->clock);
            result.replica.hostId = w->hostId;
            if (w->ending)
                return;
            if (w->forgetsWaiting.load() > 0) {
                // A reset began while the lists were read: what was read may be half of it.
                w->lists.reset();
                outcome->again = true;
                return post(&CloudSync::roundDone);
            }
            outcome->latestData = double(w->merger.latestStamp().millis) / 1000.0;

            // The machines that wrote in the folder, each by its newest file.
            QHash<QString, Machine> machines;
            for (const SyncReplica &replica : folder) {
                Machine &m = machines[replica.machineId];
                const QDateTime written = QDateTime::fromMSecsSinceEpoch(replica.writtenMillis);
                if (m.id.isEmpty() || written > m.lastWrite) {
                    m.id = replica.machineId;
                    m.name = replica.machineName;
                    m.lastWrite = written;
                    m.thisMachine = replica.machineId == w->machineId;
                }
            }
            for (Machine &m : machines) {
                // The round's state is the merge of every file read: each machine's is in it.
                m.merged = true;
                // This machine's file is written with the merge at the end of the round. Another's
                // newest file holds all when it covers the merge, which holds it: when it is the merge.
                m.holdsAll = m.thisMachine;
                for (qsizetype i = 0; i < folder.size() && !m.holdsAll; ++i) {
                    m.holdsAll = folder[i].machineId == m.id && QDateTime::fromMSecsSinceEpoch(folder[i].writtenMillis) == m.lastWrite &&
                        w->merger.fileHoldsResult(i);
                }
            }
            outcome->machines = machines.values();
            outcome->machinesKnown = true;

            QString error;
            if (result.takeIn) {
                // The model holds what the last take-in gave it: its new list is made here, so that
                // the main thread only swaps it in, and only changed bookmarks are made anew.
                // A model with no bookmarks is swapped too: a machine joining takes the list whole.
                outcome->swap = modelEmpty || (w->modelGeneration && *w->modelGeneration == generation);
                {
                    SyncView others = *result.takeIn;
                    others.bookmarks.clear();
                    outcome->lists = SyncLists::listsOf(others);
                }
                QHash<QString, QByteArray> before;
                before.reserve(w->lists->view.bookmarks.size());
                for (const SyncView::Item &item : w->lists->view.bookmarks)
                    before.insert(item.key, item.record);
                // Threads beside this one leave a core to the main thread and one to the others.
                const qsizetype spareCores = std::max<qsizetype>(0, qsizetype(std::thread::hardware_concurrency()) - 2);
                // The state as the pending file and this machine's file hold it, encoded beside the
                // records being made: neither touches what the other reads.
                std::future<QByteArray> encodedState =
                    runAside(spareCores > 0, [&state = std::as_const(result.replica.state), pieces = &w->keptPieces] {
                        return SyncReplicaFile::encodeState(state, pieces);
                    });
                // Each bookmark as the list file writes it: its encoding kept from the last list file
                // where its record and place are the same (what encoding it writes depends on nothing
                // else), else made from its record.
                const QList<SyncView::Item> &items = result.takeIn->bookmarks;
                const qsizetype count = items.size();
                struct Choice {
                    KeyedObject encoding;
                    bool unchanged = false;
                    QHash<QString, LocationsList::Bookmark>::const_iterator held;
                    bool heldUnchanged = false;
                    bool make = false;
                    // The made record's, written at the place it was made for: used only there.
                    KeyedObject madeEncoding;
                };
                // Reads only: it runs on several threads at once.
                const auto choose = [&](const SyncView::Item &item, qsizetype position) {
                    Choice c;
                    const auto kept = w->keptBookmarks.constFind(item.key);
                    if (kept != w->keptBookmarks.cend() && kept->position == position && kept->record == item.record)
                        c.encoding = kept->encoding;
                    const auto found = before.constFind(item.key);
                    c.unchanged = found != before.cend() && *found == item.record;
                    c.held = outcome->swap && !modelEmpty ? w->modelBookmarks.constFind(item.key) : w->modelBookmarks.cend();
                    c.heldUnchanged = c.held != w->modelBookmarks.cend() && c.unchanged;
                    c.make = !c.encoding || !outcome->swap || !c.heldUnchanged;
                    return c;
                };
                // The records are made on a few threads, each a run of the list, each at its place as if
                // none before it failed to be read; the one whose place moved is looked at again below.
                std::vector<std::shared_ptr<WebcamElement>> premade(static_cast<size_t>(count));
                // Each item's choice at its place, looked up once: it stands where the place did not move.
                std::vector<Choice> choices(static_cast<size_t>(count));
                {
                    const qsizetype threads = count < kMakeAsideMinimum ? 1 : std::clamp<qsizetype>(spareCores, 1, kMakingThreads);
                    const auto make = [&](qsizetype from, qsizetype to) {
                        QList<KeyedObject> unencoded;
                        std::vector<qsizetype> unencodedAt;
                        for (qsizetype i = from; i < to; ++i) {
                            Choice &c = choices[size_t(i)];
                            c = choose(items[i], i);
                            if (!c.make)
                                continue;
                            std::shared_ptr<WebcamElement> &made = premade[size_t(i)];
                            made = WebcamElement::initWithSyncRecord(items[i].key, items[i].record);
                            if (threads > 1 && made && !c.encoding) {
                                made->setPosition(i);
                                unencoded.append(made);
                                unencodedAt.push_back(i);
                            }
                        }
                        // With threads beside this one, the records are encoded where they are made,
                        // and the list archive copies their encodings: most of its work is then done
                        // on several cores. Alone, that would only add the copying.
                        const QList<KeyedObject> encoded = KeyedArchiver::recordings(unencoded);
                        for (size_t e = 0; e < unencodedAt.size() && qsizetype(e) < encoded.size(); ++e)
                            choices[size_t(unencodedAt[e])].madeEncoding = encoded[qsizetype(e)];
                    };
                    const qsizetype run = (count + threads - 1) / threads;
                    std::vector<std::future<void>> makers;
                    for (qsizetype t = 1; t < threads; ++t) {
                        const qsizetype from = std::min(count, t * run);
                        const qsizetype to = std::min(count, (t + 1) * run);
                        makers.push_back(runAside(true, [&make, from, to] { make(from, to); }));
                    }
                    make(0, std::min(count, run));
                    for (std::future<void> &maker : makers)
                        maker.get();
                }
                QList<KeyedObject> entries;
                entries.reserve(count);
                QList<const SyncView::Item *> entryItems;
                entryItems.reserve(count);
                // The encoding kept from the last list file that each entry is, where it is one.
                QList<KeyedObject> keptEntries;
                keptEntries.reserve(count);
                if (outcome->swap) {
                    outcome->bookmarks.reserve(count);
                    outcome->bookmarkKeys.reserve(count);
                    outcome->bookmarkIds.reserve(count);
                }
                for (qsizetype i = 0; i < count; ++i) {
                    const SyncView::Item &item = items[i];
                    const qsizetype position = entries.size();
                    const Choice choice = position == i ? std::move(choices[size_t(i)]) : choose(item, position);
                    const KeyedObject &encoding = choice.encoding;
                    const bool unchanged = choice.unchanged;
                    const auto held = choice.held;
                    const bool heldUnchanged = choice.heldUnchanged;
                    std::shared_ptr<WebcamElement> made = std::move(premade[size_t(i)]);
                    if (!choice.make) {
                        made.reset();
                    } else {
                        if (!made && position != i)
                            made = WebcamElement::initWithSyncRecord(item.key, item.record);
                        if (!made)
                            continue;
                        made->setPosition(position);
                        made->removeDirty();
                    }
                    entries.append(encoding ? encoding : choice.madeEncoding ? choice.madeEncoding : KeyedObject(made));
                    entryItems.append(&item);
                    keptEntries.append(encoding);
                    if (outcome->swap) {
                        if (heldUnchanged) {
                            outcome->heldAt.append(outcome->bookmarks.size());
                            outcome->bookmarks.append(*held);
                        } else {
                            outcome->bookmarks.append(made);
                            if (held != w->modelBookmarks.cend())
                                outcome->loginsFrom.append({made, *held});
                        }
                        outcome->bookmarkKeys.append(item.key);
                        outcome->bookmarkIds.insert(item.key);
                    } else {
                        outcome->lists.bookmarks.append(made);
                        if (unchanged)
                            outcome->unchangedBookmarks.insert(item.key);
                    }
                }
                // The list file's and the package's, the records encoded once.
                QList<KeyedObject> encodings;
                const QList<QByteArray> bookmarkArchives = ModelFiles::archiveBookmarks(
                    entries, QStringList{QString::fromLatin1(ModelFiles::kBookmarksRootKey), QString::fromLatin1(kPackageBookmarksKey)},
                    &encodings, &w->keptArchives);
                // Only what changed: an encoding kept from the last list file stands as it was, same
                // record and place. The bookmarks gone are dropped now and then, all at once. Done once the
                // take-in is on its way: only the next round reads them.
                const auto keepEncodings = [&] {
                    const bool pruned = w->keptBookmarks.size() > entries.size() + entries.size() / 8 + 64;
                    if (pruned)
                        w->keptBookmarks.clear();
                    for (qsizetype i = 0; i < entries.size() && i < encodings.size(); ++i) {
                        if (!encodings[i])
                            w->keptBookmarks.remove(entryItems[i]->key);
                        else if (encodings[i] != keptEntries[i] || pruned)
                            w->keptBookmarks.insert(entryItems[i]->key, {entryItems[i]->record, i, encodings[i]});
                    }
                };
                outcome->bookmarksArchive = bookmarkArchives[0];
                outcome->collectionsArchive = ModelFiles::archiveCollections(outcome->lists.collections);
                outcome->searchesArchive = ModelFiles::archiveSearchHistory(outcome->lists.searches);
                w->pendingArchives = PackageArchives{bookmarkArchives[1],
                                                     outcome->collectionsArchive, outcome->searchesArchive,
                                                     !outcome->lists.collections.isEmpty(), !outcome->lists.searches.isEmpty()};
                // Kept aside with the fingerprint the lists will have once written: a kill before
                // that finds the lists without it, and the pending merge is dropped.
                result.replica.localFingerprint = digestOfLists(
                    {outcome->bookmarksArchive, outcome->collectionsArchive, outcome->searchesArchive});
                w->pendingEncodedState = encodedState.get();
                if (!ModelFiles::writeAtomically(pendingPath(), SyncReplicaFile::encodeWithState(result.replica, w->pendingEncodedState),
                                                 &error)) {
                    w->pendingEncodedState.clear();
                    outcome->error = error;
                    keepEncodings();
                    return post(&CloudSync::roundDone);
                }
                outcome->takeIn = true;
                // The items the encodings are kept by stay where they are: the list moves whole.
                w->pending = std::move(result);
                w->pendingReplicaFolder = replicaFolder;
                w->pendingPackage = packagePath;
                w->lastFolderFingerprint = folderFingerprint;
                post(&CloudSync::takeIn);
                // This queue runs the take-in's next step only after this one.
                keepEncodings();
                return;
            }
            // Stored and published, the state is encoded once.
            const QByteArray encodedState = result.storeReplica && result.writeOwnFile
                ? SyncReplicaFile::encodeState(result.replica.state, &w->keptPieces)
                : QByteArray();
            const QByteArray *shared = encodedState.isEmpty() ? nullptr : &encodedState;
            if (result.storeReplica && !storeReplica(result.replica, &error, shared)) {
                outcome->error = error;
                return post(&CloudSync::roundDone);
            }
            w->merger.commit(result.replica);
            SyncReplica written;
            if (result.writeOwnFile &&
                !publish(result.replica, replicaFolder, packagePath, &error, std::nullopt, &written, shared)) {
                outcome->error = error;
                return post(&CloudSync::roundDone);
            }
            if (result.writeOwnFile)
                w->rememberOwnFile(replicaFolder, std::move(written));
            w->lastListsFingerprint = fingerprint;
            // Our own write changed the folder: the next look finds it as it is now.
            w->lastFolderFingerprint = result.writeOwnFile ? QByteArray() : folderFingerprint;
            if (result.recordedLocalChanges)
                DDLogInfo(s_cloudSyncLog, QStringLiteral("Bookmarks uploaded to iCloud"));
            post(&CloudSync::roundDone);
        });
    });
}

void CloudSync::takeIn(const std::shared_ptr<Outcome> &outcome)
{
    // The merge stays pending on disk: the next start takes it in or drops it.
    if (m_ending)
        return;
    const bool changedMeanwhile = outcome->generation != m_model.listGeneration() || m_model.blockEditing() ||
                                  m_model.isBlockingiCloud();
    if (changedMeanwhile) {
        // The person changed the lists while the round ran: their change is stamped first.
        std::shared_ptr<Worker> w = m_worker;
        m_queue->async([w] {
            w->pending.reset();
            w->pendingEncodedState.clear();
            w->merger.drop();
            // The folder's files are merged again, even where neither they nor the lists' files
            // changed (a move of a row to where it was is a change of the model, not of its files).
            w->lastFolderFingerprint.clear();
            QFile::remove(pendingPath());
        });
        m_roundAgain = true;
        outcome->takeIn = false;
        roundDone(outcome);
        return;
    }
    // Records this machine holds unchanged stay as they are, with their logins; a changed camera of
    // one's own keeps the login typed here.
    QStringList keys;
    if (outcome->swap) {
        for (const auto &[made, held] : std::as_const(outcome->loginsFrom)) {
            if (!held->isLoginUnread()) {
                made->setUser(held->user());
                made->setPassword(held->password());
            }
        }
        for (const qsizetype i : std::as_const(outcome->heldAt))
            outcome->bookmarks[i]->setPosition(i);
        keys = outcome->bookmarkKeys;
    } else {
        QHash<QString, LocationsList::Bookmark> current;
        current.reserve(m_model.locationsDictionary().size());
        for (const auto &bookmark : m_model.locationsDictionary())
            current.insert(bookmark->webcamtravelid(), bookmark);
        keys.reserve(outcome->lists.bookmarks.size());
        for (auto &bookmark : outcome->lists.bookmarks) {
            keys.append(bookmark->webcamtravelid());
            const auto found = current.constFind(keys.last());
            if (found == current.cend())
                continue;
            if (outcome->unchangedBookmarks.contains(keys.last())) {
                (*found)->setPosition(bookmark->position());
                bookmark = *found;
            } else if (!(*found)->isLoginUnread()) {
                bookmark->setUser((*found)->user());
                bookmark->setPassword((*found)->password());
            }
        }
        outcome->bookmarks = std::move(outcome->lists.bookmarks);
        outcome->lists.bookmarks.clear();
    }
    // The lists the model holds now are let go on the worker: freeing 100,000 ids and the records no
    // list keeps any more would stall the main thread for milliseconds.
    QList<LocationsList::Bookmark> formerBookmarks = m_model.locationsDictionary();
    QSet<QString> formerIds = m_model.bookmarkWebcamsTravelIDs();
    m_applying = true;
    m_model.setBlockiCloud(true);
    QPointer<CloudSync> self(this);
    const auto noteWritten = [outcome](const char *fileName) {
        const QByteArray print = fingerprintOf(ModelFiles::pathInDocuments(fileName));
        QMutexLocker locker(&outcome->writtenMutex);
        outcome->writtenStats.insert(QByteArray(fileName), print);
    };
    m_model.takeSyncedLists(outcome->bookmarks, outcome->lists.collections, outcome->lists.searches,
                            {outcome->bookmarksArchive, outcome->collectionsArchive, outcome->searchesArchive, noteWritten},
                            [self, outcome](bool written) {
        if (!self)
            return;
        // Nothing saved since the take-in's files: each file's stat taken just after it took the bytes
        // whose digest the merge holds tells it from now on, without reading it again.
        QByteArray stat;
        if (written && self->m_model.listGeneration() == outcome->writtenGeneration) {
            QMutexLocker locker(&outcome->writtenMutex);
            for (const char *name : kListFiles) {
                const auto found = outcome->writtenStats.constFind(QByteArray(name));
                if (found == outcome->writtenStats.cend()) {
                    stat.clear();
                    break;
                }
                stat += *found + '|';
            }
        }
        std::shared_ptr<Worker> w = self->m_worker;
        self->m_queue->async([self, w, outcome, written, stat] {
            if (w->pending && written) {
                // The lists are on disk: only now is the merge this machine's stored state, and sent.
                SyncRound::Result &result = *w->pending;
                QString error;
                if (::rename(QFile::encodeName(pendingPath()).constData(),
                             QFile::encodeName(ModelFiles::pathInDocuments(kStoredReplicaFileName)).constData()) == 0) {
                    // Stored: from now on the lists are told from the merge by it, sent or not.
                    w->merger.commit(result.replica);
                    w->lists = LocalLists{*result.takeIn};
                    w->listsFingerprint = result.replica.localFingerprint;
                    w->listsStat = stat;
                    w->lastListsFingerprint = result.replica.localFingerprint;
                    w->lastFolderFingerprint.clear();
                    SyncReplica written;
                    if (publish(result.replica, w->pendingReplicaFolder, w->pendingPackage, &error, w->pendingArchives, &written,
                                &w->pendingEncodedState))
                        w->rememberOwnFile(w->pendingReplicaFolder, std::move(written));
                    else
                        outcome->error = error;
                } else {
                    outcome->error = QStringLiteral("The merged state could not be stored");
                }
            } else {
                QFile::remove(pendingPath());
                if (!written)
                    outcome->error = QStringLiteral("The merged lists could not be written here");
            }
            w->pending.reset();
            w->pendingArchives.reset();
            w->pendingEncodedState.clear();
            // A merge not stored here is merged again.
            w->merger.drop();
            w->lastFolderFingerprint.clear();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, outcome] {
                    if (self)
                        self->roundDone(outcome);
                },
                Qt::QueuedConnection);
        });
    }, outcome->swap ? std::optional<QSet<QString>>(outcome->bookmarkIds) : std::nullopt);
    outcome->writtenGeneration = m_model.listGeneration();
    m_model.setBlockiCloud(false);
    m_applying = false;
    m_model.checkSelectedCollectionValid(m_model.bookmarksCollectionType(), m_model.bookmarksCollectionFilterString(),
                                         m_model.bookmarksCustomCollectionID());
    // What the model holds now, for the next take-in to swap against while nothing else changed it.
    {
        std::shared_ptr<Worker> w = m_worker;
        m_queue->async([w, keys = std::move(keys), held = std::move(outcome->bookmarks), generation = m_model.listGeneration()] {
            w->modelBookmarks.clear();
            w->modelBookmarks.reserve(held.size());
            for (qsizetype i = 0; i < held.size() && i < keys.size(); ++i)
                w->modelBookmarks.insert(keys[i], held[i]);
            w->modelGeneration = generation;
        });
        m_queue->async([formerBookmarks = std::move(formerBookmarks), formerIds = std::move(formerIds)]() mutable {
            formerBookmarks.clear();
            formerIds.clear();
        });
        outcome->bookmarks.clear();
        outcome->bookmarkIds.clear();
        outcome->loginsFrom.clear();
    }
    if (ApplicationDelegate *delegate = ApplicationDelegate::shared())
        delegate->refreshBookmarksFromiCloud();
}

void CloudSync::roundDone(const std::shared_ptr<Outcome> &outcome)
{
    m_roundRunning = false;
    const bool unreadChanged = outcome->reachedFolder && !outcome->again && !unreadFilesEqual(outcome->unreadFiles, m_unreadFiles);
    const bool statusChanged = outcome->machinesKnown || outcome->error != m_lastError || unreadChanged;
    if (!outcome->error.isEmpty()) {
        // Said once, not at every look for the folder.
        if (outcome->error != m_lastError) {
            if (outcome->noFolder)
                DDLogInfo(s_cloudSyncLog, QStringLiteral("Cloud sync: %1").arg(outcome->error));
            else
                DDLogError(s_cloudSyncLog, QStringLiteral("Cloud sync: %1").arg(outcome->error));
        }
        if (!outcome->reachedFolder)
            m_model.setIsiCloud(false);
    }
    m_lastError = outcome->error;
    if (unreadChanged)
        m_unreadFiles = outcome->unreadFiles;
    if (outcome->readFolder && outcome->error.isEmpty()) {
        // A whole read went through: earlier runs that ended inside one say nothing of the data now.
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        if (defaults.integerForKey(QString::fromLatin1(kMountCrashesKey)) > 0) {
            defaults.setInteger(0, QString::fromLatin1(kMountCrashesKey));
            defaults.synchronize();
        }
    }
    if (outcome->reachedFolder && m_watchedContainer.isEmpty() && m_poll)
        startWatching(CloudContainer::ubiquityContainer());
    if (outcome->reachedFolder) {
        m_model.setIsiCloud(true);
        m_model.setLatestiCloudResponseTimestamp(Clock::secondsSince1970());
        // The folder of the replicas is made by the first round.
        if (m_watcher && m_watcher->directories().isEmpty()) {
            const QString folder = QDir(CloudContainer::documentsFolder(m_watchedContainer)).filePath(QString::fromLatin1(kReplicaFolderName));
            if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink())
                m_watcher->addPath(folder);
        }
    }
    double latest = outcome->latestData;
    // Every local change is in the folder now: the folder's data is as new as the lists here.
    if (outcome->reachedFolder && outcome->error.isEmpty()) {
        if (const ApplicationDelegate *delegate = ApplicationDelegate::shared())
            latest = std::max({latest, delegate->lastBookmarkChangeTimestamp(), delegate->lastCollectionsChangeTimestamp(),
                               delegate->lastSearchHistoryChangeTimestamp()});
    }
    if (latest > m_model.latestiCloudTimestamp())
        m_model.setLatestiCloudTimestamp(latest);
    if (outcome->machinesKnown)
        m_machines = outcome->machines;
    if (statusChanged)
        NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(kStatusChangedNotification));
    if (m_roundAgain || outcome->again)
        requestRound();
}
