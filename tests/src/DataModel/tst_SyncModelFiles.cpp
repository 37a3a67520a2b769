// Three machines, each a process of this test running the real model on a data folder of its own,
// over one shared folder: seeded random histories of what a person does with the lists (bookmarks
// added, deleted one by one or many in Edit mode, moved; collections made, renamed, deleted, moved in
// the collection manager; members added, removed and moved; imports of made-up lists and of exports
// of another machine; the settings' resets beside a running round), rounds of the real cloud sync
// between them, clean quits and kills after any lasting write; now and then a later version's
// replica holds bookmarks whose records this version cannot read. A history is cut into phases;
// within one, an element one machine changed is left alone by the others, so that what the person
// did has one answer whatever the merge's order. After each phase every machine runs rounds until
// nothing changes, and then:
//   - all three show the same lists, and those are the reference's: the bookmarks and collections
//     (with titles and members) that the person's actions leave;
//   - no collection id is shown or stored that no "new collection" or import of the person made, and
//     no bookmark that no one added;
//   - no removal is stored in any replica for an element the person never removed, and the later
//     version's records are stored as they were written.
// After every command, too, the machine must show what the person's action made (or, when it was
// killed, either that or what it showed before), and no unknown collection id.
//
// DEDERU_SYNC_MODEL_FILES_SECONDS: time after which no new history starts (60 by default, at most
// six tenths of Qt Test's function timeout; scripts/stress sets more). DEDERU_SYNC_MODEL_FILES_RUNS:
// histories at most. DEDERU_SYNC_MODEL_FILES_SEED: replays one (the person's actions are the seed's,
// the machines' timing the run's own). DEDERU_SYNC_MODEL_FILES_TRACE: prints every command.

#include <csignal>
#include <iostream>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "Cloud/CloudContainer.h"
#include "DataModel/ApplicationDelegate.h"
#include "DataModel/Backup.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/CloudBlockHold.h"
#include "DataModel/CloudSync.h"
#include "DataModel/CustomCollectionWebcamElement.h"
#include "DataModel/CustomCollectionsElement.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"

