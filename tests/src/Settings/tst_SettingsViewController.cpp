/*
 * Operates the settings screen as the phone's menu and the tablet's info button present it, and
 * checks what its rows, switches and ways of closing do to the model, the defaults and the files.
 * init() builds a fresh environment with a LocationsAppDelegate for each test, and cleanup() takes
 * it down again. Phone assembles the phone interface and registers it with that delegate, so a
 * test must call show() before it opens the settings from the menu. Switches store their value
 * when clicked, while the resets behind them run when the screen closes. Mail and folder dialogs
 * are observed through a recorded launcher and the widgets on screen, and waits are bounded by one
 * shared timeout.
 */
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "App/MainTabBarController.h"
#include "Cloud/CloudContainer.h"
#include "CamLists/RearViewController.h"
#include "CamLists/WebcamsRandomViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/Configuration.h"
#include "DataModel/Database.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/Paths.h"
#include "Foundation/SQLiteDatabase.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SFToolbar.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Services/CrashReporter.h"
#include "Services/MailComposer.h"
#include "DataModel/CloudSync.h"
#include "Settings/LoggingSetupViewController.h"
#include "Settings/SettingsViewController.h"
#include "Settings/SharedFolderChooser.h"
#include "Settings/SupportViewController.h"
#include "Settings/TestSuiteViewController.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Switch.h"
#include "UI/TableViewCell.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/LegacyBookmarksFile.h"
#include "support/RecordingLauncher.h"
#include "support/TestPaths.h"

namespace {

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;
// Written into the configuration by init() and looked for among the mail program's arguments.
const QString kSupport = QStringLiteral("support@example.com");
const QString kReviewPage = QStringLiteral("https://example.org/review");
// The sections of the settings schema's first page and of its credits page.
constexpr int kRootSections = 3;
// Base counts for sections(), which adds the support, rate and debug sections on top of them.
constexpr int kCreditsSections = 3;

// Stands in as the delegate to count how often the settings report their end. It does nothing
// else, so the screen stays presented while it is set.
class EndCounter final : public SettingsPagesViewControllerDelegate {
public:
    void settingsViewControllerDidEnd(SettingsPagesViewController *) override { ++ends; }
    int ends = 0;
};

// A screen of no settings kind, pushed on the settings stack from elsewhere.
class ForeignScreen final : public ViewController {};

// Builds a row for the old bookmarks database with values derived from the id: 1 gives the title
// "Legacy 1", position 1 and webcamtravelid 1300000001. Pass empty strings for a bookmark without
// a login.
LegacyBookmarksFile::Row legacyRow(qint64 id, const QString &user, const QString &password)
{
    LegacyBookmarksFile::Row row;
    row.id = id;
    row.title = QStringLiteral("Legacy %1").arg(id);
    row.position = id;
    row.type = 2;
    row.active = 1;
    row.webcamtravelid = QString::number(1300000000 + id);
    row.lastupdate = 1.4e9;
    row.user = user;
    row.password = password;
    row.geoRSSPoint = QStringLiteral("46.5 7.9");
    row.url = QStringLiteral("http://cam.example.org/%1.jpg").arg(id);
    row.homepage = QStringLiteral("http://example.org/");
    row.updateinterval = 60;
    row.streetcam = 0;
    return row;
}

// An unreadable or missing file gives the same empty result as an empty one, so callers that care
// must check existence separately.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure, and the file is closed on return, so its content can be read
// back at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Recognises the dialog by its object name among the top-level widgets. A hidden dialog counts as
// closed, so the same function serves to wait for opening and for closing.
QFileDialog *openFolderDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The cast comes first and the tests follow in order, so widgets of other kinds are
        // skipped before they are used as a dialog.
        if (auto *dialog = qobject_cast<QFileDialog *>(widget);
            dialog && dialog->isVisible() && dialog->objectName() == QLatin1String(SharedFolderChooser::kDialogName))
            return dialog;
    }
    return nullptr;
}

// IndexPath takes the row first and then the section: IndexPath(1, 2) is the second row of the
// third section. The row is scrolled into view because the click needs its cell. A missing cell
// ends only this helper, not the calling test.
void tapCell(TableView *table, const IndexPath &path)
{
    table->scrollToRowAtIndexPath(path, TableView::ScrollPositionMiddle, false);
    TableViewCell *cell = table->cellForRowAtIndexPath(path);
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(60, cell->height() / 2));
}

// Gives the shared model something that the search history reset can visibly remove.
void addSearchEntry(const QString &name)
{
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(name);
    LocationsList::sharedLocationsList()->addSearchHistoryElement(entry);
}

// Acts on the last visible alert and compares button titles exactly, so pass the text as shown.
// False means there is no alert or no such button.
bool clickAlertButton(const QString &title)
{
    const QList<AlertView *> alerts = ButtonPanel::visiblePanelsOf<AlertView>();
    if (alerts.isEmpty())
        return false;
    AlertView *alert = alerts.last();
    for (int index = 0; index < alert->numberOfButtons(); ++index) {
        if (alert->buttonTitleAtIndex(index) == title) {
            // Returns right after the click, because the click may close the alert and the loop
            // must not touch it again.
            alert->clickButtonAtIndex(index);
            return true;
        }
    }
    return false;
}

} // namespace

