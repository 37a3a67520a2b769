/*
 * Runs the device-position path from a chosen source through the shared MyCLController to the
 * delegate's currentLocation text. Each detection case installs a source factory, calls
 * startupLocationDetection() and, unless the answer comes at once, waits for the text to change.
 * Three answers are told apart: a null text means not known yet, an empty one a fix without a
 * valid accuracy, and "none" a failure. The source factory, the controller, the logger and the
 * configuration are shared by the whole process, so cases must put back what they change. Other
 * cases check the position and error texts directly, and the delegate's single geocoder.
 */
#include <memory>

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

#include "DataModel/Configuration.h"
#include "Foundation/Bundle.h"
#include "Location/Geocoder.h"
#include "Location/LocationManager.h"
#include "App/LocationsAppDelegate.h"
#include "App/MyCLController.h"
#include "Services/Logger.h"
#include "support/CommaDecimalLocale.h"
#include "support/FakePositionSource.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Built during static initialization, before the test application exists, so fixtures() must work
// without one.
const QString kLocationFixtures = TestFolders::fixtures() + QStringLiteral("/location/");
// All five levels together, so that a check for an absent text also covers verbose lines.
constexpr int kEveryFlag = LogFlag::Error | LogFlag::Warning | LogFlag::Info | LogFlag::Verbose | LogFlag::Event;

void useFailingSource(QGeoPositionInfoSource::Error error)
{
    // The error is captured by value because the factory is kept and called after this function
    // has returned.
    LocationManager::useSourceFactory([error](QObject *parent) { return FakePositionSource::failing(error, parent); });
}

} // namespace

// The device position: MyCLController's texts and the application delegate's one answer per
// detection. MyCLController's failure mark stays set for the whole run, as the program's does, so
// the cases that need it unset come first.
class tst_DevicePosition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first data function; init() and cleanup() run round each case and each
    // data row.
    void initTestCase();
    void init();
    void cleanup();

    void fixWithoutAccuracyIsTheEmptyText();
    void recordedFixBecomesThePositionOnce();
    void positionTextIsCWhateverTheLocale_data();
    void positionTextIsCWhateverTheLocale();
    void failuresMakeThePositionNone_data();
    void failuresMakeThePositionNone();
    void switchedOffServicesGiveNoneAtOnce();
    void forgottenPositionIsDetectedAgain();
    void oneGeocoderOnTheServiceTheSettingNames();
    void errorMessages_data();
    void errorMessages();

private:
    QStringList loggedLines() const;

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    // Shared with the logger between init() and cleanup(); the test keeps its own reference to
    // read the messages.
    std::shared_ptr<RecordingLogSink> m_log;
};

void tst_DevicePosition::initTestCase()
{
    // Must come before the _data functions, which look up localized texts while building their
    // rows.
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    // The cases look for the delegate's log lines, so its level must not filter them out.
    LogLevel::named(QStringLiteral("LocationsAppDelegate")).set(kEveryFlag);
}

void tst_DevicePosition::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(m_log);
    // The count outlives a case, and forgottenPositionIsDetectedAgain() compares it with absolute
    // numbers.
    FakePositionSource::resetStarts();
}

void tst_DevicePosition::cleanup()
{
    // Pending messages are written while this case's sink is still attached, so they do not reach
    // the next case's sink.
    Logger::shared().flush();
    Logger::shared().removeSink(m_log);
    m_delegate.reset();
    // The factory set by a case would otherwise serve the next one too.
    LocationManager::useDesktopSource();
    QLocale::setDefault(QLocale::c());
    m_paths.reset();
}

QStringList tst_DevicePosition::loggedLines() const
{
    // Messages may still be queued; without the flush a line just logged could be missing from the
    // list.
    Logger::shared().flush();
    QStringList lines;
    for (const LogMessage &message : m_log->messages())
        lines.append(message.message);
    return lines;
}

