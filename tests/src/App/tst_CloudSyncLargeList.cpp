#include <functional>
#include <tuple>

#include <sys/stat.h>

#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "DataModel/CloudSync.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SyncReplicaFile.h"
#include "DataModel/WebcamElement.h"
#include "support/ProgramErrorOutput.h"
#include "support/SanitizerBuild.h"
#include "support/TestFolders.h"
#include "support/TestWait.h"

// A real program on its own data folder takes in a list of 100,000 bookmarks from the shared folder
// (a package an earlier version wrote), beside its own, while it goes on answering; killed right
// after it took the list in, it loses nothing at the next start.
namespace {

// The sanitizers make the program several times slower and larger: on a machine loaded by five
// copies of the suite, 100,000 bookmarks took 400 s to come in there. They check the same path on a
// fifth of the list; the normal build takes in all of it.
// Otherwise generous: a loaded two-core machine meets the wait.
constexpr double kMaxPeakMegabytes = SanitizerBuild::kActive ? 2000 : 700;
constexpr int kWaitMs = SanitizerBuild::kActive ? 280000 : 180000;
// Only a safety net, past every wait: the tests end the programs themselves once the list is in, as
// a loaded machine can take longer than any fixed quit time to merge the long list.
constexpr int kQuitAfterMs = 2 * kWaitMs;
constexpr int kBookmarks = SanitizerBuild::kActive ? 20000 : 100000;
constexpr double kOlder = 1600000000;
constexpr double kNewer = 1600000500;

ModelFiles::Bookmarks makeBookmarks(int count)
{
    ModelFiles::Bookmarks bookmarks;
    bookmarks.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto webcam = WebcamElement::initNewWebcamTravel();
        const QString id = QString::number(1000000000 + i);
        webcam->setWebcamtravelid(id);
        webcam->setTitle(QStringLiteral("Webcam %1 \u2013 Lake view").arg(i));
        webcam->setCity(QStringLiteral("Switzerland, Town %1").arg(i % 300));
        webcam->setUrl(QStringLiteral("http://images.example.net/full/%1.jpg").arg(id));
        webcam->setGeoRSSPoint(QStringLiteral("46.%1 7.%2").arg(i % 1000).arg(i % 997));
        webcam->setTimelapseURL(QStringLiteral("http://archive.example.net/%1.mp4").arg(id));
        webcam->setLastUpdate(1700000000.0 + i);
        webcam->setRating(i % 5);
        webcam->setRatingcount(QString::number(i % 50));
        webcam->setViews(i * 7);
        webcam->setPosition(i);
        bookmarks.append(webcam);
    }
    return bookmarks;
}

// The process's peak resident size so far; 0 once it is gone.
double peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Decoding a long list takes a good part of a second under the sanitizers, and a wait looks every
// 50 ms: a file is decoded again only once it changed, so that the test leaves the processor to
// the program it waits for. Lists are written to a new file renamed into place.
class ChangedFiles {
public:
    using Measure = std::function<qsizetype(const QString &path)>;

    qsizetype measure(const QString &path, const Measure &measure)
    {
        struct stat status {};
        const bool exists = ::stat(QFile::encodeName(path).constData(), &status) == 0;
        const Key key{exists, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        const auto known = m_looks.constFind(path);
        if (known != m_looks.constEnd() && known->first == key)
            return known->second;
        const qsizetype value = measure(path);
        m_looks.insert(path, {key, value});
        return value;
    }

private:
    using Key = std::tuple<bool, ino_t, off_t, time_t, long>;
    QHash<QString, std::pair<Key, qsizetype>> m_looks;
};

} // namespace

class tst_CloudSyncLargeList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPeersLongListIsTakenInWhileTheProgramAnswers();
    void aKillRightAfterTheTakeInLosesNothing();
    void cleanup() { m_errors.check(); }

private:
    struct Machine {
        QTemporaryDir home;
        QString data() const { return home.path() + QStringLiteral("/machine"); }
        QString local() const { return data() + QStringLiteral("/Documents/bookmarks.plist"); }
        QString shared() const { return home.path() + QStringLiteral("/shared"); }
        QString member() const { return shared() + QStringLiteral("/Documents/Bookmarks.qnb/bookmarks.plist"); }
        QString replicas() const { return shared() + QStringLiteral("/Documents/Bookmarks.replicas"); }
        mutable ChangedFiles looks;
    };
    static void prepare(const Machine &machine);
    void start(QProcess &program, const Machine &machine, int quitAfterMs);

    QTemporaryDir m_errorsFolder;
    ProgramErrorOutput m_errors{m_errorsFolder.path()};
    static qsizetype localLength(const Machine &machine);
};

void tst_CloudSyncLargeList::prepare(const Machine &machine)
{
    QVERIFY(machine.home.isValid());
    ModelFiles::Bookmarks own = makeBookmarks(1);
    own.first()->setWebcamtravelid(QStringLiteral("1"));
    QVERIFY(ModelFiles::writeAtomically(machine.local(), ModelFiles::archiveBookmarks(own), nullptr,
                                        ModelFiles::dateFromSeconds(kOlder)));
    const QByteArray peers = ModelFiles::archiveBookmarks(makeBookmarks(kBookmarks), ModelFiles::kCloudBookmarksRootKey);
    QVERIFY2(peers.size() > kBookmarks * 100, qPrintable(QString::number(peers.size())));
    QVERIFY(ModelFiles::writeAtomically(machine.member(), peers, nullptr, ModelFiles::dateFromSeconds(kNewer)));
}

