/*
 * Drives the help and support screen the way a person would, inside a real window, and checks its
 * rows, its texts and what each tapped row sets off. A test first writes its state into shared
 * places (configuration, user defaults, sync flag, device idiom), then builds a Shown and calls
 * present, since the screen meets that state when it is built and shown. Taps travel from the
 * table cell to one of three observers: the recording launcher, the Services double or the
 * navigation stack. As that state is shared by the whole process, init and cleanup reset it around
 * each data row.
 */
#include <memory>

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/ZRBarButtonItem.h"
#include "Settings/ICloudStatusViewController.h"
#include "Settings/SupportViewController.h"
#include "Services/DesktopLauncher.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/TableViewCell.h"
#include "UI/Window.h"
#include "support/FakeMailPrograms.h"
#include "support/PanelButtons.h"
#include "support/RecordingLauncher.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Stands for a configured review page. The cases without one pass an empty value for the same
// setting instead.
const QString kReviewPage = QStringLiteral("https://127.0.0.1/review");

// Double for the launch services that the delegate hands out. A test sets due before it shows the
// screen, then reads chosen and events to see what the screen reported back.
class Services final : public LaunchServices {
public:
    bool showReviewHint() const override { return due; }
    void didSelectReviewHint() override { ++chosen; }
    void tagAnalyticsEvent(const QString &event) override { events.append(event); }

    bool due = false;
    int chosen = 0;
    QStringList events;
};

// The support screen at the root of a stack presented over a plain screen, as the menu shows it.
struct Shown {
    // The window size is taken from the device idiom at this moment, 320 by 480 for a phone and
    // 768 by 1024 for a tablet, so a test that wants the tablet must set the idiom before it
    // declares a Shown.
    Shown()
    {
        window.setRootViewController(&below);
        window.resize(Device::currentDevice().isPad() ? QSize(768, 1024) : QSize(320, 480));
        window.show();
    }
    // Returns false when the window never gets exposed or the screen does not appear in time.
    // Callers wrap it in QVERIFY, because the rows may only be read or tapped once the screen has
    // appeared.
    bool present()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        below.presentViewController(&navigation, false);
        return QTest::qWaitFor([this] { return screen.isAppeared(); }, kTimeout);
    }
    TableView *table() { return screen.tableView(); }
    // A missing cell gives a marker text instead of a null dereference, so a comparison fails with
    // a readable message and the run goes on.
    QString text(int section, int row)
    {
        TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath(row, section));
        return cell ? cell->textLabel()->text() : QStringLiteral("<no cell>");
    }
    // A person's tap on the row.
    void tap(int section, int row)
    {
        TableViewCell *cell = table()->cellForRowAtIndexPath(IndexPath(row, section));
        // QVERIFY returns from this helper alone. The failure is recorded, but the calling test
        // runs on to its next check.
        QVERIFY(cell);
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(60, cell->height() / 2));
    }

    // The order of these members matters: navigation is built from the address of screen and so
    // comes after it. Destruction runs the other way round, navigation first and window last.
    Window window;
    ViewController below;
    SupportViewController screen;
    NavigationController navigation{&screen};
};

} // namespace

// Help, the sync status and the rate link of the menu's help button.
class tst_SupportViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests. The expected texts are looked up through Bundle, so the
    // translations have to be in place before any data function asks for them.
    void initTestCase()
    {
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        Animator::setDurationsZero(true);
    }
    // Runs before each data row, so no row sees the sync flag, idiom, launcher or counters of the
    // row before it.
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        LocationsList::sharedLocationsList()->resetForTesting();
        Device::currentDevice().reset();
        m_launcher = std::make_unique<RecordingLauncher>();
        m_delegate = std::make_unique<LocationsAppDelegate>();
        auto services = std::make_unique<Services>();
        // The delegate takes ownership in the next line, so the plain pointer is taken first. It
        // can be used until cleanup destroys the delegate.
        m_services = services.get();
        m_delegate->setLaunchServices(std::move(services));
        // The status screen a row opens stays off the network.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("none"), Configuration::kCloudStatusMulticastGroup);
    }
    // Undoes init with the delegate first, so the launcher and the test folders outlive it. From
    // then on m_services points at nothing usable until the next init sets it.
    void cleanup()
    {
        m_delegate.reset();
        m_launcher.reset();
        Device::currentDevice().reset();
        LocationsList::sharedLocationsList()->resetForTesting();
        m_paths.reset();
    }

    void sectionsAndRows_data();
    void sectionsAndRows();
    void writeToSupportWithoutScreenshot();
    void withoutAMailProgramTheAlertComesAtOnce();
    void statusRowPushesTheStatusScreen();
    void doneOnPhoneOnly_data();
    void doneOnPhoneOnly();
    void pictures_data();
    void pictures();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    Services *m_services = nullptr;
};

