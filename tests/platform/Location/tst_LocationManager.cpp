/*
 * Checks what a location manager reports to its delegate when its source gives a fix, fails, stays
 * silent or cannot be made. A manager test picks the source through a static call, makes a manager
 * and starts it; reports come later from the event loop, so a recorder collects them while the
 * test waits. The source choice, the clock and the count of fake starts belong to the process and
 * are put back after each test. The settings tests build a desktop from temporary folders and
 * environment variables.
 */
#include <optional>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Foundation/Clock.h"
#include "Location/LocationManager.h"
#include "Location/LocationSettings.h"
#include "PositioningModule/PositionReading.h"
#include "support/FakePositionSource.h"
#include "support/TestFolders.h"

namespace {

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 20000;

} // namespace

namespace {

const QString kLocationFixtures = TestFolders::fixtures() + QStringLiteral("/location/");

// Keeps what the manager reported.
struct Recorder final : LocationManagerDelegate {
    QList<Location> fixes;
    QList<LocationError> errors;

    void locationManagerDidUpdateLocation(LocationManager *, const Location &location) override { fixes.append(location); }
    void locationManagerDidFail(LocationManager *, const LocationError &error) override { errors.append(error); }
    // Counts both kinds of report, so 0 proves silence and 1 proves a single answer, whichever
    // kind it was.
    qsizetype reports() const { return fixes.size() + errors.size(); }
};

// By default a failed QVERIFY leaves just this helper: the calling test is marked as failed but
// runs on.
void writeExecutable(const QString &path, const QByteArray &script)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    // Flushes the script and ends the write access; Linux can refuse to execute a file still open
    // for writing.
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

} // namespace

class tst_LocationManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void desktopWithoutTheServiceHasNoPositions();
    void recordedLogGivesItsFirstFix();
    void fixWithoutAccuracyHasANegativeOne();
    void sourceErrorsBecomeLocationErrors_data();
    void sourceErrorsBecomeLocationErrors();
    void silentSourceTimesOutAsUnknown();
    void switchedOffServicesAreDenied();
    void unreadableLogFailsTheStart();
    void sourceOfAnotherKindFailsTheStart();
    void stopSilencesTheSource();
    void settingsPageOnlyWhereTheDesktopHasOne_data();
    void settingsPageOnlyWhereTheDesktopHasOne();
    void settingsPageStartsWithAnArgumentList();
};

void tst_LocationManager::initTestCase()
{
    // A system bus without GeoClue: here no system bus at all, before anything connects to one.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
}

void tst_LocationManager::desktopWithoutTheServiceHasNoPositions()
{
    LocationManager::useDesktopSource();
    QVERIFY(!LocationManager::locationServicesEnabled());
    LocationManager manager;
    Recorder recorder;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    // Started anyway, the desktop's source fails or says nothing: either way an error ends the wait.
    manager.setFixTimeoutMs(200);
    manager.startUpdatingLocation();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, kTimeout);
    QVERIFY(recorder.fixes.isEmpty());
}

// Runs after each test and each data row, failed ones too. One factory captures a local variable
// of its test by reference, so it must be replaced before another manager could call it.
void tst_LocationManager::cleanup()
{
    LocationManager::useDesktopSource();
    FakePositionSource::resetStarts();
    Clock::useSystemTime();
}

void tst_LocationManager::recordedLogGivesItsFirstFix()
{
    LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "zurich.nmea"));
    QVERIFY(LocationManager::locationServicesEnabled());
    LocationManager manager;
    Recorder recorder;
    manager.setDesiredAccuracy(LocationManager::kAccuracyThreeKilometers);
    manager.startUpdatingLocation();
    // Reports come from the event loop: a delegate set right after the start still hears them.
    manager.setDelegate(&recorder);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.fixes.isEmpty(), kTimeout);
    const Location first = recorder.fixes.first();
    // Rounded to five decimals, about a metre of latitude: 47.37689 becomes 4737689, and
    // differences in the last digits of the double do not count.
    QCOMPARE(qRound(first.latitude * 1e5), 4737689);
    QCOMPARE(qRound(first.longitude * 1e5), 854169);
    // HDOP 0.9 times the receiver's range error.
    QVERIFY(first.horizontalAccuracy > 0 && first.horizontalAccuracy < 10);
    QVERIFY(recorder.errors.isEmpty());
    manager.stopUpdatingLocation();
    QVERIFY(!manager.isUpdatingLocation());
}

// An NMEA RMC sentence carries a position but no dilution of precision, so no accuracy can be
// worked out from it. Whoever reads a Location has to test the sign before using the accuracy as a
// radius.
void tst_LocationManager::fixWithoutAccuracyHasANegativeOne()
{
    LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "zurich-rmc-only.nmea"));
    LocationManager manager;
    Recorder recorder;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.fixes.isEmpty(), kTimeout);
    QCOMPARE(qRound(recorder.fixes.first().latitude * 1e5), 4737689);
    QVERIFY(recorder.fixes.first().horizontalAccuracy < 0);

    // An invalid coordinate is no position either.
    const Location nowhere = PositionReading::locationFromPositionInfo(QGeoPositionInfo());
    QVERIFY(nowhere.horizontalAccuracy < 0);
}