void tst_CloudSyncLargeList::start(QProcess &program, const Machine &machine, int quitAfterMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), machine.home.path());
    const QString runtime = machine.home.path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DEDERU_HOME"), machine.data());
    program.setProcessEnvironment(environment);
    m_errors.attach(program, QFileInfo(machine.data()).fileName(), machine.data() + QStringLiteral("/Caches/Logs/dederu.log"));
    program.start(TestFolders::program(),
                  {QStringLiteral("--quit-after"), QString::number(quitAfterMs), QStringLiteral("--set"),
                   QStringLiteral("CloudContainerFolder=") + machine.shared(), QStringLiteral("--set"),
                   QStringLiteral("GlobalLogLevel=15")});
    QVERIFY(program.waitForStarted(kWaitMs));
}

qsizetype tst_CloudSyncLargeList::localLength(const Machine &machine)
{
    return machine.looks.measure(machine.local(), [](const QString &path) -> qsizetype {
        const auto list = ModelFiles::unarchiveBookmarks(ModelFiles::readFile(path).value_or(QByteArray()));
        return list ? list->size() : -1;
    });
}

void tst_CloudSyncLargeList::aPeersLongListIsTakenInWhileTheProgramAnswers()
{
    Machine machine;
    prepare(machine);
    QProcess program;
    QElapsedTimer sinceStart;
    sinceStart.start();
    start(program, machine, kQuitAfterMs);
    const qint64 pid = program.processId();

    // Its own bookmark and every one of the package's.
    double peak = 0;
    WAIT_VERIFY((peak = qMax(peak, peakMegabytes(pid)), localLength(machine) == kBookmarks + 1), kWaitMs);
    const auto taken = ModelFiles::unarchiveBookmarks(ModelFiles::readFile(machine.local()).value_or(QByteArray()));
    QVERIFY(taken);
    QStringList ids;
    for (const auto &bookmark : *taken)
        ids.append(bookmark->webcamtravelid());
    QVERIFY(ids.contains(QStringLiteral("1")));
    QVERIFY(ids.contains(QString::number(1000000000 + kBookmarks - 1)));

    // Busy or not, the main thread hears a request to quit and ends cleanly, its lists written.
    program.terminate();
    while (program.state() != QProcess::NotRunning && sinceStart.elapsed() < kQuitAfterMs) {
        peak = qMax(peak, peakMegabytes(pid));
        program.waitForFinished(100);
    }
    const bool ended = program.state() == QProcess::NotRunning;
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(ended, "the program did not quit when asked");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(peak > 0 && peak < kMaxPeakMegabytes, qPrintable(QStringLiteral("peak %1 MB").arg(peak)));
    qInfo("peak resident size %.0f MB", peak);
}

void tst_CloudSyncLargeList::aKillRightAfterTheTakeInLosesNothing()
{
    Machine machine;
    prepare(machine);
    QProcess program;
    start(program, machine, kQuitAfterMs);
    // Killed the moment the lists are written, before or while the merge is recorded and sent.
    WAIT_VERIFY(localLength(machine) == kBookmarks + 1, kWaitMs);
    program.kill();
    QVERIFY(program.waitForFinished(kWaitMs));
    QCOMPARE(localLength(machine), kBookmarks + 1);

    // The next start keeps them, and sends them: its own file in the shared folder holds them all.
    start(program, machine, kQuitAfterMs);
    const auto sent = [&] {
        const QDir replicas(machine.replicas());
        for (const QString &name : replicas.entryList({QStringLiteral("*.replica")}, QDir::Files)) {
            const qsizetype length = machine.looks.measure(replicas.filePath(name), [](const QString &path) -> qsizetype {
                const auto replica = SyncReplicaFile::decode(ModelFiles::readFile(path).value_or(QByteArray()));
                return replica ? replica->state.view().bookmarks.size() : -1;
            });
            if (length == kBookmarks + 1)
                return true;
        }
        return false;
    };
    WAIT_VERIFY(sent(), kWaitMs);
    // The merged view follows the replica.
    const auto viewLength = [&] {
        return machine.looks.measure(machine.member(), [](const QString &path) -> qsizetype {
            const auto view = ModelFiles::unarchiveBookmarks(ModelFiles::readFile(path).value_or(QByteArray()),
                                                             ModelFiles::kCloudBookmarksRootKey);
            return view ? view->size() : -1;
        });
    };
    WAIT_COMPARE(viewLength(), kBookmarks + 1, kWaitMs);
    program.terminate();
    QVERIFY(program.waitForFinished(kWaitMs));
    QCOMPARE(localLength(machine), kBookmarks + 1);
}

QTEST_GUILESS_MAIN(tst_CloudSyncLargeList)
#include "tst_CloudSyncLargeList.moc"