void tst_DevicePosition::fixWithoutAccuracyIsTheEmptyText()
{
    LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "zurich-rmc-only.nmea"));
    m_delegate->startupLocationDetection();
    // Still null straight after the call: the answer comes later, through the event loop.
    QVERIFY(m_delegate->currentLocation().isNull());
    // Waiting on isNull() is what shows that an answer came. QString treats null and empty as
    // equal, so the comparison below would pass without any answer.
    QTRY_VERIFY_WITH_TIMEOUT(!m_delegate->currentLocation().isNull(), kTimeout);
    QCOMPARE(m_delegate->currentLocation(), QString(QLatin1String("")));
    QVERIFY(!MyCLController::sharedInstance()->hasError());
    QVERIFY(loggedLines().contains(QStringLiteral("Location detected: a position without a valid accuracy")));
}

void tst_DevicePosition::recordedFixBecomesThePositionOnce()
{
    LocationManager::useSourceFactory(LocationManager::logFileSourceFactory(kLocationFixtures + "zurich.nmea"));
    // Set beforehand, so that the check further down proves that a fix clears it.
    m_delegate->setCurrentLocationDenied(true);
    m_delegate->startupLocationDetection();
    MyCLController *controller = MyCLController::sharedInstance();
    // The delegate is attached to the controller only while a detection runs; it is gone again
    // once the answer is in.
    QCOMPARE(controller->delegate(), m_delegate.get());
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->currentLocation(), QStringLiteral("47.3769 8.5417"), kTimeout);
    QVERIFY(!m_delegate->getCurrentLocationDenied());
    // One answer per detection: the updates stopped and the controller has no delegate.
    QVERIFY(!controller->locationManager()->isUpdatingLocation());
    QVERIFY(!controller->delegate());
    // A second answer in quick succession changes nothing; nor do the log's later fixes.
    m_delegate->newLocationUpdate(QStringLiteral("47.3770 8.5419"));
    // An unwanted change would show only later, so the event loop runs for a while before the text
    // is compared again.
    QTest::qWait(1500);
    QCOMPARE(m_delegate->currentLocation(), QStringLiteral("47.3769 8.5417"));

    // The position is personal: no line at any level names it.
    const QStringList lines = loggedLines();
    QVERIFY(lines.contains(QStringLiteral("Location detected")));
    for (const QString &line : lines) {
        // The shortened numbers match the recorded fix and also the second answer, 47.3770 8.5419.
        QVERIFY2(!line.contains(QStringLiteral("47.37")) && !line.contains(QStringLiteral("8.54")), qPrintable(line));
    }
}

void tst_DevicePosition::positionTextIsCWhateverTheLocale_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("accuracy");
    QTest::addColumn<QString>("text");

    // 47.37689 rounds up to 47.3769 and 8.54169 to 8.5417.
    QTest::newRow("rounded to four decimals") << 47.37689 << 8.54169 << 3000.0 << "47.3769 8.5417";
    QTest::newRow("south and west") << -33.86882 << -151.20929 << 10.0 << "-33.8688 -151.2093";
    // An accuracy of 0.0 still counts as valid; the row below shows that -1.0 does not and empties
    // the whole text.
    QTest::newRow("padded to four decimals") << 12.5 << 123.0 << 0.0 << "12.5000 123.0000";
    QTest::newRow("no valid accuracy") << 47.37689 << 8.54169 << -1.0 << "";
}

void tst_DevicePosition::positionTextIsCWhateverTheLocale()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, accuracy);
    QFETCH(QString, text);

    // German in Qt and in the C library both: a text written through either would show a comma.
    const CommaDecimalLocale german;
    Location location;
    location.latitude = latitude;
    location.longitude = longitude;
    location.horizontalAccuracy = accuracy;
    const QString written = MyCLController::positionText(location);
    QCOMPARE(written, text);
    // The comparison above cannot tell null from empty, and a null text would mean that no
    // position is known yet.
    QVERIFY(!written.isNull());
    // Comes last so that the checks above run in either case: a wrong text is a failure, and the
    // skip only reports that the C library's half could not be tried.
    if (!german.cLibrary())
        QSKIP(CommaDecimalLocale::missingMessage());
}