void tst_LocationManager::sourceErrorsBecomeLocationErrors_data()
{
    QTest::addColumn<int>("sourceError");
    QTest::addColumn<int>("code");

    // Two source errors share the code Denied, while a source's own time-out gets the code that
    // the manager's time-out gives in silentSourceTimesOutAsUnknown().
    QTest::newRow("access refused") << int(QGeoPositionInfoSource::AccessError) << int(LocationError::Denied);
    QTest::newRow("service switched off") << int(QGeoPositionInfoSource::ClosedError) << int(LocationError::Denied);
    QTest::newRow("no fix in time") << int(QGeoPositionInfoSource::UpdateTimeoutError)
                                    << int(LocationError::LocationUnknown);
    QTest::newRow("unknown") << int(QGeoPositionInfoSource::UnknownSourceError) << int(LocationError::SourceFailed);
}

void tst_LocationManager::sourceErrorsBecomeLocationErrors()
{
    QFETCH(int, sourceError);
    QFETCH(int, code);

    LocationManager::useSourceFactory([sourceError](QObject *parent) {
        return FakePositionSource::failing(QGeoPositionInfoSource::Error(sourceError), parent);
    });
    LocationManager manager;
    Recorder recorder;
    // The delegate is not set yet, so an error reported from inside startUpdatingLocation() would
    // reach nobody and the wait below would fail.
    manager.startUpdatingLocation();
    manager.setDelegate(&recorder);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, kTimeout);
    QCOMPARE(recorder.errors.first().domain, LocationError::kDomain);
    QCOMPARE(recorder.errors.first().code, code);
    QVERIFY(!recorder.errors.first().localizedDescription.isEmpty());
    QVERIFY(recorder.fixes.isEmpty());
}

void tst_LocationManager::silentSourceTimesOutAsUnknown()
{
    // With the clock fixed, the manager's time passes when the test advances it, so the 50 ms
    // limit can be checked to the millisecond on a slow machine.
    Clock::setFixedSeconds(1'700'000'000);
    LocationManager::useSourceFactory([](QObject *parent) { return new FakePositionSource(parent); });
    LocationManager manager;
    QCOMPARE(manager.fixTimeoutMs(), LocationManager::kDefaultFixTimeoutMs);
    manager.setFixTimeoutMs(50);
    Recorder recorder;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    // The source starts later than the call, so it is waited for before the clock moves. The
    // expected 1 relies on cleanup() resetting the shared count.
    QTRY_COMPARE_WITH_TIMEOUT(FakePositionSource::starts(), 1, kTimeout);
    // 0.049 s is 49 of the 50 ms and must bring nothing; the 0.001 s after it completes them, and
    // the error arrives without an event loop.
    Clock::advance(0.049);
    QCOMPARE(recorder.reports(), 0);
    Clock::advance(0.001);
    QCOMPARE(recorder.errors.size(), 1);
    QCOMPARE(recorder.errors.first().code, int(LocationError::LocationUnknown));
    // Once only, not again and again.
    Clock::advance(60);
    QCoreApplication::processEvents();
    QCOMPARE(recorder.reports(), 1);
}

void tst_LocationManager::switchedOffServicesAreDenied()
{
    LocationManager::useNoSource();
    QVERIFY(!LocationManager::locationServicesEnabled());
    LocationManager manager;
    Recorder recorder;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    // Even a refusal must not reach the delegate from inside startUpdatingLocation(); it comes
    // with the event loop, as a fix does.
    QCOMPARE(recorder.reports(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, kTimeout);
    QCOMPARE(recorder.errors.first().code, int(LocationError::Denied));
}

void tst_LocationManager::unreadableLogFailsTheStart()
{
    LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "missing.nmea"));
    LocationManager manager;
    Recorder recorder;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, kTimeout);
    QCOMPARE(recorder.errors.first().code, int(LocationError::SourceFailed));
}

// A factory's object reaches the positioning module as a plain object; one that is no position
// source fails the start, once, and goes.
void tst_LocationManager::sourceOfAnotherKindFailsTheStart()
{
    // A QPointer turns null when its object is destroyed, so it can tell that the refused object
    // is gone without touching it.
    QPointer<QObject> made;
    LocationManager::useSourceFactory([&made](QObject *parent) { return made = new QObject(parent); });
    LocationManager manager;
    Recorder recorder;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, kTimeout);
    QCOMPARE(recorder.errors.first().code, int(LocationError::SourceFailed));
    QVERIFY(recorder.fixes.isEmpty());
    // The manager is still alive here, so the object went because the start failed, not along with
    // the manager.
    QVERIFY(!made);
    QVERIFY(manager.isUpdatingLocation());
}

