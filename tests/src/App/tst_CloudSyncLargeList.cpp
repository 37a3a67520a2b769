#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "DataModel/ModelFiles.h"
#include "DataModel/WebcamElement.h"
#include "support/SanitizerBuild.h"
#include "support/TestFolders.h"

// A real program on its own data folder takes in a peer's list of 100,000 bookmarks from the shared
// folder, newer than its own, while it goes on answering.
namespace {

// The sanitizers make the program several times slower and larger: on a machine loaded by five
// copies of the suite, 100,000 bookmarks took 400 s to come in there. They check the same path on a
// fifth of the list; the normal build takes in all of it.
// Otherwise generous: a loaded two-core machine meets the wait.
constexpr int kQuitAfterMs = SanitizerBuild::kActive ? 300000 : 30000;
constexpr double kMaxPeakMegabytes = SanitizerBuild::kActive ? 2000 : 700;
constexpr int kWaitMs = SanitizerBuild::kActive ? 280000 : 90000;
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

} // namespace

class tst_CloudSyncLargeList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPeersLongListIsTakenInWhileTheProgramAnswers();
};

void tst_CloudSyncLargeList::aPeersLongListIsTakenInWhileTheProgramAnswers()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.path() + QStringLiteral("/machine");
    const QString local = data + QStringLiteral("/Documents/bookmarks.plist");
    const QString shared = home.path() + QStringLiteral("/shared");
    const QString member = shared + QStringLiteral("/Documents/Bookmarks.qnb/bookmarks.plist");
    {
        ModelFiles::Bookmarks own = makeBookmarks(1);
        own.first()->setWebcamtravelid(QStringLiteral("1"));
        QVERIFY(ModelFiles::writeAtomically(local, ModelFiles::archiveBookmarks(own), nullptr,
                                            ModelFiles::dateFromSeconds(kOlder)));
        const QByteArray peers = ModelFiles::archiveBookmarks(makeBookmarks(kBookmarks), ModelFiles::kCloudBookmarksRootKey);
        QVERIFY2(peers.size() > kBookmarks * 100, qPrintable(QString::number(peers.size())));
        QVERIFY(ModelFiles::writeAtomically(member, peers, nullptr, ModelFiles::dateFromSeconds(kNewer)));
    }

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DEDERU_HOME"), data);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer sinceStart;
    sinceStart.start();
    program.start(TestFolders::program(),
                  {QStringLiteral("--quit-after"), QString::number(kQuitAfterMs), QStringLiteral("--set"),
                   QStringLiteral("CloudContainerFolder=") + shared, QStringLiteral("--set"),
                   QStringLiteral("GlobalLogLevel=15")});
    QVERIFY(program.waitForStarted(kWaitMs));
    const qint64 pid = program.processId();

    // The list is taken in once the local file carries the peer's change time.
    double peak = 0;
    QTRY_VERIFY_WITH_TIMEOUT((peak = qMax(peak, peakMegabytes(pid)),
                              ModelFiles::modificationDate(local) == ModelFiles::dateFromSeconds(kNewer)),
                             kWaitMs);
    const auto taken = ModelFiles::unarchiveBookmarks(ModelFiles::readFile(local).value_or(QByteArray()));
    QVERIFY(taken);
    QCOMPARE(taken->size(), kBookmarks);
    QCOMPARE(taken->last()->webcamtravelid(), QString::number(1000000000 + kBookmarks - 1));

    // Busy or not, the main thread hears its timer: the program ends by itself, soon after it was due.
    while (program.state() != QProcess::NotRunning && sinceStart.elapsed() < kQuitAfterMs + kWaitMs) {
        peak = qMax(peak, peakMegabytes(pid));
        program.waitForFinished(100);
    }
    const bool ended = program.state() == QProcess::NotRunning;
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(ended, "the program did not quit when it was due");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(peak > 0 && peak < kMaxPeakMegabytes, qPrintable(QStringLiteral("peak %1 MB").arg(peak)));
    qInfo("peak resident size %.0f MB", peak);
}

QTEST_GUILESS_MAIN(tst_CloudSyncLargeList)
#include "tst_CloudSyncLargeList.moc"