namespace {

constexpr const char *kMachineArgument = "--machine";
// A command's reply; a loaded machine under the sanitizers takes a few seconds for the slowest.
constexpr int kReplyMs = 120000;
constexpr int kSaveWaitMs = 120000;
const QChar kMembershipSeparator(0x1f);

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// ---- The machine: this test's own binary, started with kMachineArgument, running the model.

namespace machine {

std::atomic<int> s_steps{0};
std::atomic<int> s_stopAt{0};

// After the lasting write that was asked to be the last, the process ends as a kill ends it.
void stepDone()
{
    const int step = ++s_steps;
    const int stopAt = s_stopAt.load();
    if (stopAt > 0 && step >= stopAt)
        ::kill(::getpid(), SIGKILL);
}

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

QJsonObject view()
{
    QJsonArray bookmarks;
    for (const auto &bookmark : model().bookmarkLocations())
        bookmarks.append(bookmark->webcamtravelid());
    QJsonArray collections;
    for (const auto &collection : model().bookmarksCustomCollections()) {
        QJsonArray members;
        for (const auto &member : collection->webcamElements())
            members.append(member->webcamsTravelID());
        collections.append(QJsonObject{{QStringLiteral("id"), collection->syncID()},
                                       {QStringLiteral("title"), collection->title()},
                                       {QStringLiteral("members"), members}});
    }
    return {{QStringLiteral("bookmarks"), bookmarks}, {QStringLiteral("collections"), collections}};
}

void pump(int ms)
{
    const QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!deadline.hasExpired());
}

// Rounds run only while a command asks for one, so that the person's actions of a seed fall between
// the same rounds every time.
void beginRound()
{
    model().setIsiCloudActivated(true);
}

QString endRound()
{
    CloudSync &sync = model().cloudSync();
    sync.waitUntilIdle(kSaveWaitMs);
    model().waitForSaves(kSaveWaitMs);
    sync.waitUntilIdle(kSaveWaitMs);
    const QString error = sync.lastError();
    model().setIsiCloudActivated(false);
    model().waitForSaves(kSaveWaitMs);
    return error;
}

QString round()
{
    beginRound();
    return endRound();
}

// The row the screens show an element in; -1 when it is not there.
template <class List, class Id> int rowOf(const List &list, const QString &id, Id idOf)
{
    const auto found = std::find_if(list.cbegin(), list.cend(), [&](const auto &element) { return idOf(*element) == id; });
    return found == list.cend() ? -1 : int(found - list.cbegin());
}

int rowOfCollection(const QString &id)
{
    return rowOf(model().bookmarksCustomCollections(), id, [](const CustomCollectionsElement &c) { return c.syncID(); });
}

int rowOfBookmark(const QString &id)
{
    return rowOf(model().bookmarkLocations(), id, [](const WebcamElement &b) { return b.webcamtravelid(); });
}

// The phone's Edit mode: rows moved, then the selected rows deleted together; leaving it writes the
// bookmarks (as WebcamsBookmarksDataSource::deleteRows and the screen's finishEditing do).
void editBookmarks(const QJsonArray &moves, const QJsonArray &deleted)
{
    LocationsList &list = model();
    CloudBlockHold block;
    block.hold();
    for (const QJsonValue &move : moves)
        list.changeOrder(move.toArray().at(0).toInt(), move.toArray().at(1).toInt());
    QList<int> rows;
    for (const QJsonValue &id : deleted)
        rows.append(rowOfBookmark(id.toString()));
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    if (!rows.isEmpty()) {
        list.setBlockSaveBookmarks(true);
        list.setBlockSaveCustomCollection(true);
        for (int row : std::as_const(rows))
            list.removeLocation(WebcamListTypeBookmarks, row);
        list.setBlockSaveBookmarks(false);
        list.setBlockSaveCustomCollection(false);
        list.saveCustomCollections();
    }
    block.release();
    list.saveBookmarks();
}

// The collection manager: its Edit mode holds the cloud back; Done saves the collections.
void manageCollections(const QJsonArray &steps)
{
    LocationsList &list = model();
    CloudBlockHold block;
    block.hold();
    for (const QJsonValue &value : steps) {
        const QJsonObject step = value.toObject();
        const QString kind = step.value(QStringLiteral("kind")).toString();
        const int row = rowOfCollection(step.value(QStringLiteral("id")).toString());
        if (kind == QLatin1String("create"))
            list.createNewCustomCollectionWithTitle(step.value(QStringLiteral("title")).toString());
        else if (kind == QLatin1String("rename"))
            list.changeTitle(step.value(QStringLiteral("title")).toString(), row);
        else if (kind == QLatin1String("delete"))
            list.deleteCustomCollectionAtIndex(row);
        else if (kind == QLatin1String("move"))
            list.changeCustomCollectionOrderFromLocation(row, step.value(QStringLiteral("to")).toInt());
    }
    block.release();
    list.saveCustomCollections();
}

// A reset from the settings, while a round runs: this machine's lists go, the shared ones come back.
void reset(int variant, int waitMs)
{
    LocationsList &list = model();
    beginRound();
    pump(waitMs);
    if (variant == 0) {
        // SettingsReload's reset of the bookmarks and collections.
        list.forgetSyncedLists(true, false);
        list.deleteCustomCollections();
        list.removeAllCollections();
        list.removeAllLocations();
        list.deleteBookmarks();
        list.setBookmarksCollectionType(BookmarkCollectionAll);
        list.setBookmarksCollectionFilterString(QStringLiteral(""));
    } else {
        // The settings' re-import, up to the import of the old database.
        list.forgetSyncedLists(true, true);
        list.removeAllLocations();
        list.removeAllCollections();
        list.removeAllSearchHistory();
        list.deleteBookmarks();
        list.deleteCustomCollections();
        list.deleteSearchHistory();
        list.triggerBookmarksChanged();
    }
}

QString import(const QByteArray &text)
{
    const BookmarkImport import = BookmarkImport::read(text);
    // An exchange list with nothing new is no fault of the lists.
    if (import.reading() == BookmarkImport::Reading::NothingNew)
        return {};
    if (import.reading() != BookmarkImport::Reading::Importable)
        return QStringLiteral("the exchange list cannot be read");
    if (import.apply() != BookmarkImport::Outcome::Imported)
        return QStringLiteral("the import was refused");
    return {};
}

// One command; its reply is the lists shown afterwards.
QJsonObject run(const QJsonObject &command)
{
    LocationsList &list = model();
    const QString op = command.value(QStringLiteral("op")).toString();
    const bool race = command.value(QStringLiteral("race")).toBool();
    QJsonObject reply;
    QString error;
    if (const int kill = command.value(QStringLiteral("kill")).toInt(); kill > 0)
        s_stopAt = s_steps + kill;
    if (race) {
        // A round reads the lists while the person changes them.
        beginRound();
        pump(command.value(QStringLiteral("wait")).toInt());
    }
    if (op == QLatin1String("round")) {
        error = round();
    } else if (op == QLatin1String("add")) {
        for (const QJsonValue &id : command.value(QStringLiteral("ids")).toArray())
            list.addLocation(WebcamElement::initNewWebcamTravel(id.toString()));
    } else if (op == QLatin1String("remove")) {
        list.removeLocation(WebcamListTypeBookmarks, rowOfBookmark(command.value(QStringLiteral("id")).toString()));
    } else if (op == QLatin1String("edit")) {
        editBookmarks(command.value(QStringLiteral("moves")).toArray(), command.value(QStringLiteral("ids")).toArray());
    } else if (op == QLatin1String("create")) {
        list.createNewCustomCollectionWithTitle(command.value(QStringLiteral("title")).toString());
    } else if (op == QLatin1String("manage")) {
        manageCollections(command.value(QStringLiteral("steps")).toArray());
    } else if (op == QLatin1String("assign") || op == QLatin1String("unassign")) {
        // The collection assignment screen, for one bookmark or for several chosen in Edit mode.
        const int row = rowOfCollection(command.value(QStringLiteral("collection")).toString());
        const QJsonArray ids = command.value(QStringLiteral("ids")).toArray();
        for (const QJsonValue &id : ids) {
            if (op == QLatin1String("assign"))
                list.assignBookmark(id.toString(), row, ids.size() == 1);
            else
                list.removeBookmark(id.toString(), row, ids.size() == 1);
        }
        if (ids.size() > 1)
            list.saveCustomCollections();
    } else if (op == QLatin1String("memberMove")) {
        list.changeBookmarkOrderFromLocation(command.value(QStringLiteral("from")).toInt(),
                                             command.value(QStringLiteral("to")).toInt(),
                                             rowOfCollection(command.value(QStringLiteral("collection")).toString()));
    } else if (op == QLatin1String("import")) {
        error = import(command.value(QStringLiteral("text")).toString().toUtf8());
    } else if (op == QLatin1String("export")) {
        reply.insert(QStringLiteral("text"), Backup().bookmarksJSON(true).value_or(QString()));
    } else if (op == QLatin1String("reset")) {
        error = round();
        if (error.isEmpty()) {
            reset(command.value(QStringLiteral("variant")).toInt(), command.value(QStringLiteral("wait")).toInt());
            error = endRound();
        }
        // Whatever that round read, the next one reads the folder and the lists as they are now.
        if (error.isEmpty())
            error = round();
    }
    list.waitForSaves(kSaveWaitMs);
    if (race) {
        error = endRound();
        if (error.isEmpty())
            error = round();
    }
    s_stopAt = 0;
    reply.insert(QStringLiteral("view"), view());
    if (op == QLatin1String("round")) {
        // What the status screen would say.
        const CloudSync &sync = list.cloudSync();
        QStringList unread;
        for (const CloudSync::UnreadFile &file : sync.unreadFiles())
            unread << file.name + QStringLiteral(": ") + file.reason;
        reply.insert(QStringLiteral("allMerged"), sync.allMachinesMerged());
        reply.insert(QStringLiteral("unread"), unread.join(QStringLiteral("; ")));
    }
    if (!error.isEmpty())
        reply.insert(QStringLiteral("error"), error);
    return reply;
}

void answer(const QJsonObject &reply)
{
    std::cout << compact(reply).toStdString() << std::endl;
}

// The program's start, as far as the lists go; then one command a line on standard input.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Paths::setRoot(QString::fromLocal8Bit(argv[2]));
    UserDefaults::standardUserDefaults().setObject(QString::fromLocal8Bit(argv[3]), QString::fromLatin1(CloudContainer::kFolderKey));
    ApplicationDelegate delegate;
    ApplicationDelegate::setShared(&delegate);
    ModelFiles::setStepHook(&stepDone);
    LocationsList &list = model();
    list.setIsiCloudActivated(false);
    list.cloudSync();
    ModelFiles::removeLeftTemporaryFiles();
    list.initialLoadBookmarks();
    BookmarkImport::completePendingImport();
    list.waitForSaves(kSaveWaitMs);
    answer({{QStringLiteral("view"), view()}, {QStringLiteral("documents"), Paths::documentsDirectory()}});
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject command = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (command.value(QStringLiteral("op")).toString() == QLatin1String("quit"))
            break;
        answer(run(command));
    }
    list.resetForTesting();
    ApplicationDelegate::setShared(nullptr);
    return 0;
}

} // namespace machine

// ---- The test's side

struct Collection {
    QString id;
    QString title;
    QStringList members;
    friend bool operator==(const Collection &, const Collection &) = default;
};

struct View {
    QStringList bookmarks;
    QList<Collection> collections;
    friend bool operator==(const View &, const View &) = default;