void tst_DevicePosition::failuresMakeThePositionNone_data()
{
    // The error travels as a plain int and is cast back to the enum in the test.
    QTest::addColumn<int>("sourceError");
    QTest::addColumn<bool>("denied");
    QTest::addColumn<QString>("message");

    QTest::newRow("refused") << int(QGeoPositionInfoSource::AccessError) << true
                             << Bundle::localizedString("LocationDenied"_tk);
    QTest::newRow("not found in time") << int(QGeoPositionInfoSource::UpdateTimeoutError) << false
                                       << Bundle::localizedString("LocationUnknown"_tk);
    // The generic text is followed by the error code, here 2.
    QTest::newRow("source failed") << int(QGeoPositionInfoSource::UnknownSourceError) << false
                                   << Bundle::localizedString("GenericLocationError"_tk) + QStringLiteral(" 2");
}

void tst_DevicePosition::failuresMakeThePositionNone()
{
    QFETCH(int, sourceError);
    QFETCH(bool, denied);
    QFETCH(QString, message);

    useFailingSource(QGeoPositionInfoSource::Error(sourceError));
    // Starts from the opposite of the expected value, so a flag left untouched fails the row.
    m_delegate->setCurrentLocationDenied(!denied);
    m_delegate->startupLocationDetection();
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->currentLocation(), QStringLiteral("none"), kTimeout);
    QCOMPARE(m_delegate->getCurrentLocationDenied(), denied);
    QVERIFY(MyCLController::sharedInstance()->hasError());
    QVERIFY(!MyCLController::sharedInstance()->locationManager()->isUpdatingLocation());
    Logger::shared().flush();
    // The text expected here has no line break at its end, unlike the one errorMessage() returns
    // for the same keys.
    QVERIFY(m_log->messagesWithFlag(LogFlag::Error).contains(QStringLiteral("Location detection error: ") + message));
    QVERIFY(loggedLines().contains(QStringLiteral("Location detected: none")));
}

void tst_DevicePosition::switchedOffServicesGiveNoneAtOnce()
{
    LocationManager::useNoSource();
    m_delegate->startupLocationDetection();
    // Compared without waiting: with no source the answer must be there when
    // startupLocationDetection() returns. It counts as unknown, not as refused.
    QCOMPARE(m_delegate->currentLocation(), QStringLiteral("none"));
    QVERIFY(!m_delegate->getCurrentLocationDenied());
    QVERIFY(!MyCLController::sharedInstance()->locationManager()->isUpdatingLocation());
}

void tst_DevicePosition::forgottenPositionIsDetectedAgain()
{
    useFailingSource(QGeoPositionInfoSource::AccessError);
    m_delegate->startupLocationDetection();
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->currentLocation(), QStringLiteral("none"), kTimeout);
    QVERIFY(m_delegate->getCurrentLocationDenied());
    QCOMPARE(FakePositionSource::starts(), 1);

    // A known answer asks nothing more.
    m_delegate->startupLocationDetection();
    // Gives a wrongly started source time to be counted.
    QTest::qWait(50);
    QCOMPARE(FakePositionSource::starts(), 1);

    // Forgotten (back in the foreground, or the refresh button): a new detection, which the person
    // now allows.
    LocationManager::useSourceFactory([](QObject *parent) {
        return FakePositionSource::fixing(FakePositionSource::fix(46.0207, 7.7491, 3000), parent);
    });
    // A null text means not known, which lets the next call start a detection; an empty text would
    // be an answer.
    m_delegate->setCurrentLocation(QString());
    m_delegate->startupLocationDetection();
    // A second ask while it runs starts nothing new.
    m_delegate->startupLocationDetection();
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->currentLocation(), QStringLiteral("46.0207 7.7491"), kTimeout);
    QVERIFY(!m_delegate->getCurrentLocationDenied());
    // Four calls in this case, two starts: the refused detection and the new one. The calls made
    // with a known answer and during a running detection add none.
    QCOMPARE(FakePositionSource::starts(), 2);
}