void tst_LocationManager::stopSilencesTheSource()
{
    LocationManager::useSourceFactory(
        [](QObject *parent) { return FakePositionSource::fixing(FakePositionSource::fix(47.37689, 8.54169, 50), parent); });
    // The fixed clock keeps the 50 ms from running out during the real waiting below, where a slow
    // fix would otherwise lose to the time-out.
    Clock::setFixedSeconds(1'700'000'000);
    LocationManager manager;
    manager.setFixTimeoutMs(50);
    Recorder recorder;
    manager.setDelegate(&recorder);
    manager.startUpdatingLocation();
    manager.stopUpdatingLocation();
    // The source's start was queued; neither its fix nor the time-out may come.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // 60 s is far past the 50 ms limit: a wait left running by the stop would report its error
    // here.
    Clock::advance(60);
    QCOMPARE(recorder.reports(), 0);

    // A new start is a new source, which answers.
    manager.startUpdatingLocation();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.fixes.size(), 1, kTimeout);
    QCOMPARE(recorder.fixes.first().horizontalAccuracy, 50.0);
    // The fix ends the wait for one: its time-out never reports an error after it.
    Clock::advance(60);
    QCoreApplication::processEvents();
    QCOMPARE(recorder.reports(), 1);
}

void tst_LocationManager::settingsPageOnlyWhereTheDesktopHasOne_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("panel");
    QTest::addColumn<bool>("offered");

    // XDG_CURRENT_DESKTOP is a list parted by colons, so GNOME as one entry is enough. The page is
    // offered when desktop, program and panel all fit; each row below lacks one of the three.
    QTest::newRow("GNOME with its location page") << "ubuntu:GNOME" << true << true << true;
    QTest::newRow("GNOME without the page") << "GNOME" << true << false << false;
    QTest::newRow("GNOME without its settings program") << "GNOME" << false << true << false;
    QTest::newRow("another desktop") << "KDE" << true << true << false;
    QTest::newRow("no desktop") << "" << true << true << false;
}

void tst_LocationManager::settingsPageOnlyWhereTheDesktopHasOne()
{
    QFETCH(QString, desktop);
    QFETCH(bool, program);
    QFETCH(bool, panel);
    QFETCH(bool, offered);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("share/applications")));
    if (program)
        writeExecutable(dir.filePath("bin/gnome-control-center"), "#!/bin/sh\nexit 0\n");
    if (panel) {
        QFile entry(dir.filePath("share/applications/gnome-location-panel.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
    }
    // All four variables are set for each row because the environment outlives it. PATH and the
    // data folders are replaced, not extended, so a settings program installed on the machine
    // cannot change the result.
    qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
    qputenv("PATH", dir.filePath("bin").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("share").toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath("share").toUtf8());

    QCOMPARE(LocationSettings::canOpen(), offered);
    if (offered) {
        QCOMPARE(LocationSettings::command()->program, dir.filePath("bin/gnome-control-center"));
        QCOMPARE(LocationSettings::command()->arguments, QStringList{QStringLiteral("location")});
    } else {
        QVERIFY(!LocationSettings::open());
    }
}

void tst_LocationManager::settingsPageStartsWithAnArgumentList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("share/applications")));
    // The directory's name would split a shell command in two and run what follows the ';'.
    const QString oddDir = dir.filePath("bin; touch pwned");
    QVERIFY(QDir().mkpath(oddDir));
    const QString started = dir.filePath("started.txt");
    // The script writes its own path ($0) and then each argument on a line of its own. It names
    // its shell in full and uses the shell's printf, since PATH holds just the odd folder.
    writeExecutable(oddDir + "/gnome-control-center",
                    "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + started.toUtf8() + "'\n");
    QFile entry(dir.filePath("share/applications/gnome-location-panel.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    qputenv("PATH", oddDir.toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("share").toUtf8());
    qputenv("XDG_DATA_DIRS", dir.filePath("share").toUtf8());

    QVERIFY(LocationSettings::open());
    // The program may not have written yet: a missing or empty file gives fewer than two lines,
    // and the wait reads again. The last newline leaves an empty third part, which SkipEmptyParts
    // drops.
    const auto linesWritten = [&started] {
        QFile result(started);
        if (!result.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(result.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    QTRY_COMPARE_WITH_TIMEOUT(linesWritten().size(), 2, kTimeout);
    // The folder's name comes back whole in $0, space and ';' included, so the path was started as
    // one program name, not parsed as a command line.
    QCOMPARE(linesWritten(), (QStringList{oddDir + "/gnome-control-center", QStringLiteral("location")}));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

QTEST_GUILESS_MAIN(tst_LocationManager)
#include "tst_LocationManager.moc"