// Covers all eight combinations of the three flags. The sync flag alone decides whether the status
// row is there, and the rate section needs a page and a hint that is not due: page true with due
// false gives true, the other three pairs give false.
void tst_SupportViewController::sectionsAndRows_data()
{
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("page");
    QTest::addColumn<QStringList>("helpRows");
    QTest::addColumn<bool>("rate");
    const QStringList help{Bundle::localizedString("SupportViewHelpElement"_tk)};
    const QStringList helpAndStatus = help + QStringList{Bundle::localizedString("ICloudStatusViewTitle"_tk)};
    // The menu holds the rate row while the hint is due; without a review page neither has it.
    QTest::newRow("sync on, hint not due, page") << true << false << true << helpAndStatus << true;
    QTest::newRow("sync on, hint due, page") << true << true << true << helpAndStatus << false;
    QTest::newRow("sync on, hint not due, no page") << true << false << false << helpAndStatus << false;
    QTest::newRow("sync on, hint due, no page") << true << true << false << helpAndStatus << false;
    QTest::newRow("sync off, hint not due, page") << false << false << true << help << true;
    QTest::newRow("sync off, hint due, page") << false << true << true << help << false;
    QTest::newRow("sync off, hint not due, no page") << false << false << false << help << false;
    QTest::newRow("sync off, hint due, no page") << false << true << false << help << false;
}

// What each section holds, and the rate row runs the hint's rate action.
void tst_SupportViewController::sectionsAndRows()
{
    QFETCH(bool, cloud);
    QFETCH(bool, due);
    QFETCH(bool, page);
    QFETCH(QStringList, helpRows);
    QFETCH(bool, rate);
    // Without a page the setting is still given, but with an empty value.
    QVERIFY(Configuration::setup({QStringLiteral("ReviewPageURL=") + (page ? kReviewPage : QString())}));
    // The sync flag and the hint are set before Shown builds the screen, so the first load of the
    // table already meets them.
    LocationsList::sharedLocationsList()->setIsiCloudActivated(cloud);
    m_services->due = due;
    Shown shown;
    QVERIFY(shown.present());
    SupportViewController &screen = shown.screen;
    TableView *table = shown.table();

    QCOMPARE(screen.title(), QStringLiteral("Help & Support"));
    // Section 0 has no rows and only carries the introduction as its footer, section 1 holds the
    // help rows, and the rate row adds section 2. With rate true that makes 3, otherwise 2.
    QCOMPARE(table->numberOfSections(), rate ? 3 : 2);
    QCOMPARE(table->numberOfRowsInSection(0), 0);
    QCOMPARE(screen.titleForFooterInSection(table, 0), Bundle::localizedString("SupportViewSectionHeader"_tk));
    // The lookup key itself begins with this prefix, so the check fails if the key is shown in
    // place of a translated text. Comparing two lookups of the same key would not notice that.
    QVERIFY(!screen.titleForFooterInSection(table, 0).startsWith(QLatin1String("SupportView")));
    QCOMPARE(table->numberOfRowsInSection(1), int(helpRows.size()));
    for (int row = 0; row < helpRows.size(); ++row) {
        QCOMPARE(shown.text(1, row), helpRows.at(row));
        QCOMPARE(table->cellForRowAtIndexPath(IndexPath(row, 1))->accessoryType(),
                 TableViewCell::AccessoryDisclosureIndicator);
    }
    QVERIFY(!helpRows.first().startsWith(QLatin1String("SupportView")));
    // Compares the whole list, so a second event or one with another name fails as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_services->events, QStringList{QStringLiteral("Help")}, kTimeout);
    if (!rate)
        return;
    QCOMPARE(screen.titleForHeaderInSection(table, 2), Bundle::localizedString("RateNowTitle"_tk));
    QCOMPARE(screen.titleForFooterInSection(table, 2), Bundle::localizedString("RateNowMessage"_tk));
    QCOMPARE(table->numberOfRowsInSection(2), 1);
    QCOMPARE(shown.text(2, 0), Bundle::localizedString("RateNowOk"_tk));
    shown.tap(2, 0);
    // There is no waiting here: the action has to run within the click itself.
    QCOMPARE(m_services->chosen, 1);
    // The row must not stay selected after the tap.
    QVERIFY(!table->indexPathForSelectedRow().isValid());
}

// The help row writes the support mail, without a picture of the window.
void tst_SupportViewController::writeToSupportWithoutScreenshot()
{
    QVERIFY(Configuration::setup());
    // Gives the mail a known recipient, which is looked for in the launch arguments below.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("support@example.com"),
                                                   LocationsAppDelegate::kSupportMailAddressKey);
    Shown shown;
    QVERIFY(shown.present());
    shown.tap(1, 0);
    // The program may be started some time after the tap, so the test waits for the first recorded
    // start before it reads it.
    QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
    const RecordingLauncher::Start start = m_launcher->starts().first();
    QCOMPARE(start.program, RecordingLauncher::pathOf(QStringLiteral("xdg-email")));
    QVERIFY(start.arguments.contains(QStringLiteral("support@example.com")));
    QVERIFY(!start.arguments.contains(QStringLiteral("--attach")));
    // The stack still holds just the support screen, so the help row pushed nothing.
    QCOMPARE(shown.navigation.viewControllers().size(), 1);
}