    static View fromJson(const QJsonObject &object)
    {
        View view;
        for (const QJsonValue &id : object.value(QStringLiteral("bookmarks")).toArray())
            view.bookmarks.append(id.toString());
        for (const QJsonValue &value : object.value(QStringLiteral("collections")).toArray()) {
            const QJsonObject c = value.toObject();
            Collection collection{c.value(QStringLiteral("id")).toString(), c.value(QStringLiteral("title")).toString(), {}};
            for (const QJsonValue &id : c.value(QStringLiteral("members")).toArray())
                collection.members.append(id.toString());
            view.collections.append(collection);
        }
        return view;
    }
    Collection *find(const QString &id)
    {
        for (Collection &c : collections) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }
    QString describe() const
    {
        QStringList collectionTexts;
        for (const Collection &c : collections)
            collectionTexts << QStringLiteral("%1 \"%2\" [%3]").arg(c.id.left(8), c.title, c.members.join(QLatin1Char(' ')));
        return QStringLiteral("bookmarks [%1] collections {%2}").arg(bookmarks.join(QLatin1Char(' ')), collectionTexts.join(QStringLiteral(", ")));
    }
};

// What a view says of each element, one entry each: "b:<id>" a bookmark, "c:<id>" a collection (its
// title), "m:<collection>|<bookmark>" a member. Order is left out: merges may settle it either way.
using Elements = QHash<QString, QString>;

QString memberKey(const QString &collection, const QString &bookmark)
{
    return QStringLiteral("m:") + collection + kMembershipSeparator + bookmark;
}

Elements elementsOf(const View &view)
{
    Elements elements;
    for (const QString &id : view.bookmarks)
        elements.insert(QStringLiteral("b:") + id, QStringLiteral("1"));
    for (const Collection &c : view.collections) {
        elements.insert(QStringLiteral("c:") + c.id, c.title);
        for (const QString &member : c.members)
            elements.insert(memberKey(c.id, member), QStringLiteral("1"));
    }
    return elements;
}

QSet<QString> differing(const Elements &a, const Elements &b)
{
    QSet<QString> keys;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (b.value(it.key(), QStringLiteral("<none>")) != it.value())
            keys.insert(it.key());
    }
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        if (!a.contains(it.key()))
            keys.insert(it.key());
    }
    return keys;
}

QString valueText(const Elements &elements, const QString &key)
{
    return elements.contains(key) ? QStringLiteral("\"%1\"").arg(elements.value(key)) : QStringLiteral("none");
}

QString keyText(QString key)
{
    return key.replace(kMembershipSeparator, QLatin1Char('|'));
}

// A collection a command is to make, before its id is known.
const QString kNewPrefix = QStringLiteral("new:");

class MachineProcess {
public:
    enum class Outcome { Replied, Killed, Failed };

    MachineProcess(QString root, QString shared) : m_root(std::move(root)), m_shared(std::move(shared)) {}
    ~MachineProcess() { stop(); }

    Outcome start(QJsonObject *reply, QString *error)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setStandardErrorFile(logPath(), QIODevice::Append);
        m_process->start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kMachineArgument), m_root, m_shared});
        if (!m_process->waitForStarted(kReplyMs)) {
            *error = QStringLiteral("the machine did not start: %1").arg(m_process->errorString());
            return Outcome::Failed;
        }
        return readReply(false, reply, error);
    }

    Outcome send(const QJsonObject &command, QJsonObject *reply, QString *error)
    {
        m_process->write(compact(command) + '\n');
        m_process->waitForBytesWritten(kReplyMs);
        return readReply(command.value(QStringLiteral("kill")).toInt() > 0, reply, error);
    }

    // A clean quit: every save written, the process gone.
    bool stop()
    {
        if (!m_process)
            return true;
        bool clean = true;
        if (m_process->state() == QProcess::Running) {
            m_process->write("{\"op\":\"quit\"}\n");
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(kReplyMs)) {
                m_process->kill();
                m_process->waitForFinished();
                clean = false;
            }
        }
        clean = clean && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
        m_process.reset();
        return clean;
    }

    QString logTail() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = log.readAll();
        return QString::fromUtf8(all.right(3000));
    }

private:
    QString logPath() const { return m_root + QStringLiteral("/machine.log"); }

    Outcome readReply(bool killArmed, QJsonObject *reply, QString *error)
    {
        const QDeadlineTimer deadline(kReplyMs);
        while (!m_process->canReadLine() && m_process->state() == QProcess::Running && !deadline.hasExpired())
            m_process->waitForReadyRead(100);
        if (m_process->canReadLine()) {
            QJsonParseError parse{};
            *reply = QJsonDocument::fromJson(m_process->readLine(), &parse).object();
            if (parse.error == QJsonParseError::NoError)
                return Outcome::Replied;
            *error = QStringLiteral("the machine's reply is no JSON: %1").arg(parse.errorString());
            return Outcome::Failed;
        }
        if (m_process->state() == QProcess::Running) {
            m_process->kill();
            m_process->waitForFinished();
            *error = QStringLiteral("the machine did not answer in time");
            return Outcome::Failed;
        }
        m_process->waitForFinished();
        if (killArmed && m_process->exitStatus() == QProcess::CrashExit) {
            m_process.reset();
            return Outcome::Killed;
        }
        *error = QStringLiteral("the machine ended unasked (status %1, code %2): %3")
                     .arg(int(m_process->exitStatus())).arg(m_process->exitCode()).arg(logTail());
        return Outcome::Failed;
    }

    QString m_root;
    QString m_shared;
    std::unique_ptr<QProcess> m_process;
};

class History {
public:
    History(quint64 seed, const QString &folder) : m_random(seed), m_folder(folder)
    {
        m_shared = folder + QStringLiteral("/shared");
        QDir().mkpath(CloudContainer::documentsFolder(m_shared) + QLatin1Char('/') + QLatin1String(CloudSync::kReplicaFolderName));
        for (int i = 0; i < 3; ++i) {
            const QString root = folder + QStringLiteral("/machine%1").arg(i);
            QDir().mkpath(root);
            m_machines.push_back(std::make_unique<MachineProcess>(root, m_shared));
        }
        m_views.resize(3);
        m_status.resize(3);
        m_documents.resize(3);
    }

    // Empty when the history kept what the person did, else what went wrong.
    QString run()
    {
        if (chance(0.5))
            plantNewerVersion();
        for (int i = 0; i < 3 && m_fault.isEmpty(); ++i)
            startMachine(i);
        const int phases = 2 + int(pick(3));
        for (int phase = 0; phase < phases && m_fault.isEmpty(); ++phase) {
            m_locks.clear();
            note(QStringLiteral("phase %1").arg(phase + 1));
            if (!m_exports.isEmpty() && chance(0.5))
                importExport(int(pick(3)));
            const int steps = 6 + int(pick(14));
            for (int step = 0; step < steps && m_fault.isEmpty(); ++step) {
                const int m = int(pick(3));
                const double dice = uniform();
                if (dice < 0.62)
                    act(m);
                else if (dice < 0.90)
                    round(m, chance(0.15) ? 1 + int(pick(6)) : 0);
                else if (dice < 0.95)
                    restart(m);
                else
                    reset(m);
            }
            if (m_fault.isEmpty())
                settleAndCheck(phase);
        }
        for (int i = 0; i < 3; ++i) {
            if (!m_machines[size_t(i)]->stop() && m_fault.isEmpty())
                m_fault = QStringLiteral("machine %1 did not quit cleanly: %2").arg(i).arg(m_machines[size_t(i)]->logTail());
        }
        return m_fault;
    }