void tst_DevicePosition::oneGeocoderOnTheServiceTheSettingNames()
{
    // The configuration is process-wide. The guard restores it even when a failed check leaves the
    // function early.
    const auto restore = qScopeGuard([] { QVERIFY(Configuration::setup()); });
    // None while the setting is empty or unusable.
    QVERIFY(Configuration::setup());
    QVERIFY(!m_delegate->sharedGeoCoder());
    QVERIFY(!m_delegate->isGeoCoderRunning());

    QVERIFY(Configuration::setup({QStringLiteral("ReverseGeocodingBaseURL=https://places.example.net/nominatim")}));
    // Raised before the geocoder exists, so that its clearing on first use can be seen.
    m_delegate->setGeoCoderRunning(true);
    Geocoder *geocoder = m_delegate->sharedGeoCoder();
    QVERIFY(geocoder);
    // Made on first use, with the running flag cleared; the same one afterwards.
    QVERIFY(!m_delegate->isGeoCoderRunning());
    // Raised again to show that a later call returns the geocoder and leaves the flag alone.
    m_delegate->setGeoCoderRunning(true);
    QCOMPARE(m_delegate->sharedGeoCoder(), geocoder);
    QVERIFY(m_delegate->isGeoCoderRunning());
    m_delegate->setGeoCoderRunning(false);
    QCOMPARE(geocoder->baseURL(), QUrl(QStringLiteral("https://places.example.net/nominatim")));

    // Another service named later: the same geocoder asks it.
    QVERIFY(Configuration::setup({QStringLiteral("ReverseGeocodingBaseURL=http://127.0.0.1:9")}));
    QCOMPARE(m_delegate->sharedGeoCoder(), geocoder);
    QCOMPARE(geocoder->baseURL(), QUrl(QStringLiteral("http://127.0.0.1:9")));
    // An emptied setting gives null again, although the geocoder was already made.
    QVERIFY(Configuration::setup({QStringLiteral("ReverseGeocodingBaseURL=")}));
    QVERIFY(!m_delegate->sharedGeoCoder());
}

void tst_DevicePosition::errorMessages_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("denied");

    // In the location domain the code picks the text: 0 unknown, 1 denied, any other the generic
    // text with the code. The description "x" must not appear.
    QTest::newRow("unknown") << LocationError::kDomain << 0 << "x"
                             << Bundle::localizedString("LocationUnknown"_tk) + "\n" << false;
    QTest::newRow("denied") << LocationError::kDomain << 1 << "x" << Bundle::localizedString("LocationDenied"_tk) + "\n"
                            << true;
    QTest::newRow("other code") << LocationError::kDomain << 7 << "x"
                                << Bundle::localizedString("GenericLocationError"_tk) + " 7\n" << false;
    // Outside the location domain the text spells out domain, code and description.
    QTest::newRow("other domain") << "NetworkErrorDomain" << -1009 << "The network is offline."
                                  << "Error domain: \"NetworkErrorDomain\"  Error code: -1009\n"
                                     "Description: \"The network is offline.\"\n"
                                  << false;
}

void tst_DevicePosition::errorMessages()
{
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, description);
    QFETCH(QString, message);
    QFETCH(bool, denied);

    // Starts inverted, so errorMessage() must write the flag for both outcomes, not only set it
    // when denied.
    bool wasDenied = !denied;
    QCOMPARE(MyCLController::errorMessage({domain, code, description}, &wasDenied), message);
    QCOMPARE(wasDenied, denied);
}

QTEST_MAIN(tst_DevicePosition)
#include "tst_DevicePosition.moc"