// The settings screen: its sections on either device, F5, the close on a foreign screen and at
// "Done", the menu and tablet buttons that open it, and the Debug rows.
class tst_SettingsViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        // Screens change without animation time, so the waits below are for state and not for
        // motion.
        Animator::setDurationsZero(true);
    }

    // Starts each test from the same state: the shared list is emptied, new paths are set, and the
    // configuration, device and database begin afresh. The delegate comes last because it is built
    // on all of these.
    void init()
    {
        LocationsList::sharedLocationsList()->resetForTesting();
        m_paths = std::make_unique<TestPaths>();
        // Some tests write model and database files straight into this folder, before the program
        // would have had a reason to make it.
        QVERIFY(QDir().mkpath(Paths::documentsDirectory()));
        QVERIFY(Configuration::setup({Configuration::kSupportMailAddress + QLatin1Char('=') + kSupport}));
        Device::currentDevice().reset();
        Database::resetSharedForTesting();
        m_delegate = std::make_unique<LocationsAppDelegate>();
    }

    // Takes things down from the outside in: open alerts, then the delegate, then the shared
    // objects. The paths go last, so the resets before them still run with this test's folder in
    // place.
    void cleanup()
    {
        for (AlertView *alert : AlertView::visibleAlertViews())
            delete alert;
        m_delegate.reset();
        Database::resetSharedForTesting();
        Device::currentDevice().reset();
        // Tests switch resets, store builds and folders on in the defaults; none of that may reach
        // the next test.
        UserDefaults::standardUserDefaults().reset();
        LocationsList::sharedLocationsList()->resetForTesting();
        m_paths.reset();
    }

    // Crosses five yes-or-no properties into 32 rows. The name spells out the combination, for
    // example "phone, test build, F5, first page, no rate page".
    void sections_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("f5");
        QTest::addColumn<bool>("child");
        QTest::addColumn<bool>("ratePage");
        for (const bool tablet : {false, true}) {
            for (const bool store : {false, true}) {
                for (const bool f5 : {false, true}) {
                    for (const bool child : {false, true}) {
                        for (const bool ratePage : {false, true}) {
                            QTest::addRow("%s, %s build%s, %s page, %s", tablet ? "tablet" : "phone", store ? "store" : "test",
                                          f5 ? ", F5" : "", child ? "child" : "first", ratePage ? "rate page" : "no rate page")
                                << tablet << store << f5 << child << ratePage;
                        }
                    }
                }
            }
        }
    }

    // Support and Rate follow the schema's sections on a tablet's first page, Debug comes last outside
    // store builds or after F5; child pages have none of them.
    void sections()
    {
        QFETCH(bool, tablet);
        QFETCH(bool, store);
        QFETCH(bool, f5);
        QFETCH(bool, child);
        QFETCH(bool, ratePage);
        RecordingLauncher launcher;
        // Device and build kind are set before the screen is made, so it is built under the
        // conditions of the row.
        Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        UserDefaults::standardUserDefaults().setBool(store, CrashReporter::kStoreBuildKey);
        QStringList configuration{Configuration::kSupportMailAddress + QLatin1Char('=') + kSupport};
        if (ratePage)
            configuration.append(QStringLiteral("ReviewPageURL=") + kReviewPage);
        QVERIFY(Configuration::setup(configuration));

        SettingsViewController settings;
        NavigationController navigation(&settings);
        Window window;
        window.setRootViewController(&navigation);
        window.show();
        // The F5 key press further down goes to this window, so it is made active first.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY_WITH_TIMEOUT(settings.isAppeared(), kTimeout);
        SettingsViewController *page = &settings;
        if (child) {
            // The second row of the third section leads to the credits page, which is again a
            // SettingsViewController and can take the place of the first page in the checks.
            tapCell(settings.tableView(), IndexPath(1, 2));
            QTRY_COMPARE_WITH_TIMEOUT(navigation.viewControllers().size(), 2, kTimeout);
            page = qobject_cast<SettingsViewController *>(navigation.topViewController());
            QVERIFY(page);
            QTRY_VERIFY_WITH_TIMEOUT(page->isAppeared(), kTimeout);
        }
        if (f5)
            QTest::keyClick(&window, Qt::Key_F5);

        // Section numbers count from 1, and 0 means the section is absent. Each present section
        // takes the next number: a tablet's first page in a test build with a rate page has
        // support 4, rate 5 and debug 6, while a phone has only debug, at 4.
        int next = child ? kCreditsSections : kRootSections;
        const int support = !child && tablet ? ++next : 0;
        const int rate = !child && tablet && ratePage ? ++next : 0;
        const int test = !child && (!store || f5) ? ++next : 0;
        TableView *table = page->tableView();
        // Makes the table ask for its sections again, so the count reflects the page's present
        // state, including F5.
        table->reloadData();
        QCOMPARE(table->numberOfSections(), next);
        QCOMPARE(page->sectionSupport(), support);
        QCOMPARE(page->sectionRate(), rate);
        QCOMPARE(page->sectionTest(), test);

        // What one extra section should show. Its section index counts from 0, unlike the numbers
        // above, which is why 1 is subtracted when the entries are made.
        struct Expected {
            int section;
            QString header;
            QString footer;
            QStringList rows;
        };
        QList<Expected> extras;
        if (support) {
            extras.append({support - 1, QString(), Bundle::localizedString("SupportViewSectionHeader"_tk),
                           {Bundle::localizedString("SupportViewHelpElement"_tk), Bundle::localizedString("ICloudStatusViewTitle"_tk)}});
        }
        if (rate) {
            extras.append({rate - 1, Bundle::localizedString("RateNowTitle"_tk), Bundle::localizedString("RateNowMessage"_tk),
                           {Bundle::localizedString("RateNowOk"_tk)}});
        }
        // These words are compared as plain literals, not looked up as translations.
        if (test) {
            extras.append({test - 1, QStringLiteral("Debug"), QString(),
                           {QStringLiteral("Test Suite"), QStringLiteral("Logging"), QStringLiteral("Re-Migrate Database"),
                            QStringLiteral("Send Database")}});
        }
        for (const Expected &extra : extras) {
            QCOMPARE(page->titleForHeaderInSection(table, extra.section), extra.header);
            QCOMPARE(page->titleForFooterInSection(table, extra.section), extra.footer);
            QCOMPARE(table->numberOfRowsInSection(extra.section), extra.rows.size());
            for (int row = 0; row < extra.rows.size(); ++row) {
                // Asks the page directly instead of the table, so the cell does not have to be in
                // view. The test then holds this cell and deletes it at the end of the round.
                TableViewCell *cell = page->cellForRowAtIndexPath(table, IndexPath(row, extra.section));
                QVERIFY(cell);
                QCOMPARE(cell->textLabel()->text(), extra.rows.at(row));
                QCOMPARE(cell->reuseIdentifier(), SettingsViewController::kDebugCellIdentifier);
                QCOMPARE(cell->accessoryType(), TableViewCell::AccessoryDisclosureIndicator);
                // The key of the help row begins with "Support". If a key were shown in place of
                // its text, both sides of the comparison above could still agree, but this check
                // would fail.
                QVERIFY(!extra.rows.at(row).startsWith(QStringLiteral("Support")));
                delete cell;
            }
        }
        // The schema's own sections keep their words.
        QCOMPARE(page->titleForHeaderInSection(table, 0),
                 child ? Bundle::localizedString("SettingsGroupAbout"_tk) : Bundle::localizedString("SettingsGroupCloud"_tk));
        // The window must let go of the controllers before these locals are destroyed.
        window.setRootViewController(nullptr);
    }

    // A screen of another kind pushed on the settings stack closes the settings once, and the
    // settings are applied; the settings' own screens stay on it.
    void foreignPushClosesOnce()
    {
        Phone phone;
        QVERIFY(phone.show());
        // Serves as a marker: applying the settings clears it, so its value tells whether that has
        // happened.
        UserDefaults::standardUserDefaults().setBool(true, LocationsAppDelegate::kSettingsResetSearchHistoryKey);
        phone.menu.showSettings();
        NavigationController *navigation = m_delegate->settingsNavigationController();
        QTRY_COMPARE_WITH_TIMEOUT(phone.navigation.presentedViewController(), navigation, kTimeout);
        auto *settings = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);

        // A screen that belongs to the settings: pushing and popping it must leave them presented
        // and the marker set.
        TestSuiteViewController testSuite;
        navigation->pushViewController(&testSuite, false);
        QTRY_COMPARE_WITH_TIMEOUT(navigation->topViewController(), &testSuite, kTimeout);
        navigation->popViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        QCOMPARE(phone.navigation.presentedViewController(), navigation);
        QVERIFY(UserDefaults::standardUserDefaults().boolForKey(LocationsAppDelegate::kSettingsResetSearchHistoryKey));

        EndCounter counter;
        // With the counter as delegate the end is reported but not carried out, so a second push
        // can be tried on the same stack.
        settings->setDelegate(&counter);
        ForeignScreen first;
        ForeignScreen second;
        navigation->pushViewController(&first, false);
        navigation->pushViewController(&second, false);
        // The second foreign screen arrives when the end has already been reported and must not
        // report it again.
        QCOMPARE(counter.ends, 1);

        // Hands the end back to the menu, which does close the screen. After returning to the root
        // and appearing again, the settings can report an end once more, as the third push needs.
        settings->setDelegate(&phone.menu);
        navigation->popToRootViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        ForeignScreen third;
        navigation->pushViewController(&third, false);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        // reloadSettings ran: the reset switch acted and turned itself off.
        QVERIFY(!UserDefaults::standardUserDefaults().boolForKey(LocationsAppDelegate::kSettingsResetSearchHistoryKey));
        // Takes the third screen off the stack before this local object is destroyed.
        navigation->popToRootViewController(false);
    }

    // A click on a switch lands in defaults.ini at once and acts when "Done" closes the screen.
    void switchAppliesAtClose()
    {
        Phone phone;
        QVERIFY(phone.show());
        LocationsList *model = LocationsList::sharedLocationsList();
        // One entry to lose, so the moment the reset runs can be seen in the count.
        addSearchEntry(QStringLiteral("Bern"));
        QCOMPARE(model->searchHistory().size(), 1);
        // Removes the stored choice, so the switch has to show its default.
        UserDefaults::standardUserDefaults().removeObjectForKey(LocationsAppDelegate::kActivateiCloudKey);
        // The sync switch can only be on when a shared folder is set, so one is made and named
        // before the settings open.
        QVERIFY(QDir().mkpath(m_paths->root() + QStringLiteral("/shared")));
        UserDefaults::standardUserDefaults().setObject(m_paths->root() + QStringLiteral("/shared"),
                                                       QString::fromLatin1(CloudContainer::kFolderKey));
        phone.menu.showSettings();
        NavigationController *navigation = m_delegate->settingsNavigationController();
        auto *settings = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        // Without a stored choice sync is on, and its switch says so.
        auto *cloud = qobject_cast<Switch *>(settings->tableView()->cellForRowAtIndexPath(IndexPath(0, 0))->accessoryView());
        QVERIFY(cloud);
        // The switch carries its defaults key as object name, which proves that this row is the
        // expected one.
        QCOMPARE(cloud->objectName(), LocationsAppDelegate::kActivateiCloudKey);
        QVERIFY(cloud->isOn());
        auto *reset = qobject_cast<Switch *>(settings->tableView()->cellForRowAtIndexPath(IndexPath(1, 1))->accessoryView());
        QVERIFY(reset);
        QCOMPARE(reset->objectName(), LocationsAppDelegate::kSettingsResetSearchHistoryKey);
        QTest::mouseClick(reset, Qt::LeftButton);
        // Reads the file itself and not the defaults object, so a value held only in memory would
        // fail.
        QVERIFY(contentsOf(Paths::preferencesDirectory() + QStringLiteral("/defaults.ini")).contains("SettingsResetSearchHistoryKey=true"));
        // The choice is stored, but the history must survive until the screen closes.
        QCOMPARE(model->searchHistory().size(), 1);

        QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        QCOMPARE(model->searchHistory().size(), 0);
        QVERIFY(!UserDefaults::standardUserDefaults().boolForKey(LocationsAppDelegate::kSettingsResetSearchHistoryKey));
    }

    // With no shared folder set up the Cloud Sync switch shows off, takes no click, and the section
    // says why and names the setting; the stored choice stays for when a folder is set.
    void cloudSwitchWithoutASharedFolder()
    {
        Phone phone;
        QVERIFY(phone.show());
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setBool(true, LocationsAppDelegate::kActivateiCloudKey);
        // An empty path stands for no folder, while the stored choice above says that sync is
        // wanted; the two must be kept apart.
        defaults.setObject(QString(), QString::fromLatin1(CloudContainer::kFolderKey));
        phone.menu.showSettings();
        NavigationController *navigation = m_delegate->settingsNavigationController();
        auto *settings = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        TableView *table = settings->tableView();
        auto *cloud = qobject_cast<Switch *>(table->cellForRowAtIndexPath(IndexPath(0, 0))->accessoryView());
        QVERIFY(cloud);
        QVERIFY(!cloud->isOn());
        QVERIFY(!cloud->isEnabled());
        // The switch is disabled, so the click must change neither what it shows nor the stored
        // choice.
        QTest::mouseClick(cloud, Qt::LeftButton);
        QVERIFY(!cloud->isOn());
        QVERIFY(defaults.boolForKey(LocationsAppDelegate::kActivateiCloudKey));
        const QString footer = settings->titleForFooterInSection(table, 0);
        QCOMPARE(footer, Bundle::localizedString("SettingsGroupCloudNoFolder"_tk));
        QCOMPARE(table->cellForRowAtIndexPath(IndexPath(1, 0))->detailTextLabel()->text(),
                 Bundle::localizedString("SharedFolderNone"_tk));

        // Closes the screen before the folder is set, so the second opening has to pick up the
        // change.
        QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        QVERIFY(QDir().mkpath(m_paths->root() + QStringLiteral("/shared")));
        defaults.setObject(m_paths->root() + QStringLiteral("/shared"), QString::fromLatin1(CloudContainer::kFolderKey));
        phone.menu.showSettings();
        // The same screen object is presented again, so the pointers to it and to its table remain
        // valid.
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        // Looked up again, because the table may have given this row another cell since the first
        // opening.
        cloud = qobject_cast<Switch *>(table->cellForRowAtIndexPath(IndexPath(0, 0))->accessoryView());
        QVERIFY(cloud && cloud->isOn() && cloud->isEnabled());
        QCOMPARE(settings->titleForFooterInSection(table, 0), Bundle::localizedString("SettingsGroupCloudFooter"_tk));
    }

    // The shared folder is chosen in the window: the row under the switch opens the folder dialog,
    // the folder taken shows there, the switch comes on, and sync runs on it at once, before the
    // settings close and without a new start. A named folder that is missing is made when asked.
    void sharedFolderIsChosenInTheWindow()
    {
        Phone phone;
        QVERIFY(phone.show());
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        const QString key = QString::fromLatin1(CloudContainer::kFolderKey);
        defaults.setBool(true, LocationsAppDelegate::kActivateiCloudKey);
        defaults.setObject(QString(), key);
        // Clears the folder when the test ends, also when a check returns early. The key is
        // captured by value and the defaults by reference to the shared object.
        const auto restore = qScopeGuard([&defaults, key] { defaults.setObject(QString(), key); });
        // The folder name contains a space on purpose to have it pass through the dialog, the row
        // and the stored defaults.
        const QString shared = m_paths->root() + QStringLiteral("/Sync here");
        QVERIFY(QDir().mkpath(shared));
        phone.menu.showSettings();
        NavigationController *navigation = m_delegate->settingsNavigationController();
        auto *settings = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        TableView *table = settings->tableView();
        // The switch and the folder row beneath it.
        QCOMPARE(table->numberOfRowsInSection(0), 2);

        tapCell(table, IndexPath(1, 0));
        QFileDialog *dialog = nullptr;
        // The assignment inside the condition is repeated until the dialog is open, and leaves the
        // pointer behind for the lines that follow.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = openFolderDialog()), kTimeout);
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        // This is the object name Qt's own file dialog gives to its name field; typing there and
        // pressing Return accepts the path.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(shared);
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!openFolderDialog(), kTimeout);

        // The container gives an absolute path, so the expected path is brought into the same
        // form.
        QCOMPARE(CloudContainer::ubiquityContainer(), QFileInfo(shared).absoluteFilePath());
        // The choice takes effect while the settings are still open, not at "Done".
        QVERIFY(settings->isAppeared());
        QTRY_COMPARE_WITH_TIMEOUT(table->cellForRowAtIndexPath(IndexPath(1, 0))->detailTextLabel()->text(),
                                  QDir::toNativeSeparators(QFileInfo(shared).absoluteFilePath()), kTimeout);
        auto *cloud = qobject_cast<Switch *>(table->cellForRowAtIndexPath(IndexPath(0, 0))->accessoryView());
        QVERIFY(cloud && cloud->isOn() && cloud->isEnabled());
        QCOMPARE(settings->titleForFooterInSection(table, 0), Bundle::localizedString("SettingsGroupCloudFooter"_tk));
        // Sync runs on the folder now: this machine's replica is written there.
        const QDir replicas(shared + QStringLiteral("/Documents/Bookmarks.replicas"));
        // The replica is written some time after the folder is taken, so the listing is repeated
        // until a file turns up.
        QTRY_VERIFY_WITH_TIMEOUT(!replicas.entryList({QStringLiteral("*.replica")}, QDir::Files).isEmpty(), kTimeout);
        QVERIFY(contentsOf(Paths::preferencesDirectory() + QStringLiteral("/defaults.ini")).contains("Sync here"));

        // A folder named but missing: the question makes it and takes it.
        const QString missing = m_paths->root() + QStringLiteral("/Later/Shared");
        // Set directly in the defaults, past the dialog, to get a path that does not exist. Its
        // parent "Later" is missing too, so both levels have to be made.
        defaults.setObject(missing, key);
        // The row was filled from the earlier folder and has to be asked for again.
        table->reloadData();
        QCOMPARE(table->cellForRowAtIndexPath(IndexPath(1, 0))->detailTextLabel()->text(),
                 Bundle::localizedString("SharedFolderMissingShort"_tk).arg(QDir::toNativeSeparators(missing)));
        tapCell(table, IndexPath(1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
        // A missing folder leads to a question in place of the folder dialog, not in addition to
        // it.
        QVERIFY(!openFolderDialog());
        QVERIFY(clickAlertButton(Bundle::localizedString("SharedFolderCreate"_tk)));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(missing).isDir(), kTimeout);
        QCOMPARE(CloudContainer::ubiquityContainer(), QFileInfo(missing).absoluteFilePath());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(missing + QStringLiteral("/Documents/Bookmarks.replicas")).isDir(), kTimeout);

        QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        // Sync has started on the new folder; it must come to rest before cleanup() resets the
        // model and the paths.
        LocationsList::sharedLocationsList()->cloudSync().waitUntilIdle(kTimeout);
    }

    // The Reset question before "Done" takes Esc as its Cancel: one question, the screen stays, no
    // second question stacked on it.
    void escAnswersTheResetQuestion()
    {
        Phone phone;
        QVERIFY(phone.show());
        LocationsList *model = LocationsList::sharedLocationsList();
        // Filled in by the helper below; it stays null if the helper fails early.
        SettingsViewController *settings = nullptr;
        openWithBookmarkResetOn(phone, settings);
        // A failed check inside the helper returns only from the helper, so the test has to stop
        // itself before it uses the pointer.
        if (QTest::currentTestFailed())
            return;
        NavigationController *navigation = m_delegate->settingsNavigationController();
        QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ButtonPanel::visiblePanelsOf<AlertView>().size(), 1, kTimeout);
        QTest::keyClick(&phone.window, Qt::Key_Escape);
        // Checked at once and again after pending events, since a second question could be queued
        // by the same key press and open only then.
        QVERIFY(ButtonPanel::visiblePanels().isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(ButtonPanel::visiblePanels().isEmpty());
        QVERIFY(settings->isAppeared());
        QCOMPARE(phone.navigation.presentedViewController(), navigation);
        // Esc counts as Cancel, so the three bookmarks from the helper are still there.
        QCOMPARE(model->bookmarkLocations().size(), 3);
        // Turns the reset off directly, so the next "Done" closes without asking.
        UserDefaults::standardUserDefaults().setBool(false, ApplicationDelegate::kAutoSettingsResetDBFileKey);
        QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        // Empties the model of what the helper added, as no reset has run in this test.
        model->removeAllLocations();
        model->removeAllCollections();
    }

    // The menu's toolbar: help opens the support screen, the gear the settings, each made once.
    void menuButtonsPresentSettingsAndSupport()
    {
        Phone phone;
        QVERIFY(phone.show());
        const QList<BarButtonItem *> items = phone.menu.toolbar()->items();
        // Help, a space and the gear, in this order; the tests address them as items 0 and 2.
        QCOMPARE(items.size(), 3);
        QVERIFY(items.at(1)->isSpace());
        QVERIFY(phone.menu.toolbar()->toolbarImage());
        QVERIFY(!items.at(0)->image().isNull() && !items.at(2)->image().isNull());

        // The second round shows that closing does not throw the screens away: the stacks still
        // hold one controller, and the settings screen is the same object.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(items.at(2)->barWidget(), Qt::LeftButton);
            NavigationController *settings = m_delegate->settingsNavigationController();
            QTRY_COMPARE_WITH_TIMEOUT(phone.navigation.presentedViewController(), settings, kTimeout);
            QCOMPARE(settings->viewControllers().size(), 1);
            auto *screen = qobject_cast<SettingsViewController *>(settings->viewControllers().constFirst());
            QVERIFY(screen && screen->showCreditsFooter());
            // While the settings are up, rotation may be allowed only on a tablet.
            QVERIFY(!m_delegate->getAllowRotation() || Device::currentDevice().isPad());
            // Kept as a QPointer, so a screen that had been deleted between the rounds would read
            // as null and fail the comparison.
            if (round == 0)
                m_firstScreen = screen;
            QCOMPARE(screen, m_firstScreen.data());
            QTest::mouseClick(screen->doneItem()->barWidget(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);

            QTest::mouseClick(items.at(0)->barWidget(), Qt::LeftButton);
            NavigationController *support = m_delegate->supportNavigationController();
            QTRY_COMPARE_WITH_TIMEOUT(phone.navigation.presentedViewController(), support, kTimeout);
            QCOMPARE(support->viewControllers().size(), 1);
            QVERIFY(qobject_cast<SupportViewController *>(support->viewControllers().constFirst()));
            // The support screen is dismissed through the menu that presented it, so the next
            // round starts with nothing presented.
            phone.menu.dismissModalAnimated(false);
            QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        }
    }

    // Two devices with two ways to go back make four rows. Each key is given as a sequence with a
    // single combination, which the test takes apart again.
    void backKeysCloseTheSettings_data()
    {
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<QKeySequence>("keys");
        for (const bool tablet : {false, true}) {
            QTest::addRow("%s, Esc", tablet ? "tablet" : "phone") << tablet << QKeySequence(Qt::Key_Escape);
            QTest::addRow("%s, Alt+Left", tablet ? "tablet" : "phone") << tablet << QKeySequence(Qt::ALT | Qt::Key_Left);
        }
    }

    // Esc and Alt+Left step back from a page of the settings, then close them as "Done" does: the
    // switches act.
    void backKeysCloseTheSettings()
    {
        QFETCH(bool, tablet);
        QFETCH(QKeySequence, keys);
        Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        // With this on and one entry in the history, the closing that applies the settings can be
        // told from a mere step back.
        UserDefaults::standardUserDefaults().setBool(true, LocationsAppDelegate::kSettingsResetSearchHistoryKey);
        addSearchEntry(QStringLiteral("Bern"));
        // Both interfaces are built in either case, but only the one chosen by the row is shown.
        Phone phone;
        MainTabBarController tabs;
        Window tabletWindow;
        // Detaches the tabs even when a check returns early. Being declared after the tabs and the
        // window, it runs before either is destroyed.
        const auto restore = qScopeGuard([&] { tabletWindow.setRootViewController(nullptr); });
        // These pointers start with the phone and are redirected for a tablet, so the part after
        // the branches is the same for both.
        Window *window = &phone.window;
        ViewController *presenter = &phone.navigation;
        NavigationController *navigation = nullptr;
        if (tablet) {
            window = &tabletWindow;
            presenter = &tabs;
            tabletWindow.resize(768, 1024);
            tabletWindow.setRootViewController(&tabs);
            tabletWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&tabletWindow));
            // The button may come into being and into view only after the window is exposed, so
            // both are waited for.
            QTRY_VERIFY_WITH_TIMEOUT(tabs.infoButton() && tabs.infoButton()->isVisible(), kTimeout);
            QTest::mouseClick(tabs.infoButton(), Qt::LeftButton);
            navigation = tabs.appSettingsViewController();
        } else {
            QVERIFY(phone.show());
            QTest::mouseClick(phone.menu.toolbar()->items().at(2)->barWidget(), Qt::LeftButton);
            navigation = m_delegate->settingsNavigationController();
        }
        QVERIFY(navigation);
        QTRY_COMPARE_WITH_TIMEOUT(presenter->presentedViewController(), navigation, kTimeout);
        auto *settings = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        // Sends key and modifiers separately, as keyClick() wants them: Alt+Left becomes Key_Left
        // with the Alt modifier.
        const auto press = [&] { QTest::keyClick(window, keys[0].key(), keys[0].keyboardModifiers()); };

        // Opens the credits page, so the first press has something to step back from.
        tapCell(settings->tableView(), IndexPath(1, 2));
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 2, kTimeout);
        press();
        QTRY_COMPARE_WITH_TIMEOUT(navigation->viewControllers().size(), 1, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        // The first press only pops the page: the settings are still presented and the search
        // entry is untouched.
        QCOMPARE(presenter->presentedViewController(), navigation);
        QCOMPARE(LocationsList::sharedLocationsList()->searchHistory().size(), 1);

        // With the root page showing, the same key now closes the settings, and the reset runs.
        press();
        QTRY_VERIFY_WITH_TIMEOUT(!presenter->presentedViewController(), kTimeout);
        QCOMPARE(LocationsList::sharedLocationsList()->searchHistory().size(), 0);
        QVERIFY(!UserDefaults::standardUserDefaults().boolForKey(LocationsAppDelegate::kSettingsResetSearchHistoryKey));
    }

    // With the bookmark reset on, "Done" (or Esc) first asks, naming how many bookmarks and
    // collections go: Cancel keeps the screen and everything, Delete closes it and resets.
    void resetBookmarksAsksFirst()
    {
        Phone phone;
        QVERIFY(phone.show());
        LocationsList *model = LocationsList::sharedLocationsList();
        SettingsViewController *settings = nullptr;
        openWithBookmarkResetOn(phone, settings);
        if (QTest::currentTestFailed())
            return;
        NavigationController *navigation = m_delegate->settingsNavigationController();

        // Gives the message of the last visible alert or an empty string when there is none, so
        // one function can wait for the question to come and to go.
        const auto question = [] {
            const QList<AlertView *> alerts = ButtonPanel::visiblePanelsOf<AlertView>();
            return alerts.isEmpty() ? QString() : alerts.last()->message();
        };
        QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!question().isEmpty(), kTimeout);
        // The numbers come from the helper, three bookmarks and one collection, and the second is
        // worded in the singular.
        QCOMPARE(question(), QStringLiteral("This deletes all 3 bookmarks and 1 collection."));
        QVERIFY(clickAlertButton(Bundle::localizedString("ButtonMapsNearbyCancel"_tk)));
        QTRY_VERIFY_WITH_TIMEOUT(question().isEmpty(), kTimeout);
        QCOMPARE(phone.navigation.presentedViewController(), navigation);
        QCOMPARE(model->bookmarkLocations().size(), 3);
        // Cancel leaves the reset switched on, which is why the Esc below asks again.
        QVERIFY(UserDefaults::standardUserDefaults().boolForKey(ApplicationDelegate::kAutoSettingsResetDBFileKey));

        // This time the question comes by Esc, so both ways of closing are shown to ask.
        QTest::keyClick(&phone.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!question().isEmpty(), kTimeout);
        // The question alone removes nothing; the bookmarks go after Delete.
        QCOMPARE(model->bookmarkLocations().size(), 3);
        QVERIFY(clickAlertButton(Bundle::localizedString("Delete"_tk)));
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        QCOMPARE(model->bookmarkLocations().size(), 0);
        QVERIFY(model->bookmarksCustomCollections().isEmpty());
        // The reset turns itself off once it has run, or a later close would ask and delete again.
        QVERIFY(!UserDefaults::standardUserDefaults().boolForKey(ApplicationDelegate::kAutoSettingsResetDBFileKey));
    }

    // A link that puts the settings away was no "Done": the bookmark reset switched on there was
    // never asked about, so it turns off and no later reload of the settings deletes anything.
    void settingsPutAwayByALinkResetNothing()
    {
        Phone phone;
        QVERIFY(phone.show());
        LocationsList *model = LocationsList::sharedLocationsList();
        SettingsViewController *settings = nullptr;
        openWithBookmarkResetOn(phone, settings);
        if (QTest::currentTestFailed())
            return;

        // Stands for the link: it switches to another main list while the settings are presented,
        // without passing through "Done".
        m_delegate->autoSwitchToMainList(MainTabIndexFeatured);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        QVERIFY(ButtonPanel::visiblePanelsOf<AlertView>().isEmpty());
        // Turned off although nobody answered a question, so the reload below finds nothing to do.
        QVERIFY(!UserDefaults::standardUserDefaults().boolForKey(ApplicationDelegate::kAutoSettingsResetDBFileKey));
        // What a later close or the next start would run.
        m_delegate->reloadSettings();
        QCOMPARE(model->bookmarkLocations().size(), 3);
        QCOMPARE(model->bookmarksCustomCollections().size(), 1);

        // Opened again, the switch is off, and Done closes without a question.
        QTest::mouseClick(phone.menu.toolbar()->items().at(2)->barWidget(), Qt::LeftButton);
        // The screen is the same object as before, which is why the pointer from the helper can
        // still be used.
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        // The switch is fetched again from the table, because it has to show the value changed
        // behind the screen's back.
        auto *reset = qobject_cast<Switch *>(settings->tableView()->cellForRowAtIndexPath(IndexPath(0, 1))->accessoryView());
        QVERIFY(reset && !reset->isOn());
        QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        QCOMPARE(model->bookmarkLocations().size(), 3);
    }

    // A link that switches lists closes the phone's settings first, without animation.
    void linkClosesThePhonesSettings()
    {
        Phone phone;
        QVERIFY(phone.show());
        phone.menu.showSettings();
        QTRY_VERIFY_WITH_TIMEOUT(phone.navigation.presentedViewController(), kTimeout);
        m_delegate->autoSwitchToMainList(MainTabIndexFeatured);
        QTRY_VERIFY_WITH_TIMEOUT(!phone.navigation.presentedViewController(), kTimeout);
        // The settings are gone and the list that the link asked for is on top of the menu's
        // stack.
        QTRY_COMPARE_WITH_TIMEOUT(phone.navigation.topViewController(), &phone.lists[MainTabIndexFeatured], kTimeout);
    }

    // The tablet's info button opens one settings screen in a form sheet, again after it closed.
    void tabletReusesItsScreen()
    {
        // Set before the tab controller is made, so it is built as a tablet's interface.
        Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        MainTabBarController tabs;
        Window window;
        window.resize(768, 1024);
        window.setRootViewController(&tabs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAbstractButton *info = tabs.infoButton();
        QVERIFY(info);
        QTRY_VERIFY_WITH_TIMEOUT(info->isVisible(), kTimeout);
        // Becomes null if the first screen is deleted after closing, so the comparison in the
        // second round also proves that it survived.
        QPointer<SettingsViewController> first;
        // The first round records the screen, the second compares with it.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(info, Qt::LeftButton);
            NavigationController *sheet = tabs.appSettingsViewController();
            QVERIFY(sheet);
            QTRY_COMPARE_WITH_TIMEOUT(tabs.presentedViewController(), sheet, kTimeout);
            QCOMPARE(sheet->modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
            auto *settings = qobject_cast<SettingsViewController *>(sheet->viewControllers().value(0));
            QVERIFY(settings && settings->showCreditsFooter());
            if (round == 0)
                first = settings;
            QCOMPARE(settings, first.data());
            QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
            QTest::mouseClick(settings->doneItem()->barWidget(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!tabs.presentedViewController(), kTimeout);
        }
        window.setRootViewController(nullptr);
    }

    // F5 over the random list shows the settings' Debug section; the list beneath does not reload.
    void f5OverTheRandomList()
    {
        DirectoryFixtureServer server;
        QVERIFY(server.start());
        // Points the program's requests at the local server through argument values, so the list
        // is filled without an outside service.
        UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
        // In a store build the Debug section is hidden at first, which leaves F5 something to
        // reveal.
        UserDefaults::standardUserDefaults().setBool(true, CrashReporter::kStoreBuildKey);
        m_delegate->setCurrentViewIndex(MainTabIndexRandom);
        {
            // The inner block ends the life of the window and its controllers before the final
            // wait for the loading queue.
            WebcamsRandomViewController random;
            NavigationController navigation(&random);
            Window window;
            window.setRootViewController(&navigation);
            window.show();
            m_delegate->setRandomViewController(&random);
            QTRY_VERIFY_WITH_TIMEOUT(random.tableView()->numberOfRowsInSection(0) > 0, kTimeout);
            // Rows can be present while a refresh is still running; the request count below is
            // only steady after it has finished.
            QTRY_VERIFY_WITH_TIMEOUT(!random.isRefreshAction(), kTimeout);
            // Taken before the key press, so any new request for the random list would show as a
            // higher number.
            const int requests = server.requestCount(QStringLiteral("wct.webcams.list_random"));
            const int rows = random.tableView()->numberOfRowsInSection(0);

            SettingsViewController settings;
            NavigationController sheet(&settings);
            navigation.presentViewController(&sheet, false);
            QTRY_VERIFY_WITH_TIMEOUT(settings.isAppeared(), kTimeout);
            QVERIFY(!settings.showTest());
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(&window, Qt::Key_F5);
            QVERIFY(settings.showTest());
            // The three sections of the first page plus Debug make four; on a phone neither
            // support nor rate is added.
            QCOMPARE(settings.tableView()->numberOfSections(), kRootSections + 1);
            // The key must stop at the presented settings: no refresh, the same rows and the same
            // number of requests beneath them.
            QVERIFY(!random.isRefreshAction());
            QCOMPARE(random.tableView()->numberOfRowsInSection(0), rows);
            QCOMPARE(server.requestCount(QStringLiteral("wct.webcams.list_random")), requests);

            navigation.dismissViewController(false);
            QTRY_VERIFY_WITH_TIMEOUT(!navigation.presentedViewController(), kTimeout);
            window.setRootViewController(nullptr);
            // The delegate must not keep a pointer to this local controller once the block ends.
            m_delegate->setRandomViewController(nullptr);
        }
        // Loads that are still under way use the server, which is destroyed at the end of the
        // test, so they are given time to finish.
        QTRY_VERIFY_WITH_TIMEOUT(WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty(),
                                 kTimeout);
    }

    // Without the backup nothing changes and "Error" shows at once; Cancel changes nothing; Re-Import
    // empties the lists and their files and imports the backup.
    void reMigrate_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("answer");
        // Without a backup no question is asked, so there is no answer to give.
        QTest::newRow("no backup") << false << QString();
        QTest::newRow("cancel") << true << QStringLiteral("Cancel");
        QTest::newRow("re-import") << true << QStringLiteral("Re-Import");
    }

    void reMigrate()
    {
        QFETCH(bool, backup);
        QFETCH(QString, answer);
        // Two bookmarks, one with a login and one without; their number reappears as the count
        // after the import.
        if (backup) {
            QVERIFY(LegacyBookmarksFile::write(Database::backupDatabasePath(),
                                               {legacyRow(1, QStringLiteral("anna"), QStringLiteral("secret")), legacyRow(2, {}, {})}));
        }
        LocationsList *model = LocationsList::sharedLocationsList();
        // One search entry and one collection, so a removal can be told from an untouched model.
        addSearchEntry(QStringLiteral("Bern"));
        QVERIFY(model->createNewCustomCollectionWithTitle(QStringLiteral("Alps")) >= 0);
        const QString history = ModelFiles::pathInDocuments(ModelFiles::kSearchHistoryFileName);
        const QString collections = ModelFiles::pathInDocuments(ModelFiles::kCollectionsFileName);
        // Waits for pending saves, because both files must exist before their later absence can
        // mean anything.
        QVERIFY(model->waitForSaves());
        QVERIFY(QFile::exists(history) && QFile::exists(collections));

        SettingsViewController settings;
        Window window;
        NavigationController navigation(&settings);
        window.setRootViewController(&navigation);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(settings.isAppeared(), kTimeout);
        // sectionTest() counts from 1 and IndexPath from 0, hence the subtraction. The section is
        // there because no store build was set.
        tapCell(settings.tableView(), IndexPath(SettingsViewController::DebugRowReMigrate, settings.sectionTest() - 1));

        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
        AlertView *alert = AlertView::visibleAlertViews().constFirst();
        // A missing backup leads straight to the error, while an existing one leads to a question
        // with two buttons.
        if (!backup) {
            QCOMPARE(alert->title(), QStringLiteral("Error"));
            QCOMPARE(alert->message(), QStringLiteral("The pre 4.0 database is sadly not available any more to migrate the data again."));
        } else {
            QCOMPARE(alert->title(), QStringLiteral("Re-Import"));
            QCOMPARE(alert->message(), QStringLiteral("The current bookmarks, collections and search history are removed and "
                                                      "the pre 4.0 database is re-imported."));
            QCOMPARE(alert->numberOfButtons(), 2);
            QVERIFY(clickAlertButton(answer));
        }
        const bool reImported = answer == QStringLiteral("Re-Import");
        if (reImported) {
            // The question is followed by a report with the same title, so the message is what
            // tells the two apart.
            QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
            AlertView *done = AlertView::visibleAlertViews().constFirst();
            QCOMPARE(done->title(), QStringLiteral("Re-Import"));
            QCOMPARE(done->message(), QStringLiteral("The current data is removed, the database deleted, and the pre 4.0 "
                                                     "database is re-imported."));
            QCOMPARE(done->buttonTitleAtIndex(0), QStringLiteral("OK"));
        } else {
            // After Cancel the alert has to disappear. Without a backup the condition holds at
            // once, and the error alert is left for cleanup() to remove.
            QTRY_VERIFY_WITH_TIMEOUT(AlertView::visibleAlertViews().isEmpty() || !backup, kTimeout);
        }
        // Only a re-import removes the files; after Cancel or an error they and the entries in
        // memory must be as before.
        QCOMPARE(QFile::exists(history), !reImported);
        QCOMPARE(QFile::exists(collections), !reImported);
        QCOMPARE(model->searchHistory().size(), reImported ? 0 : 1);
        QCOMPARE(model->bookmarksCustomCollections().size(), reImported ? 0 : 1);
        // The two rows of the backup are now bookmarks; in the other cases nothing was imported.
        QCOMPARE(model->getCount(0), reImported ? 2 : 0);
        window.setRootViewController(nullptr);
    }

    // The second row shows that a mail is started even when there is nothing to attach.
    void sendDatabase_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("database, bookmarks and backup") << true;
        QTest::newRow("no files") << false;
    }

    // The mail goes to support with the files in their order; the databases go as copies without the
    // logins, and the files themselves stay as they were.
    void sendDatabase()
    {
        QFETCH(bool, files);
        RecordingLauncher launcher;
        QByteArray legacy;
        QByteArray backup;
        // Plain bytes are enough here, as the file is only carried along and compared, not loaded.
        QByteArray bookmarks("bookmarks of the list");
        if (files) {
            // The database gets both rows and the backup only the first, so the copies can be told
            // apart by their sizes, 2 and 1.
            const QList<LegacyBookmarksFile::Row> rows{legacyRow(1, QStringLiteral("anna"), QStringLiteral("secret")),
                                                       legacyRow(2, QStringLiteral("ben"), QStringLiteral("hunter2"))};
            QVERIFY(LegacyBookmarksFile::write(Database::legacyDatabasePath(), rows));
            QVERIFY(LegacyBookmarksFile::write(Database::backupDatabasePath(), rows.mid(0, 1)));
            QVERIFY(writeFile(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName), bookmarks));
            // Both files are read before the mail is made, as the measure for the check that
            // sending left them alone.
            legacy = contentsOf(Database::legacyDatabasePath());
            backup = contentsOf(Database::backupDatabasePath());
        }

        SettingsViewController settings;
        Window window;
        NavigationController navigation(&settings);
        window.setRootViewController(&navigation);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(settings.isAppeared(), kTimeout);
        tapCell(settings.tableView(), IndexPath(SettingsViewController::DebugRowSendDatabase, settings.sectionTest() - 1));
        // The mail program is started some time after the tap, so the recorded start is waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
        const QStringList arguments = launcher.starts().constFirst().arguments;
        QCOMPARE(launcher.starts().constFirst().program, RecordingLauncher::pathOf(QStringLiteral("xdg-email")));
        QVERIFY(arguments.contains(kSupport));
        QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("--subject")) + 1),
                 QStringLiteral("Dederu+ database for troubleshooting"));
        // Collects the argument after each "--attach", keeping the order. The bound index + 1
        // keeps an option at the very end from reading past the list.
        QStringList attached;
        for (qsizetype index = 0; index + 1 < arguments.size(); ++index) {
            if (arguments.at(index) == QStringLiteral("--attach"))
                attached.append(arguments.at(index + 1));
        }
        if (!files) {
            QVERIFY(attached.isEmpty());
            // Detaches here as well, since this branch leaves the test before the detaching at its
            // end.
            window.setRootViewController(nullptr);
            return;
        }
        QCOMPARE(attached.size(), 3);
        // The order in which the files must be attached, under the names the receiver sees.
        const QStringList names{QStringLiteral("database.sqlite"), QStringLiteral("bookmarks.plist"),
                                QStringLiteral("backup_database.sqlite")};
        for (int index = 0; index < names.size(); ++index)
            QCOMPARE(QFileInfo(attached.at(index)).fileName(), names.at(index));
        // The bookmarks file is expected byte for byte, unlike the databases around it.
        QCOMPARE(contentsOf(attached.at(1)), bookmarks);
        for (const QString &copy : {attached.at(0), attached.at(2)}) {
            // The rows themselves must survive in the copy; only their login columns are emptied.
            QCOMPARE(LegacyBookmarksFile::column(copy, QStringLiteral("user")).size(), copy == attached.at(0) ? 2 : 1);
            for (const QString &column : {QStringLiteral("user"), QStringLiteral("password")}) {
                for (const QVariant &value : LegacyBookmarksFile::column(copy, column))
                    QVERIFY2(value.toString().isEmpty(), qPrintable(copy + QLatin1Char(' ') + column));
            }
            // Looks through the raw bytes as well: SQLite can leave old values in unused parts of
            // a file, where a query on the columns would not find them.
            const QByteArray bytes = contentsOf(copy);
            QVERIFY(!bytes.contains("secret") && !bytes.contains("hunter2"));
        }
        // The work was done on copies, so the originals equal the bytes read before sending.
        QCOMPARE(contentsOf(Database::legacyDatabasePath()), legacy);
        QCOMPARE(contentsOf(Database::backupDatabasePath()), backup);
        // The original still holds its login, so the empty columns above come from the copying and
        // not from test data without any.
        QCOMPARE(LegacyBookmarksFile::column(Database::legacyDatabasePath(), QStringLiteral("password")).value(0).toString(),
                 QStringLiteral("secret"));
        window.setRootViewController(nullptr);
    }

    // A database that cannot be copied without its logins (here a link to a file elsewhere) stays out
    // of the mail, and the person is told.
    void sendDatabaseLeavesOutWhatCannotBeCleaned()
    {
        RecordingLauncher launcher;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("outside.sqlite"));
        QVERIFY(LegacyBookmarksFile::write(outside, {legacyRow(1, QStringLiteral("anna"), QStringLiteral("secret"))}));
        // Creates a symbolic link in the place of the database, pointing to the file in the other
        // folder.
        QVERIFY(QFile::link(outside, Database::legacyDatabasePath()));
        // An ordinary file that can be copied, to show that one refused file does not hold back
        // the others.
        QVERIFY(LegacyBookmarksFile::write(Database::backupDatabasePath(), {legacyRow(2, {}, {})}));

        SettingsViewController settings;
        Window window;
        NavigationController navigation(&settings);
        window.setRootViewController(&navigation);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(settings.isAppeared(), kTimeout);
        tapCell(settings.tableView(), IndexPath(SettingsViewController::DebugRowSendDatabase, settings.sectionTest() - 1));
        QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
        const QStringList arguments = launcher.starts().constFirst().arguments;
        QStringList attached;
        // Keeps only the file names, because the folder of the copies does not matter here.
        for (qsizetype index = 0; index + 1 < arguments.size(); ++index) {
            if (arguments.at(index) == QStringLiteral("--attach"))
                attached.append(QFileInfo(arguments.at(index + 1)).fileName());
        }
        // The mail is still started, but the linked database is absent from it.
        QCOMPARE(attached, QStringList{QStringLiteral("backup_database.sqlite")});
        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
        const AlertView *alert = AlertView::visibleAlertViews().constFirst();
        QCOMPARE(alert->title(), QStringLiteral("Send Database"));
        // The message names the file as it is called on disk, not by the name an attached copy
        // would have.
        QCOMPARE(alert->message(),
                 QStringLiteral("roriduzoro.sqlite could not be copied without its logins and is not attached."));
        // Worded as every other alert's button.
        QCOMPARE(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), QStringLiteral("OK"));
        window.setRootViewController(nullptr);
    }

    // Without a mail program nothing happens; a mail nothing could carry shows an alert.
    void sendDatabaseWithoutMail_data()
    {
        QTest::addColumn<bool>("mailProgram");
        QTest::newRow("no mail program") << false;
        QTest::newRow("the mail program fails") << true;
    }

    void sendDatabaseWithoutMail()
    {
        QFETCH(bool, mailProgram);
        // An empty set means that no mail program can be found; otherwise xdg-email is available
        // but fails with the exit code set below.
        RecordingLauncher launcher(mailProgram ? QSet<QString>{QStringLiteral("xdg-email")} : QSet<QString>{});
        launcher.setExitCode(3);
        // Gives the mail something to attach, so an empty folder is not the reason for the
        // outcome.
        QVERIFY(LegacyBookmarksFile::write(Database::legacyDatabasePath(), {legacyRow(1, {}, {})}));
        SettingsViewController settings;
        Window window;
        NavigationController navigation(&settings);
        window.setRootViewController(&navigation);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(settings.isAppeared(), kTimeout);
        // Called directly instead of through its row, as the way to the row is covered by the
        // other tests.
        settings.sendDatabase();
        if (mailProgram) {
            QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
            QCOMPARE(AlertView::visibleAlertViews().constFirst()->title(), Bundle::localizedString("PromoteMailFailed"_tk));
            // The failure is reported after one attempt, without a second start.
            QCOMPARE(launcher.starts().size(), 1);
        } else {
            // A refused mail would have shown by then.
            QTest::qWait(200);
            QVERIFY(launcher.starts().isEmpty());
            QVERIFY(AlertView::visibleAlertViews().isEmpty());
        }
        // The window outlives the navigation controller declared after it, so it has to let go of
        // it first.
        window.setRootViewController(nullptr);
    }