    int commands() const { return m_commands; }
    // The element the fault is about, as its trace lines name it.
    QString faultKey() const { return m_faultKey; }
    const QStringList &trace() const { return m_trace; }

private:
    quint64 pick(quint64 n) { return std::uniform_int_distribution<quint64>(0, n - 1)(m_random); }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(m_random); }
    bool chance(double p) { return uniform() < p; }
    template <class T> const T &any(const QList<T> &list) { return list.at(qsizetype(pick(quint64(list.size())))); }

    void note(const QString &line)
    {
        m_trace.append(line);
        if (qEnvironmentVariableIsSet("DEDERU_SYNC_MODEL_FILES_TRACE"))
            qInfo("%s", qPrintable(line));
    }

    void fail(const QString &fault)
    {
        if (m_fault.isEmpty())
            m_fault = fault;
    }

    // A machine of a later version wrote bookmarks whose records this version cannot read (another
    // record version, or fields added at the end). They are never shown here, and never removed.
    void plantNewerVersion()
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        HybridLogicalClock clock(id);
        SyncReplica newer;
        newer.machineId = id;
        newer.machineName = QStringLiteral("Newer version");
        SyncView lists;
        for (int i = 0, n = 1 + int(pick(2)); i < n; ++i) {
            const QString key = QString::number(2000000000 + i);
            QByteArray record = WebcamElement::initNewWebcamTravel(key)->syncRecord();
            if (chance(0.5))
                record[0] = char(record.at(0) + 1);
            else
                record += QByteArrayLiteral("\x00\x00\x00\x02later");
            lists.bookmarks.append({key, record});
            m_unreadable.insert(QStringLiteral("b:") + key, record);
        }
        newer.state.record(lists, clock);
        newer.writtenMillis = QDateTime::currentMSecsSinceEpoch();
        const QString path = CloudContainer::documentsFolder(m_shared) + QLatin1Char('/') +
            QLatin1String(CloudSync::kReplicaFolderName) + QLatin1Char('/') + id + QLatin1String(SyncReplicaFile::kSuffix);
        if (!ModelFiles::writeAtomically(path, SyncReplicaFile::encode(newer)))
            fail(QStringLiteral("the newer version's replica cannot be written"));
        note(QStringLiteral("a newer version's replica holds %1").arg(QStringList(m_unreadable.keys()).join(QLatin1Char(' '))));
    }

    // ---- Commands

    // After a kill, the caller checks what the restarted machine shows, knowing what was cut short.
    bool startMachine(int m, bool check = true)
    {
        QJsonObject reply;
        QString error;
        if (m_machines[size_t(m)]->start(&reply, &error) != MachineProcess::Outcome::Replied) {
            fail(QStringLiteral("machine %1: %2").arg(m).arg(error));
            return false;
        }
        m_documents[size_t(m)] = reply.value(QStringLiteral("documents")).toString();
        m_views[size_t(m)] = View::fromJson(reply.value(QStringLiteral("view")).toObject());
        return !check || checkKnown(m, QStringLiteral("the start"));
    }

    // The reply's view, or nothing when the machine was killed (and has started again) or failed.
    std::optional<QJsonObject> command(int m, const QJsonObject &command, bool *killed)
    {
        ++m_commands;
        QJsonObject logged = command;
        logged.remove(QStringLiteral("text"));
        note(QStringLiteral("machine %1: %2").arg(m).arg(QString::fromUtf8(compact(logged))));
        QJsonObject reply;
        QString error;
        *killed = false;
        switch (m_machines[size_t(m)]->send(command, &reply, &error)) {
        case MachineProcess::Outcome::Replied:
            if (reply.contains(QStringLiteral("error"))) {
                fail(QStringLiteral("machine %1, %2: %3").arg(m).arg(command.value(QStringLiteral("op")).toString(),
                                                                    reply.value(QStringLiteral("error")).toString()));
                return std::nullopt;
            }
            m_views[size_t(m)] = View::fromJson(reply.value(QStringLiteral("view")).toObject());
            return reply;
        case MachineProcess::Outcome::Killed:
            note(QStringLiteral("machine %1 killed").arg(m));
            *killed = true;
            return startMachine(m, false) ? std::optional<QJsonObject>(QJsonObject()) : std::nullopt;
        case MachineProcess::Outcome::Failed:
            fail(QStringLiteral("machine %1: %2").arg(m).arg(error));
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Every collection shown was made by a person (no save or round gives one a new id), once; every
    // bookmark shown was added by one.
    bool checkKnown(int m, const QString &after)
    {
        QSet<QString> seen;
        for (const Collection &c : std::as_const(m_views[size_t(m)].collections)) {
            if (!m_madeIds.contains(c.id)) {
                fail(QStringLiteral("machine %1 shows after %2 a collection \"%3\" with the id %4, which no person's action made")
                         .arg(m).arg(after, c.title, c.id));
                return false;
            }
            if (seen.contains(c.id)) {
                fail(QStringLiteral("machine %1 shows after %2 the collection %3 twice").arg(m).arg(after, c.id));
                return false;
            }
            seen.insert(c.id);
        }
        for (const QString &id : std::as_const(m_views[size_t(m)].bookmarks)) {
            if (!m_addedBookmarks.contains(id)) {
                fail(QStringLiteral("machine %1 shows after %2 the bookmark %3, which no one added").arg(m).arg(after, id));
                return false;
            }
        }
        return true;
    }

    // ---- The person's actions

    bool lockedElsewhere(int m, const QString &key) const
    {
        const auto owner = [&](const QString &lock) { return m_locks.contains(lock) && m_locks.value(lock) != m; };
        if (key.startsWith(QLatin1String("m:"))) {
            const QStringList parts = key.mid(2).split(kMembershipSeparator);
            return owner(QStringLiteral("c:") + parts[0]) || owner(QStringLiteral("b:") + parts[1]);
        }
        return owner(key);
    }

    void lock(int m, const QString &key)
    {
        if (key.startsWith(QLatin1String("m:"))) {
            const QStringList parts = key.mid(2).split(kMembershipSeparator);
            m_locks.insert(QStringLiteral("c:") + parts[0], m);
            m_locks.insert(QStringLiteral("b:") + parts[1], m);
        } else {
            m_locks.insert(key, m);
        }
    }

    QString newBookmarkId() { return QString::number(1000000000 + ++m_bookmarkCounter); }
    QString newTitle(const char *kind) { return QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(++m_titleCounter); }

    static void removeBookmark(View &view, const QString &id)
    {
        view.bookmarks.removeAll(id);
        for (Collection &c : view.collections)
            c.members.removeAll(id);
    }

    // A made-up exchange list: bookmarks new and present, and a new collection holding them.
    QByteArray madeUpImport(const View &view, View &expected)
    {
        QJsonArray webcams;
        QJsonArray members;
        Collection collection{kNewPrefix + newTitle("Imported"), {}, {}};
        collection.title = collection.id.mid(kNewPrefix.size());
        for (int i = 0, n = 1 + int(pick(4)); i < n; ++i) {
            QString id = !view.bookmarks.isEmpty() && chance(0.4) ? any(view.bookmarks) : newBookmarkId();
            if (collection.members.contains(id))
                continue;
            webcams.append(QJsonObject{{QStringLiteral("id"), id}});
            members.append(QJsonObject{{QStringLiteral("id"), id}});
            collection.members.append(id);
            if (!expected.bookmarks.contains(id))
                expected.bookmarks.append(id);
        }
        expected.collections.append(collection);
        const QJsonObject entry{{QStringLiteral("title"), collection.title}, {QStringLiteral("webcams"), members}};
        return compact({{QStringLiteral("webcams"), webcams}, {QStringLiteral("collections"), QJsonArray{entry}}});
    }

    void act(int m)
    {
        const View before = m_views[size_t(m)];
        View expected = before;
        QJsonObject cmd;
        const auto bookmarkId = [&]() -> QString { return before.bookmarks.isEmpty() ? QString() : any(before.bookmarks); };
        const auto collectionId = [&]() -> QString {
            return before.collections.isEmpty() ? QString() : any(before.collections).id;
        };
        switch (pick(12)) {
        case 0:
        case 1: { // a bookmark, new or once removed
            QStringList ids;
            for (int i = 0, n = chance(0.25) ? 2 : 1; i < n; ++i) {
                QString id = !m_removedBookmarks.isEmpty() && chance(0.2) ? any(m_removedBookmarks) : newBookmarkId();
                if (before.bookmarks.contains(id) || ids.contains(id))
                    continue;
                ids << id;
                expected.bookmarks.append(id);
            }
            if (ids.isEmpty())
                return;
            cmd = {{QStringLiteral("op"), QStringLiteral("add")}, {QStringLiteral("ids"), QJsonArray::fromStringList(ids)}};
            break;
        }
        case 2: { // one deleted with a swipe
            const QString id = bookmarkId();
            if (id.isEmpty())
                return;
            removeBookmark(expected, id);
            cmd = {{QStringLiteral("op"), QStringLiteral("remove")}, {QStringLiteral("id"), id}};
            break;
        }
        case 3: { // Edit mode: rows moved, some deleted together
            if (before.bookmarks.isEmpty())
                return;
            QJsonArray moves;
            const bool deletes = chance(0.7);
            for (int i = 0, n = deletes ? int(pick(3)) : 1 + int(pick(2)); i < n; ++i) {
                moves.append(QJsonArray{int(pick(quint64(before.bookmarks.size()))),
                                        int(pick(quint64(before.bookmarks.size()) + 1))});
            }
            QStringList ids;
            for (int i = 0, n = deletes ? 1 + int(pick(3)) : 0; i < n; ++i) {
                const QString id = bookmarkId();
                if (!ids.contains(id)) {
                    ids << id;
                    removeBookmark(expected, id);
                }
            }
            cmd = {{QStringLiteral("op"), QStringLiteral("edit")}, {QStringLiteral("moves"), moves},
                   {QStringLiteral("ids"), QJsonArray::fromStringList(ids)}};
            break;
        }
        case 4: { // a new collection
            const QString title = newTitle("Trip");
            expected.collections.append({kNewPrefix + title, title, {}});
            cmd = {{QStringLiteral("op"), QStringLiteral("create")}, {QStringLiteral("title"), title}};
            break;
        }
        case 5:
        case 6: { // the collection manager: moves, renames, deletions, new ones, then Done
            QJsonArray steps;
            for (int i = 0, n = 1 + int(pick(3)); i < n; ++i) {
                const QString id = collectionId();
                const double dice = uniform();
                if (id.isEmpty() || dice < 0.2) {
                    const QString title = newTitle("Trip");
                    expected.collections.append({kNewPrefix + title, title, {}});
                    steps.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("create")}, {QStringLiteral("title"), title}});
                } else if (!expected.find(id)) {
                    continue;
                } else if (dice < 0.5) {
                    steps.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("move")}, {QStringLiteral("id"), id},
                                             {QStringLiteral("to"), int(pick(quint64(before.collections.size()) + 1))}});
                } else if (dice < 0.8) {
                    const QString title = newTitle("Renamed");
                    expected.find(id)->title = title;
                    steps.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("rename")}, {QStringLiteral("id"), id},
                                             {QStringLiteral("title"), title}});
                } else {
                    expected.collections.removeIf([&](const Collection &c) { return c.id == id; });
                    steps.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("delete")}, {QStringLiteral("id"), id}});
                }
            }
            cmd = {{QStringLiteral("op"), QStringLiteral("manage")}, {QStringLiteral("steps"), steps}};
            break;
        }
        case 7:
        case 8: { // bookmarks put into a collection, or taken out of it
            const QString id = collectionId();
            if (id.isEmpty() || before.bookmarks.isEmpty())
                return;
            Collection &c = *expected.find(id);
            const bool out = !c.members.isEmpty() && chance(0.4);
            QStringList ids;
            for (int i = 0, n = chance(0.3) ? 3 : 1; i < n; ++i) {
                const QString member = out ? any(c.members) : bookmarkId();
                if (ids.contains(member) || (!out && c.members.contains(member)))
                    continue;
                ids << member;
            }
            for (const QString &member : std::as_const(ids)) {
                if (out)
                    c.members.removeAll(member);
                else
                    c.members.append(member);
            }
            if (ids.isEmpty())
                return;
            cmd = {{QStringLiteral("op"), out ? QStringLiteral("unassign") : QStringLiteral("assign")},
                   {QStringLiteral("collection"), id}, {QStringLiteral("ids"), QJsonArray::fromStringList(ids)}};
            break;
        }
        case 9: { // a member moved within its collection
            const QString id = collectionId();
            const Collection *c = id.isEmpty() ? nullptr : expected.find(id);
            if (!c || c->members.size() < 2)
                return;
            cmd = {{QStringLiteral("op"), QStringLiteral("memberMove")}, {QStringLiteral("collection"), id},
                   {QStringLiteral("from"), int(pick(quint64(c->members.size())))},
                   {QStringLiteral("to"), int(pick(quint64(c->members.size())))}};
            break;
        }
        case 10: { // an exchange list that brings bookmarks and a collection
            cmd = {{QStringLiteral("op"), QStringLiteral("import")},
                   {QStringLiteral("text"), QString::fromUtf8(madeUpImport(before, expected))}};
            break;
        }
        default: { // the exchange list of every bookmark, kept for an import elsewhere later
            bool killed = false;
            const auto reply = command(m, {{QStringLiteral("op"), QStringLiteral("export")}}, &killed);
            if (reply && !killed) {
                const QString text = reply->value(QStringLiteral("text")).toString();
                if (!text.isEmpty())
                    m_exports.append(text.toUtf8());
            }
            return;
        }
        }
        const Elements from = elementsOf(before);
        const Elements to = elementsOf(expected);
        const QSet<QString> changes = differing(from, to);
        for (const QString &key : changes) {
            if (lockedElsewhere(m, key))
                return; // another machine changed it in this phase: the person there has the last word
        }
        // Every removal the person asked for, whether it lasts or not.
        for (const QString &key : changes) {
            if (to.contains(key))
                continue;
            m_removed.insert(key);
            if (key.startsWith(QLatin1String("b:")) && !m_removedBookmarks.contains(key.mid(2)))
                m_removedBookmarks.append(key.mid(2));
        }
        for (const QString &id : std::as_const(expected.bookmarks))
            m_addedBookmarks.insert(id);
        const bool race = chance(0.15);
        if (race) {
            cmd.insert(QStringLiteral("race"), true);
            cmd.insert(QStringLiteral("wait"), int(pick(30)));
        } else if (chance(0.12)) {
            cmd.insert(QStringLiteral("kill"), 1 + int(pick(4)));
        }
        bool killed = false;
        if (!command(m, cmd, &killed))
            return;
        took(m, cmd.value(QStringLiteral("op")).toString(), before, expected, race, killed);
    }

    // What the machine shows after the person's action: exactly what it asked for (on the elements
    // it changed, when a round ran beside), or after a kill that or what was there before, element
    // by element; the reference takes it.
    void took(int m, const QString &op, const View &before, View expected, bool race, bool killed)
    {
        const View &shown = m_views[size_t(m)];
        // The collections the action made, by their titles, which are new.
        for (Collection &c : expected.collections) {
            if (!c.id.startsWith(kNewPrefix))
                continue;
            for (const Collection &s : shown.collections) {
                if (s.title == c.title && !std::any_of(before.collections.cbegin(), before.collections.cend(),
                                                       [&](const Collection &b) { return b.id == s.id; })) {
                    if (!m_madeIds.contains(s.id))
                        note(QStringLiteral("  made %1 \"%2\"").arg(s.id, s.title));
                    m_madeIds.insert(s.id);
                    c.id = s.id;
                }
            }
            if (c.id.startsWith(kNewPrefix) && !killed) {
                fail(QStringLiteral("machine %1 did not make the collection \"%2\" (%3)").arg(m).arg(c.title, op));
                return;
            }
        }
        if (!checkKnown(m, op))
            return;
        const Elements was = elementsOf(before);
        const Elements wanted = elementsOf(expected);
        const Elements now = elementsOf(shown);
        const QSet<QString> asked = differing(was, wanted);
        QSet<QString> touched = asked;
        if (!race)
            touched |= differing(was, now);
        for (const QString &key : std::as_const(touched)) {
            const bool fine = now.value(key) == wanted.value(key) && now.contains(key) == wanted.contains(key);
            const bool old = now.value(key) == was.value(key) && now.contains(key) == was.contains(key);
            if (!fine && !(killed && old)) {
                fail(QStringLiteral("machine %1 after %2%3 shows %4 for %5, where the person's action gives %6 (before: %7)")
                         .arg(m).arg(op, killed ? QStringLiteral(" (killed)") : QString(), valueText(now, key),
                                     keyText(key), valueText(wanted, key), valueText(was, key)));
                return;
            }
        }
        for (const QString &key : std::as_const(touched)) {
            lock(m, key);
            note(QStringLiteral("  %1 %2").arg(keyText(key), valueText(now, key)));
            if (now.contains(key))
                m_reference.insert(key, now.value(key));
            else
                forget(key);
        }
    }

    // An element gone from the reference, with what the lists show of it no more.
    void forget(const QString &key)
    {
        m_reference.remove(key);
        QString prefix;
        if (key.startsWith(QLatin1String("c:")))
            prefix = QStringLiteral("m:") + key.mid(2) + kMembershipSeparator;
        for (auto it = m_reference.begin(); it != m_reference.end();) {
            const bool memberOfGone = key.startsWith(QLatin1String("b:")) ? it.key().startsWith(QLatin1String("m:")) &&
                                                                                it.key().endsWith(kMembershipSeparator + key.mid(2))
                                                                          : !prefix.isEmpty() && it.key().startsWith(prefix);
            it = memberOfGone ? m_reference.erase(it) : std::next(it);
        }
    }

    // An export of another machine, imported at the start of a phase, when no element is another's.
    void importExport(int m)
    {
        const View before = m_views[size_t(m)];
        const QByteArray text = any(m_exports);
        const QJsonObject list = QJsonDocument::fromJson(text).object();
        QSet<QString> titles;
        for (const QJsonValue &c : list.value(QStringLiteral("collections")).toArray()) {
            titles.insert(c.toObject().value(QStringLiteral("title")).toString());
        }
        for (const QJsonValue &w : list.value(QStringLiteral("webcams")).toArray())
            m_addedBookmarks.insert(BookmarkImport::entryId(w.toObject().value(QStringLiteral("id")).toVariant()));
        const bool kill = chance(0.15);
        QJsonObject cmd{{QStringLiteral("op"), QStringLiteral("import")}, {QStringLiteral("text"), QString::fromUtf8(text)}};
        if (kill)
            cmd.insert(QStringLiteral("kill"), 1 + int(pick(3)));
        bool killed = false;
        const auto reply = command(m, cmd, &killed);
        if (!reply)
            return;
        const View &shown = m_views[size_t(m)];
        for (const Collection &c : shown.collections) {
            if (titles.contains(c.title) && !std::any_of(before.collections.cbegin(), before.collections.cend(),
                                                         [&](const Collection &b) { return b.id == c.id; })) {
                note(QStringLiteral("  imported %1 \"%2\"").arg(c.id, c.title));
                m_madeIds.insert(c.id);
            }
        }
        if (!checkKnown(m, QStringLiteral("an import")))
            return;
        const Elements was = elementsOf(before);
        const Elements now = elementsOf(shown);
        for (const QString &key : differing(was, now)) {
            if (!was.contains(key) && now.contains(key)) {
                note(QStringLiteral("  %1 %2").arg(keyText(key), valueText(now, key)));
                lock(m, key);
                m_reference.insert(key, now.value(key));
            } else {
                fail(QStringLiteral("machine %1: an import changed %2 from %3 to %4").arg(m).arg(keyText(key), valueText(was, key),
                                                                                         valueText(now, key)));
                return;
            }
        }
    }

    void round(int m, int kill)
    {
        QJsonObject cmd{{QStringLiteral("op"), QStringLiteral("round")}};
        if (kill > 0)
            cmd.insert(QStringLiteral("kill"), kill);
        bool killed = false;
        const auto reply = command(m, cmd, &killed);
        if (!reply)
            return;
        checkKnown(m, killed ? QStringLiteral("a killed round") : QStringLiteral("a round"));
        m_status[size_t(m)] = killed ? QJsonObject() : *reply;
    }

    void restart(int m)
    {
        note(QStringLiteral("machine %1 quits").arg(m));
        if (!m_machines[size_t(m)]->stop()) {
            fail(QStringLiteral("machine %1 did not quit cleanly: %2").arg(m).arg(m_machines[size_t(m)]->logTail()));
            return;
        }
        startMachine(m);
    }

    // The settings' reset, while a round runs. It removes nothing: what the machine did is in the
    // shared folder first (the command's first round), and comes back.
    void reset(int m)
    {
        bool killed = false;
        if (command(m, {{QStringLiteral("op"), QStringLiteral("reset")}, {QStringLiteral("variant"), int(pick(2))},
                        {QStringLiteral("wait"), int(pick(40))}},
                    &killed))
            checkKnown(m, QStringLiteral("a reset"));
    }

    // ---- The end of a phase

    QByteArray folderState() const
    {
        QByteArray state;
        const QDir folder(CloudContainer::documentsFolder(m_shared) + QLatin1Char('/') + QLatin1String(CloudSync::kReplicaFolderName));
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files, QDir::Name))
            state += file.fileName().toUtf8() + ':' + QCryptographicHash::hash(ModelFiles::readFile(file.filePath()).value_or(QByteArray()), QCryptographicHash::Sha1).toHex() + ';';
        return state;
    }

    void settleAndCheck(int phase)
    {
        for (int pass = 0; pass < 8 && m_fault.isEmpty(); ++pass) {
            const QByteArray folderBefore = folderState();
            const std::vector<View> viewsBefore = m_views;
            for (int m = 0; m < 3 && m_fault.isEmpty(); ++m)
                round(m, 0);
            if (m_views == viewsBefore && folderState() == folderBefore)
                break;
        }
        if (!m_fault.isEmpty())
            return;
        const QString where = QStringLiteral("after phase %1").arg(phase + 1);
        // The status screen's one truth: every machine holds everything (but where a later version's
        // file, written once, does not hold what came since), and every file was read.
        for (int m = 0; m < 3; ++m) {
            const QJsonObject &status = m_status[size_t(m)];
            if (!status.value(QStringLiteral("unread")).toString().isEmpty()) {
                fail(QStringLiteral("%1 machine %2 could not read %3").arg(where).arg(m).arg(status.value(QStringLiteral("unread")).toString()));
                return;
            }
            if (m_unreadable.isEmpty() && !status.value(QStringLiteral("allMerged")).toBool()) {
                fail(QStringLiteral("%1 machine %2 says its devices do not hold the same lists").arg(where).arg(m));
                return;
            }
        }
        for (int m = 1; m < 3; ++m) {
            if (m_views[size_t(m)] != m_views[0]) {
                const QSet<QString> keys = differing(elementsOf(m_views[size_t(m)]), elementsOf(m_views[0]));
                fail(QStringLiteral("%1, machine %2 shows %3 but machine 0 %4").arg(where).arg(m).arg(m_views[size_t(m)].describe(),
                                                                                                  m_views[0].describe())
                     + (keys.isEmpty() ? QString() : QStringLiteral("; the replicas of %1: %2").arg(keyText(*keys.begin()), inReplicas(*keys.begin()))));
                return;
            }
        }
        const Elements shown = elementsOf(m_views[0]);
        for (const QString &key : differing(m_reference, shown)) {
            m_faultKey = keyText(key).mid(2);
            fail(QStringLiteral("%1 the machines show %2 for %3, where the person's actions give %4 (%5 collections shown, %6 made; "
                                "%7 bookmarks shown, %8 kept)")
                     .arg(where, valueText(shown, key), keyText(key), valueText(m_reference, key))
                     .arg(m_views[0].collections.size())
                     .arg(std::count_if(m_reference.keyBegin(), m_reference.keyEnd(), [](const QString &k) { return k.startsWith(QLatin1String("c:")); }))
                     .arg(m_views[0].bookmarks.size())
                     .arg(std::count_if(m_reference.keyBegin(), m_reference.keyEnd(), [](const QString &k) { return k.startsWith(QLatin1String("b:")); }))
                 + QStringLiteral("; the replicas: ") + inReplicas(key));
            return;
        }
        checkReplicas(where);
    }

    QStringList replicaPaths() const
    {
        QStringList paths;
        const QDir folder(CloudContainer::documentsFolder(m_shared) + QLatin1Char('/') + QLatin1String(CloudSync::kReplicaFolderName));
        for (const QFileInfo &file : folder.entryInfoList({QStringLiteral("*.replica")}, QDir::Files, QDir::Name))
            paths << file.filePath();
        for (const QString &documents : m_documents)
            paths << documents + QLatin1Char('/') + QLatin1String(CloudSync::kStoredReplicaFileName);
        return paths;
    }

    // The machines by their ids, for the report of a fault.
    QHash<QString, QString> machineNames() const
    {
        QHash<QString, QString> machines;
        for (int m = 0; m < 3; ++m) {
            const QString id = QString::fromUtf8(ModelFiles::readFile(m_documents[size_t(m)] + QLatin1Char('/') +
                                                                      QLatin1String(CloudSync::kMachineIdFileName))
                                                     .value_or(QByteArray())
                                                     .trimmed());
            machines.insert(id, QStringLiteral("machine %1").arg(m));
        }
        return machines;
    }

    QString fileName(const QString &path) const
    {
        QString name = QDir(m_folder).relativeFilePath(path);
        const QHash<QString, QString> machines = machineNames();
        for (auto it = machines.cbegin(); it != machines.cend(); ++it)
            name.replace(it.key(), it.value());
        return name;
    }

    // What each replica holds of an element, for the report of a fault.
    QString inReplicas(const QString &key) const
    {
        const SyncState::List list = key.startsWith(QLatin1String("b:")) ? SyncState::Bookmarks
            : key.startsWith(QLatin1String("c:"))                          ? SyncState::Collections
                                                                           : SyncState::Memberships;
        QStringList lines;
        const QHash<QString, QString> machines = machineNames();
        for (const QString &path : replicaPaths()) {
            const std::optional<SyncReplica> replica = SyncReplicaFile::decode(ModelFiles::readFile(path).value_or(QByteArray()));
            if (!replica)
                continue;
            const auto found = replica->state.elements(list).constFind(key.mid(2));
            const QString name = fileName(path);
            if (found == replica->state.elements(list).cend()) {
                lines << QStringLiteral("%1: none").arg(name);
                continue;
            }
            const auto stamp = [&](const HlcStamp &s) {
                return QStringLiteral("%1.%2 by %3").arg(s.millis).arg(s.counter).arg(machines.value(s.node, s.node));
            };
            const QString record = list == SyncState::Bookmarks ? QStringLiteral("%1 bytes").arg(found->record.value.size())
                                                                : QStringLiteral("\"%1\"").arg(QString::fromUtf8(found->record.value));
            lines << QStringLiteral("%1: present %2 (%3), record %4 (%5)")
                         .arg(name).arg(found->present.value).arg(stamp(found->present.stamp), record, stamp(found->record.stamp));
        }
        return lines.join(QStringLiteral("; "));
    }

    // No removal without a person's, no collection without a person's making, in any stored replica.
    void checkReplicas(const QString &where)
    {
        for (const QString &path : replicaPaths()) {
            const std::optional<QByteArray> bytes = ModelFiles::readFile(path);
            if (!bytes)
                continue;
            QString error;
            const std::optional<SyncReplica> replica = SyncReplicaFile::decode(*bytes, &error);
            if (!replica) {
                fail(QStringLiteral("%1 the replica %2 cannot be read: %3").arg(where, path, error));
                return;
            }
            const QString name = fileName(path);
            const auto removedByPerson = [&](const QString &key) {
                if (m_removed.contains(key))
                    return true;
                if (!key.startsWith(QLatin1String("m:")))
                    return false;
                const QStringList parts = key.mid(2).split(kMembershipSeparator);
                return m_removed.contains(QStringLiteral("c:") + parts[0]) || m_removed.contains(QStringLiteral("b:") + parts[1]);
            };
            const std::pair<SyncState::List, QString> lists[] = {{SyncState::Bookmarks, QStringLiteral("b:")},
                                                                 {SyncState::Collections, QStringLiteral("c:")},
                                                                 {SyncState::Memberships, QStringLiteral("m:")},
                                                                 {SyncState::Searches, QStringLiteral("s:")}};
            for (const auto &[list, prefix] : lists) {
                const SyncState::Elements &elements = replica->state.elements(list);
                for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
                    const QString key = prefix + it.key();
                    if (list == SyncState::Collections && !m_madeIds.contains(it.key())) {
                        fail(QStringLiteral("%1 %2 holds the collection %3, which no person's action made").arg(where, name, it.key()));
                        return;
                    }
                    if (m_unreadable.contains(key) && it.value().record.value != m_unreadable.value(key)) {
                        fail(QStringLiteral("%1 %2 holds %3, a newer version's record, changed").arg(where, name, keyText(key)));
                        return;
                    }
                    if (!it.value().present.value && !removedByPerson(key)) {
                        fail(QStringLiteral("%1 %2 holds a removal of %3, which no person removed; the replicas: %4")
                                 .arg(where, name, keyText(key), inReplicas(key)));
                        return;
                    }
                }
            }
        }
    }

    std::mt19937_64 m_random;
    QString m_folder;
    QString m_shared;
    std::vector<std::unique_ptr<MachineProcess>> m_machines;
    std::vector<View> m_views;
    std::vector<QJsonObject> m_status;
    std::vector<QString> m_documents;
    Elements m_reference;
    QSet<QString> m_madeIds;
    QSet<QString> m_addedBookmarks;
    QSet<QString> m_removed;
    QStringList m_removedBookmarks;
    QHash<QString, int> m_locks;
    QHash<QString, QByteArray> m_unreadable;
    QList<QByteArray> m_exports;
    QStringList m_trace;
    QString m_fault;
    QString m_faultKey;
    int m_bookmarkCounter = 0;
    int m_titleCounter = 0;
    int m_commands = 0;
};

} // namespace