// A desktop that names no mail program, with an xdg-email that would take longer than any wait here
// to find none: the alert says so without waiting on it.
void tst_SupportViewController::withoutAMailProgramTheAlertComesAtOnce()
{
    QVERIFY(Configuration::setup());
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("support@example.com"),
                                                   LocationsAppDelegate::kSupportMailAddressKey);
    // Takes the recording launcher out of the way for this test, so that the lookup of mail
    // programs meets the fake ones set up below.
    DesktopLauncher::setShared(nullptr);
    // Puts the recording launcher back on every way out, also when a failed check returns early.
    // It runs after shown and programs are gone and before cleanup destroys the launcher.
    const auto restore = qScopeGuard([this] { DesktopLauncher::setShared(m_launcher.get()); });
    FakeMailPrograms programs(3, false, 120);
    QVERIFY(programs.isValid());
    Shown shown;
    QVERIFY(shown.present());
    shown.tap(1, 0);
    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    AlertView *alert = AlertView::visibleAlertViews().constFirst();
    QVERIFY2(alert->message().contains(Bundle::localizedString("MailProblemNoMailProgram"_tk)), qPrintable(alert->message()));
    // Zero starts show that the alert was reached without running xdg-email at all.
    QCOMPARE(programs.starts(QStringLiteral("xdg-email")), 0);
    // The alert is closed by its own button, so it does not stay up for the tests that follow.
    QVERIFY(clickPanelButton(Bundle::localizedString("Ok"_tk)));
    QTRY_VERIFY_WITH_TIMEOUT(AlertView::visibleAlertViews().isEmpty(), kTimeout);
}

// The status row pushes a status screen of its own, freed once left.
void tst_SupportViewController::statusRowPushesTheStatusScreen()
{
    QVERIFY(Configuration::setup());
    LocationsList::sharedLocationsList()->setIsiCloudActivated(true);
    Shown shown;
    QVERIFY(shown.present());
    // Row 1 of section 1 exists because sync was switched on above. With sync off the section ends
    // at row 0.
    shown.tap(1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(shown.navigation.viewControllers().size(), 2, kTimeout);
    // The QPointer turns null when the pushed screen is destroyed, which is how the wait after the
    // pop sees that it was freed. The cast gives null for a screen of another type.
    QPointer<ICloudStatusViewController> status = qobject_cast<ICloudStatusViewController *>(shown.navigation.topViewController());
    QVERIFY(status);
    QTRY_VERIFY_WITH_TIMEOUT(status->isAppeared(), kTimeout);
    QVERIFY(m_launcher->starts().isEmpty());
    shown.navigation.popViewController(false);
    QTRY_VERIFY_WITH_TIMEOUT(!status, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(shown.screen.isAppeared(), kTimeout);
}

void tst_SupportViewController::doneOnPhoneOnly_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::newRow("phone") << false;
    QTest::newRow("tablet") << true;
}

// A phone's "Done" closes the screen; a tablet has none.
void tst_SupportViewController::doneOnPhoneOnly()
{
    QFETCH(bool, tablet);
    QVERIFY(Configuration::setup());
    // Set before Shown is built, because its constructor picks the window size by the idiom.
    // cleanup resets it.
    Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    Shown shown;
    QVERIFY(shown.present());
    auto *done = qobject_cast<ZRBarButtonItem *>(shown.screen.navigationItem()->leftBarButtonItem());
    // One comparison for both cases: on the phone the item must exist, on the tablet the cast must
    // give null.
    QCOMPARE(done != nullptr, !tablet);
    QVERIFY(!shown.screen.navigationItem()->rightBarButtonItem());
    QCOMPARE(shown.screen.shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight), tablet);
    if (tablet)
        return;
    QVERIFY(shown.screen.hidesBottomBarWhenPushed());
    QWidget *button = done->customView();
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // The presenting screen has to let go of what it presented, and the support screen has to
    // report that it is gone. Either alone would leave half of the closing unchecked.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.below.presentedViewController(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.screen.isAppeared(), kTimeout);
}

void tst_SupportViewController::pictures_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::newRow("phone") << false;
    QTest::newRow("tablet") << true;
}

// For a person to look at.
void tst_SupportViewController::pictures()
{
    QFETCH(bool, tablet);
    const QString folder = TestFolders::output();
    QVERIFY(Configuration::setup({QStringLiteral("ReviewPageURL=") + kReviewPage}));
    Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    // With sync on, a review page set and the hint not due, as a fresh Services has it, the
    // picture shows all three sections.
    LocationsList::sharedLocationsList()->setIsiCloudActivated(true);
    Shown shown;
    QVERIFY(shown.present());
    QVERIFY(screenpicture::save(&shown.window, folder + (tablet ? QStringLiteral("/support-tablet.png")
                                                                : QStringLiteral("/support-phone.png"))));
}

// QTEST_MAIN supplies main with an application object. The include after it is needed because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_SupportViewController)
#include "tst_SupportViewController.moc"