private:
    // The phone's menu in its navigation controller, with plain list screens and the settings and
    // support stacks as the main interface makes them.
    struct Phone {
        // Declared before the navigation controller that takes its address as root.
        RearViewController menu;
        NavigationController navigation{&menu};
        // Both stacks start empty here; opening them from the menu is what puts a screen into
        // them.
        NavigationController settings;
        NavigationController support;
        // One plain screen for each main list, indexed by the MainTabIndex values.
        ViewController lists[5];
        Window window;

        // Registers the parts with the shared delegate before the window is shown, since the menu
        // and the tests reach the stacks through it. Returns false without a delegate or if the
        // window is not exposed in time, so callers verify it.
        bool show()
        {
            LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
            if (!delegate)
                return false;
            delegate->setBookmarksController(&lists[MainTabIndexBookmarks]);
            delegate->setSearchViewController(&lists[MainTabIndexSearch]);
            delegate->setNearbyViewController(&lists[MainTabIndexNearby]);
            delegate->setRandomViewController(&lists[MainTabIndexRandom]);
            delegate->setFeaturedViewController(&lists[MainTabIndexFeatured]);
            delegate->setRearViewController(&menu);
            delegate->setRevealNavigationController(&navigation);
            delegate->setSettingsNavigationController(&settings);
            delegate->setSupportNavigationController(&support);
            window.resize(320, 480);
            window.setRootViewController(&navigation);
            window.show();
            return QTest::qWaitForWindowExposed(&window);
        }
        // The body runs before the members are destroyed, so the window no longer refers to the
        // navigation controller when that goes.
        ~Phone() { window.setRootViewController(nullptr); }
    };

    // Three bookmarks and a collection; the settings opened from the menu's gear and the bookmark
    // reset switched on there by a click.
    void openWithBookmarkResetOn(Phone &phone, SettingsViewController *&settings)
    {
        LocationsList *model = LocationsList::sharedLocationsList();
        for (int i = 1; i <= 3; ++i) {
            auto webcam = WebcamElement::initNewWebcamTravel();
            // Gives the webcams distinct ids, 1234500001 to 1234500003, so they count as three
            // bookmarks.
            webcam->setWebcamtravelid(QString::number(1234500000 + i));
            QVERIFY(model->addLocation(webcam));
        }
        model->createNewCustomCollectionWithTitle(QStringLiteral("Coast"));
        // Item 2 of the toolbar is the gear; the phone must have been shown before.
        QTest::mouseClick(phone.menu.toolbar()->items().at(2)->barWidget(), Qt::LeftButton);
        NavigationController *navigation = m_delegate->settingsNavigationController();
        settings = qobject_cast<SettingsViewController *>(navigation->viewControllers().value(0));
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(settings->isAppeared(), kTimeout);
        auto *reset = qobject_cast<Switch *>(settings->tableView()->cellForRowAtIndexPath(IndexPath(0, 1))->accessoryView());
        QVERIFY(reset);
        // Makes sure that the first row of the second section is the bookmark reset and not a
        // neighbouring switch.
        QCOMPARE(reset->objectName(), ApplicationDelegate::kAutoSettingsResetDBFileKey);
        QTest::mouseClick(reset, Qt::LeftButton);
        // The click is stored at once, but nothing is deleted yet; that waits for the closing of
        // the screen.
        QVERIFY(UserDefaults::standardUserDefaults().boolForKey(ApplicationDelegate::kAutoSettingsResetDBFileKey));
    }

    // Replaced for each test by init() and released by cleanup() after the delegate.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    // Observes the settings screen between the two rounds of the menu test without owning it.
    QPointer<SettingsViewController> m_firstScreen;
};

QTEST_MAIN(tst_SettingsViewController)
#include "tst_SettingsViewController.moc"