// One history; on a fault, the lines of its trace that name the element at fault and its last lines
// are printed, and the fault is returned.
static QString runHistory(quint64 seed, qint64 *commands)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return QStringLiteral("no temporary folder");
    History history(seed, folder.path());
    const QString fault = history.run();
    *commands += history.commands();
    if (fault.isEmpty())
        return {};
    const QStringList &trace = history.trace();
    if (!history.faultKey().isEmpty()) {
        const QStringList ids = history.faultKey().split(QLatin1Char('|'));
        for (const QString &line : trace) {
            if (std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return line.contains(id); }))
                qInfo("(%s) %s", qPrintable(history.faultKey()), qPrintable(line));
        }
    }
    for (qsizetype i = qEnvironmentVariableIsSet("DEDERU_SYNC_MODEL_FILES_TRACE") ? trace.size() : std::max<qsizetype>(0, trace.size() - 40); i < trace.size(); ++i)
        qInfo("%s", qPrintable(trace.at(i)));
    return QStringLiteral("seed %1: %2 (DEDERU_SYNC_MODEL_FILES_SEED=%1 replays it)").arg(seed).arg(fault);
}

class tst_SyncModelFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void historiesThatOnceFailedPass_data();
    void historiesThatOnceFailedPass();
    void randomHistoriesKeepWhatThePersonDid();
};

// Seeds whose histories once ended in a fault; the person's actions are the seed's, so each replays
// the path that failed (the machines' timing is the run's own).
void tst_SyncModelFiles::historiesThatOnceFailedPass_data()
{
    QTest::addColumn<quint64>("seed");
    // A first round's merge killed after its pending file, with the collections file the merge's and
    // the bookmarks file not; a member the person then took out came back.
    QTest::newRow("a member taken out after a kill inside a first round") << quint64(606462931);
    // A merge left for the person's save of unchanged lists; the next rounds found neither the
    // lists nor the folder changed and never merged the peers' files again.
    QTest::newRow("a merge left for a save that changed no file") << quint64(312323645);
    // A round that stamped a bookmark's removal with its memberships killed with the bookmarks file
    // the merge's and the collections file not; the memberships kept from before came back with the
    // bookmark through an import of an older export.
    QTest::newRow("a bookmark taken out before a kill inside its round") << quint64(676516015);
}

void tst_SyncModelFiles::historiesThatOnceFailedPass()
{
    QFETCH(quint64, seed);
    qint64 commands = 0;
    const QString fault = runHistory(seed, &commands);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void tst_SyncModelFiles::randomHistoriesKeepWhatThePersonDid()
{
    const quint64 fixedSeed = qEnvironmentVariableIsSet("DEDERU_SYNC_MODEL_FILES_SEED")
        ? qEnvironmentVariable("DEDERU_SYNC_MODEL_FILES_SEED").toULongLong() : 0;
    const int runs = fixedSeed ? 1 : qEnvironmentVariableIntValue("DEDERU_SYNC_MODEL_FILES_RUNS");
    // The last history must end before Qt Test's watchdog stops the function (five minutes unless
    // QTEST_FUNCTION_TIMEOUT says otherwise).
    const qint64 watchdogMs = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT") > 0
        ? qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT") : 300000;
    const qint64 budgetMs = std::min(watchdogMs * 6 / 10, qint64(qEnvironmentVariableIntValue("DEDERU_SYNC_MODEL_FILES_SECONDS") > 0
        ? qEnvironmentVariableIntValue("DEDERU_SYNC_MODEL_FILES_SECONDS") : 60) * 1000);
    const quint64 firstSeed = fixedSeed ? fixedSeed : quint64(QRandomGenerator::global()->generate64() % 1'000'000'000) + 1;
    QElapsedTimer clock;
    clock.start();
    int histories = 0;
    qint64 commands = 0;
    while ((runs > 0 && histories < runs) || (runs == 0 && clock.elapsed() < budgetMs)) {
        const QString fault = runHistory(firstSeed + quint64(histories), &commands);
        ++histories;
        if (!fault.isEmpty())
            QFAIL(qPrintable(fault));
    }
    qInfo("%d histories from seed %llu, %lld commands to the machines, in %lld s", histories, firstSeed, commands,
          clock.elapsed() / 1000);
}

int main(int argc, char *argv[])
{
    if (argc > 3 && qstrcmp(argv[1], kMachineArgument) == 0)
        return machine::main(argc, argv);
    QCoreApplication app(argc, argv);
    tst_SyncModelFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SyncModelFiles.moc"
