/*
 * Drives the manual webcam editor, in its adding and its editing form, through real widgets in a
 * shown window, with loopback HTTP servers in the place of cameras and geocoders. For each data
 * row init builds the window, the controllers, a camera server and a clock that stands still, and
 * cleanup takes them down again in a fixed order. The helpers open an editor, type into its rows,
 * press Done and wait for the editor to close or an alert to show. Tests that care about what was
 * kept empty the shared LocationsList and load it again, so that they see what reached the files
 * and the keychain and not what is still in memory. Waits for work on other threads poll with a
 * time limit, while delays bound to the program's clock pass when a test advances it.
 */
#include <memory>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include "CamLists/WebcamCell.h"
#include "CamLists/WebcamCellView.h"
#include "CamLists/WebcamsBookmarksViewController.h"
#include "CamLists/WebcamsTableView.h"
#include "DataModel/WebcamsDataSource.h"
#include "ImageBrowsing/ImageScrollView.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "UI/ImageView.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Details/AddManualViewController.h"
#include "Details/EditManualTextFieldCell.h"
#include "Details/EditManualViewController.h"
#include "Details/MapInternalCoordinatesAlert.h"
#include "Details/MapInternalNearbyViewController.h"
#include "Details/EditManualViewControllerDelegate.h"
#include "Details/WebcamAddressCheck.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/Paths.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/SFToolbar.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
#include "Location/Geocoder.h"
#include "Net/LoopbackHttpServer.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "Networking/ImageCacheFiles.h"
#include "Networking/ImageQueueController.h"
#include "App/ProgramScreens.h"
#include "Security/Keychain.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/ElidingLabel.h"
#include "UI/Keyboard.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Switch.h"
#include "UI/TextField.h"
#include "UI/Window.h"
#include "support/LoopbackCamera.h"
#include "support/RecordingLogSink.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"
#include "support/TestShard.h"

// A list of Placemark is a column of the placeText table, and QTest can only carry types the
// meta-type system knows. The macro has to stand outside any namespace and before the first use as
// a column.
Q_DECLARE_METATYPE(Placemark)

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Webcam = std::shared_ptr<WebcamElement>;
// The time, in seconds, at which init stops the clock. Tests then move on from here with
// Clock::advance.
constexpr double kNow = 1'800'000'000;
// User name and password are two separate keychain items under the same account, told apart by
// these two service names. Code that checks or deletes a login has to handle both.
const QString kUserService = QString::fromLatin1(WebcamElement::kKeychainUserService);
const QString kPasswordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);

// A data source filled by hand, which lets a test give the viewer exactly the webcams it wants
// without a list screen behind them. It appends straight to the inherited list, in the order of
// the calls.
class MadeList final : public WebcamsDataSource {
public:
    explicit MadeList(int listType) { setDataStorage(listType); }
    void add(const Webcam &webcam) { m_webcamsDictionary.append(webcam); }
};

// Compares the middle pixel only, with some room per channel because JPEG does not keep colours
// exactly: a channel expected at 100 passes from 89 to 111. A null image counts as no match, so
// this can be polled while a picture is still loading.
bool isStillColour(const QImage &image)
{
    if (image.isNull())
        return false;
    const QColor shown = image.pixelColor(image.width() / 2, image.height() / 2);
    const QColor expected = LoopbackCamera::stillColour();
    return qAbs(shown.red() - expected.red()) < 12 && qAbs(shown.green() - expected.green()) < 12
           && qAbs(shown.blue() - expected.blue()) < 12;
}

// Records what the editor reports. As each call appends to finished, comparing it with a list of
// one value checks the result and also that it was reported just once.
class RecordingDelegate final : public QObject, public EditManualViewControllerDelegate {
public:
    void editManualViewController(EditManualViewController *, bool success) override { finished << success; }
    void addManualCamDone() override { ++added; }
    QList<bool> finished;
    int added = 0;
};

// The keys of the rows, section by section ("switch" and "position" for the rows without a field).
QStringList rowKeys(EditManualViewController &editor)
{
    // One entry per section, its keys joined by commas: a plain new webcam gives "title",
    // "url,updateInterval,liveurl", "switch" and "position". A single comparison thus covers the
    // number of sections, the rows and their order.
    QStringList sections;
    TableView *table = editor.tableView();
    for (int section = 0; section < table->numberOfSections(); ++section) {
        QStringList keys;
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            const IndexPath indexPath(row, section);
            // textCellAt gives null for rows without a text field, and those are then named by
            // their section alone. A fieldless row added to any section but the authentication one
            // would therefore show up here as "position".
            if (EditManualTextFieldCell *cell = editor.textCellAt(indexPath))
                keys << cell->key();
            else if (section == EditManualViewController::SectionAuthentication)
                keys << QStringLiteral("switch");
            else
                keys << QStringLiteral("position");
        }
        sections << keys.join(QLatin1Char(','));
    }
    return sections;
}

// The row's field, being edited.
TextField *edit(EditManualViewController &editor, const IndexPath &indexPath)
{
    // Null when the row has no text cell or its field refuses the focus. Callers check the result
    // before they type, so a row that is missing ends the test there.
    EditManualTextFieldCell *cell = editor.textCellAt(indexPath);
    if (!cell || !cell->textField()->becomeFirstResponder())
        return nullptr;
    return cell->textField();
}

// Replaces the field's text as a person does: select all, delete, type.
void retype(TextField *field, const QString &text)
{
    // Goes through key events, not setText, so that the field's own handling of typing runs. With
    // an empty text nothing follows the Backspace and the field stays empty, which the "interval
    // empty" row needs.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Tells which row is being edited by its key, or gives an empty string when none is.
QString keyOfFirstResponder(EditManualViewController &editor)
{
    TextField *field = editor.currentFirstResponder();
    // Relies on the cell being the grandparent of its text field. Were another widget put between
    // the two, the cast would give null and each comparison with a key would fail.
    auto *cell = field ? qobject_cast<EditManualTextFieldCell *>(field->parentWidget()->parentWidget()) : nullptr;
    return cell ? cell->key() : QString();
}

// The line under the title row that says why Done is disabled, as shown; null when none shows.
QLabel *shownDoneHint(EditManualViewController &editor)
{
    // Looks by object name through all the labels beneath the table, and hidden ones are passed
    // over. A visible label with an empty text is returned as well, which
    // theDoneHintFollowsTheTyping counts on.
    for (QLabel *label : editor.tableView()->findChildren<QLabel *>(QStringLiteral("DoneHint"))) {
        if (label->isVisible())
            return label;
    }
    return nullptr;
}

// A person's click at a point of the window: it lands on whatever shows there, topmost first.
void clickWindowAt(QWidget *window, const QPoint &point)
{
    // childAt finds the deepest visible widget at the point, so a bar lying over a row would take
    // the click, just as under a finger. The QVERIFY leaves only this helper; the caller goes on
    // and has to check the effect of the click.
    QWidget *target = window->childAt(point);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, point));
}

// The last of the visible alerts, or null when there is none, so that it can serve as a wait
// condition as it stands.
AlertView *shownAlert()
{
    const QList<AlertView *> alerts = AlertView::visibleAlertViews();
    return alerts.isEmpty() ? nullptr : alerts.last();
}

// Run by cleanup. An alert left over from a failed test would otherwise still be up in the next
// one, where saveAndWait would take it for the answer to its own save.
void closeAlerts()
{
    for (AlertView *alert : AlertView::visibleAlertViews())
        alert->dismissWithClickedButtonIndex(0, false);
}

} // namespace

// Qt Test calls a slot named with _data to fill the table for the slot of the same name, then runs
// init, the test and cleanup once for each row. State kept in the members therefore does not carry
// over from one row to the next.
class tst_EditManualViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all the tests. Several of them compare shown texts with
    // Bundle::localizedString or with whole English sentences, so the texts have to be in place
    // first.
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void rowsFollowKindAndSwitches_data();
    void rowsFollowKindAndSwitches();
    void fieldsStoreWhatTheRulesMakeOfTheText_data();
    void fieldsStoreWhatTheRulesMakeOfTheText();
    void doneNeedsTitleAndAddress_data();
    void doneNeedsTitleAndAddress();
    void theDoneHintFollowsTheTyping();
    void theRowBelowTheFieldStaysClearOfTheKeyboardBar_data();
    void theRowBelowTheFieldStaysClearOfTheKeyboardBar();
    void previousAndNextWalkTheFields_data();
    void previousAndNextWalkTheFields();
    void tabWalksTheFieldsInTheirOrder();
    void addingChecksAndStores_data();
    void addingChecksAndStores();
    void editingKeepsTheRecordAndItsKeychainItems_data();
    void editingKeepsTheRecordAndItsKeychainItems();
    void aLoginTypedIntoAnAddressStaysInItsFields_data();
    void aLoginTypedIntoAnAddressStaysInItsFields();
    void anAddressHandedOverWithALoginShowsItInItsFields();
    void cancelAfterAFailedCheckStoresNothing();
    void backKeysCancelTheEditor_data();
    void backKeysCancelTheEditor();
    void aRefusingKeyringKeepsTheEditorAndSavesNothing_data();
    void aRefusingKeyringKeepsTheEditorAndSavesNothing();
    void anAddedWebcamIsAnnouncedLater();
    void thePickedPositionIsStoredLatitudeFirst();
    void aPickedPositionIsNamedByTheGeocoder_data();
    void aPickedPositionIsNamedByTheGeocoder();
    void aPlaceNamedAfterDoneGoesToTheKeptCamera_data();
    void aPlaceNamedAfterDoneGoesToTheKeptCamera();
    void thePickerStartsAtTheBestKnownPosition_data();
    void thePickerStartsAtTheBestKnownPosition();
    void placeTextTakesTheLastCountryAndTown_data();
    void placeTextTakesTheLastCountryAndTown();
    void theProgramOpensTheEditors();
    void aProtectedCameraShowsInTheListAndTheViewer();
    void rendersToPng();

private:
    AddManualViewController *showAdd(const QString &address = {});
    EditManualViewController *showEdit(const Webcam &webcam);
    void present(EditManualViewController *editor);
    bool saveAndWait(EditManualViewController *editor);
    // Taps the position row and waits for the picker.
    MapInternalNearbyViewController *openPicker(EditManualViewController *editor);
    // Types the position into the picker's coordinates alert and taps Choose.
    void choose(EditManualViewController *editor, MapInternalNearbyViewController *picker, const QString &latitude,
                const QString &longitude);
    Webcam storedWebcam(const QString &url, const QString &user, const QString &password);
    // The full address of a path on this test's own server. Works only between init and cleanup,
    // as m_server is null outside them.
    QString still(const QString &path) const { return m_server->url(path).toString(); }

    // Made first and dropped last, since the other objects read and write files below its root.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    // The controller the editors are presented on. Whether it still has a presented controller is
    // how the tests tell an open editor from a closed one.
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    // The stack an editor is put on when it is presented. Emptying it is what lets the editor be
    // deleted, as anAddedWebcamIsAnnouncedLater shows.
    std::unique_ptr<NavigationController> m_general;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<LoopbackHttpServer> m_server;
    // Accounts whose user and password items cleanup deletes. A test enters each address or
    // account here that a login may have been written under, if possible before the save, so that
    // a failure halfway leaves nothing behind.
    QStringList m_keychainAccounts;
};

void tst_EditManualViewController::init()
{
    // Stands before anything is made, because cleanup takes a null m_window as the sign that this
    // round has nothing to take down.
    if (!TestShard::takesNext())
        QSKIP("another part of this test runs it");
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(QDir().mkpath(ImageCacheFiles::folder()));
    // From here on time stands still until a test advances it. Delays measured by this clock, such
    // as the late news of an added webcam, can then be checked from both sides without real
    // waiting.
    Clock::setFixedSeconds(kNow);
    // With durations at zero, screens come and go without the tests sitting through animations.
    // The setting is global, so cleanup has to switch it back.
    Animator::setDurationsZero(true);
    m_server = std::make_unique<LoopbackHttpServer>();
    LoopbackCamera::serveStills(*m_server, 4000);
    // On its own thread the server can answer while the main thread sits in a blocking wait, such
    // as waitForPendingWork or waitForSaves.
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    m_delegate = std::make_unique<LocationsAppDelegate>();
    // Starts each round with the bookmarks of this round's own folder. The tests expect none at
    // first: they count exactly one after an add, and none after a cancel.
    LocationsList::sharedLocationsList()->loadBookmarks();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_general = std::make_unique<NavigationController>();
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    // The delegate gets plain pointers to the window and to both navigation controllers, while the
    // members keep the ownership. That is why cleanup drops the delegate before any of the three.
    m_delegate->setWindow(m_window.get());
    m_delegate->setRevealNavigationController(m_navigation.get());
    m_delegate->setGeneralNavigationController(m_general.get());
    ProgramScreens::install();
    m_window->show();
    // Clicks and key presses are sent to real widgets, so the window has to be on the screen
    // before a test begins.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Takes things down from the outside in: alerts, the presented editor, the controllers on the
// stack, pending work, and only then the objects themselves.
void tst_EditManualViewController::cleanup()
{
    // A function another part of the test runs made nothing here.
    if (!m_window)
        return;
    closeAlerts();
    if (m_root->presentedViewController()) {
        // Covers tests that ended early with their editor still open. After a test that ran to its
        // end there is usually nothing presented any more.
        m_root->dismissViewController(false);
        QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    }
    m_general->setViewControllers({}, false);
    WebcamScreens::setMaker({});
    m_window->hide();
    // Picture work still under way could use the server and the cache folder, so it has to end
    // before either of them goes.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    // as_const keeps the loop from detaching the list. Both services are cleared for each account,
    // as a login is made of two items.
    for (const QString &account : std::as_const(m_keychainAccounts)) {
        Keychain::deletePassword(kUserService, account);
        Keychain::deletePassword(kPasswordService, account);
    }
    m_keychainAccounts.clear();
    // First of all, because it still points at the window and the two navigation controllers
    // released in the next lines.
    m_delegate.reset();
    m_general.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    // The list is shared by the whole process and would outlive this round. Without the reset, the
    // webcams of one row would turn up in the counts of the next.
    LocationsList::sharedLocationsList()->resetForTesting();
    m_server.reset();
    Animator::setDurationsZero(false);
    Clock::useSystemTime();
    // rendersToPng turns the device into a tablet, and the keyboard test expects the phone's
    // window size.
    Device::currentDevice().reset();
    m_paths.reset();
}

// A failed QVERIFY leaves only this function, not the test that called it. showAdd and showEdit
// therefore look at isAppeared afterwards and turn a failure into null.
void tst_EditManualViewController::present(EditManualViewController *editor)
{
    QVERIFY(WebcamScreens::presentInGeneralNavigation(m_root.get(), editor, false));
    QTRY_VERIFY_WITH_TIMEOUT(editor->isAppeared(), kTimeout);
}

// Opens the add screen, filled in with the address if one is given. initLocation comes before the
// presentation, so that the form already has its webcam when its rows are first made. Null means
// that it did not appear, which callers check.
AddManualViewController *tst_EditManualViewController::showAdd(const QString &address)
{
    auto *editor = new AddManualViewController;
    editor->initLocation(address);
    present(editor);
    return editor->isAppeared() ? editor : nullptr;
}

// Opens the editor for an existing webcam. What a test changes through locationElement is a copy;
// the webcam passed in stays as it is until Done has succeeded.
EditManualViewController *tst_EditManualViewController::showEdit(const Webcam &webcam)
{
    auto *editor = new EditManualViewController;
    editor->initLocation(webcam);
    present(editor);
    return editor->isAppeared() ? editor : nullptr;
}

// True when the save closed the editor, false when an alert came up or the time ran out. The limit
// adds up three request timeouts, one image timeout and ten seconds of slack. Any alert already
// showing would end the wait at once, so the caller must have closed earlier ones.
bool tst_EditManualViewController::saveAndWait(EditManualViewController *editor)
{
    QPointer<EditManualViewController> guard(editor);
    // Triggers the button's action directly and not by a click, so the button need not be scrolled
    // to or uncovered.
    editor->doneButton()->trigger();
    // Closed on success, an alert on failure.
    const int patience = 3 * WebcamAddressCheck::kRequestTimeoutMs + WebcamAddressCheck::kDefaultImageTimeoutMs + 10000;
    if (!QTest::qWaitFor([&] { return !m_root->presentedViewController() || shownAlert(); }, patience))
        qWarning("The save neither closed the editor nor showed an alert");
    return !m_root->presentedViewController();
}

// Puts a finished webcam into the bookmarks and returns the very object the list holds, which lets
// tests compare identity as well as values. The title "Garden" is what later checks look for when
// they want to see that nothing was changed.
Webcam tst_EditManualViewController::storedWebcam(const QString &url, const QString &user, const QString &password)
{
    Webcam webcam = WebcamElement::initNewManual();
    webcam->setTitle(QStringLiteral("Garden"));
    webcam->setUrl(url);
    webcam->setUpdateInterval(60);
    webcam->setUser(user);
    webcam->setPassword(password);
    LocationsList &model = *LocationsList::sharedLocationsList();
    model.addManualLocation(webcam);
    // The lambda after this, called on the spot, is there because QVERIFY returns without a value
    // on failure, which a function returning a Webcam cannot do.
    model.saveBookmarks();
    // The logins reach the keychain once the file is written.
    [&] { QVERIFY(model.waitForSaves()); }();
    // The address is listed next to the account, so that an item kept under either name is
    // cleared.
    m_keychainAccounts << url << webcam->keychainAccount();
    return webcam;
}

// ---- Rows

void tst_EditManualViewController::rowsFollowKindAndSwitches_data()
{
    QTest::addColumn<QString>("screen"); // add, edit, directory
    // The segment of the kind control: 0 is a plain camera, 1 an Axis camera.
    QTest::addColumn<int>("kind");
    // Whether the switch is tapped, not the state it ends in. For a webcam stored with credentials
    // the switch is already on, so true leads to the rows without user and password.
    QTest::addColumn<bool>("switchAuthentication");
    QTest::addColumn<QStringList>("rows");

    // The two kinds differ only in the address section: the plain one has a picture and a live
    // address, while the Axis one has a single base address from which both are made.
    const QString address = QStringLiteral("url,updateInterval,liveurl");
    const QString axis = QStringLiteral("axis,updateInterval");
    const QString credentials = QStringLiteral("switch,user,password");
    // One string per section, in the form rowKeys returns. The directory webcam is the only case
    // with a single section, and the test tells it apart by that.
    QTest::newRow("new, plain") << "add" << 0 << false << QStringList{"title", address, "switch", "position"};
    QTest::newRow("new, Axis") << "add" << 1 << false << QStringList{"title", axis, "switch", "position"};
    QTest::newRow("new, plain, logging in") << "add" << 0 << true << QStringList{"title", address, credentials, "position"};
    QTest::newRow("new, Axis, logging in") << "add" << 1 << true << QStringList{"title", axis, credentials, "position"};
    // A stored webcam with credentials shows them at once; the switch hides them again.
    QTest::newRow("stored with credentials") << "edit" << 0 << false << QStringList{"title", address, credentials, "position"};
    QTest::newRow("stored, logging off") << "edit" << 0 << true << QStringList{"title", address, "switch", "position"};
    QTest::newRow("directory webcam") << "directory" << 0 << false << QStringList{"title"};
}

void tst_EditManualViewController::rowsFollowKindAndSwitches()
{
    QFETCH(QString, screen);
    QFETCH(int, kind);
    QFETCH(bool, switchAuthentication);
    QFETCH(QStringList, rows);

    EditManualViewController *editor = nullptr;
    if (screen == QLatin1String("add")) {
        editor = showAdd();
    } else if (screen == QLatin1String("edit")) {
        editor = showEdit(storedWebcam(still(QStringLiteral("/protected.jpg")), LoopbackCamera::kUser,
                                       LoopbackCamera::kPassword));
    } else {
        Webcam directory = WebcamElement::initNewWebcamTravel(QStringLiteral("1234567890"));
        directory->setTitle(QStringLiteral("Harbour"));
        editor = showEdit(directory);
    }
    QVERIFY(editor);
    if (kind != 0) {
        // Setting the index in code is not a tap, so the handler is called by hand to make the
        // rows follow the new kind.
        editor->segmentedControl()->setSelectedSegmentIndex(kind);
        editor->handleSegmentControlChange();
    }
    if (switchAuthentication) {
        Switch *toggle = editor->authenticationSwitch();
        QVERIFY(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // Polled, because the rows may change only after the click has been handled. Three rows
        // are the switch, user and password; a single one is the switch alone.
        QTRY_COMPARE_WITH_TIMEOUT(editor->tableView()->numberOfRowsInSection(EditManualViewController::SectionAuthentication),
                     editor->authenticationEnabled() ? 3 : 1, kTimeout);
    }
    // Told again what it already shows, the form stays as it is.
    if (rows.size() > 2)
        editor->activateAuthentication(editor->authenticationEnabled());
    // The switch keeps showing the rows' state when its row is made again.
    editor->tableView()->reloadData();
    QCOMPARE(rowKeys(*editor), rows);
    if (rows.size() > 2) {
        // Fetched again, since the reload makes the row anew and the switch found before the
        // reload need not be the one shown now.
        Switch *toggle = editor->authenticationSwitch();
        QVERIFY(toggle);
        QCOMPARE(toggle->isOn(), editor->authenticationEnabled());
        QCOMPARE(editor->webcamType(), kind);
    }
}

// ---- Field rules

void tst_EditManualViewController::fieldsStoreWhatTheRulesMakeOfTheText_data()
{
    QTest::addColumn<bool>("axisKind");
    // Given section first here, while IndexPath takes the row first; the test swaps them when it
    // builds the path.
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("liveurl");
    QTest::addColumn<qint64>("interval");

    const QString none;
    // An empty address field already shows a scheme, so an address pasted behind it begins with
    // two. The first is dropped and the second counts, which is why the next row ends up with
    // https.
    QTest::newRow("scheme typed twice") << false << 1 << 0 << "http://http://cam/img.jpg" << "http://cam/img.jpg"
                                        << "http://cam/img.jpg" << none << qint64(360);
    QTest::newRow("https after http") << false << 1 << 0 << "http://https://cam/img.jpg" << "https://cam/img.jpg"
                                      << "https://cam/img.jpg" << none << qint64(360);
    // The scheme is recognised whatever its capitals, but the one that stays keeps the letters as
    // they were typed.
    QTest::newRow("scheme twice in capitals") << false << 1 << 0 << "HTTP://Http://cam/img.jpg" << "Http://cam/img.jpg"
                                              << "Http://cam/img.jpg" << none << qint64(360);
    // A scheme with nothing behind it counts as no address: the field shows empty and nothing is
    // stored.
    QTest::newRow("only the scheme") << false << 1 << 0 << "http://" << none << none << none << qint64(360);
    QTest::newRow("live address") << false << 1 << 2 << "http://http://cam/video.mjpg" << "http://cam/video.mjpg"
                                  << none << "http://cam/video.mjpg" << qint64(360);
    // The unit belongs to the display only. 45 is shown as "45 sec" after the editing, while the
    // stored value is the bare number 45.
    QTest::newRow("interval") << false << 1 << 1 << "45" << "45 sec" << none << none << qint64(45);
    // Zero and an empty field are not accepted as intervals; in both cases the webcam has 360
    // seconds afterwards, the value the test sets at its start.
    QTest::newRow("interval zero") << false << 1 << 1 << "0" << "360 sec" << none << none << qint64(360);
    QTest::newRow("interval empty") << false << 1 << 1 << "" << "360 sec" << none << none << qint64(360);
    // For an Axis camera everything from the axis-cgi part on is cut off and the base is shown.
    // The picture and the live address are then both built from that base, so one field fills two
    // values.
    QTest::newRow("Axis image address") << true << 1 << 0 << "http://cam/axis-cgi/jpg/image.cgi" << "http://cam"
                                        << "http://cam/axis-cgi/jpg/image.cgi" << "http://cam/axis-cgi/mjpg/video.cgi"
                                        << qint64(360);
    QTest::newRow("Axis base with slash") << true << 1 << 0 << "http://cam/" << "http://cam"
                                          << "http://cam/axis-cgi/jpg/image.cgi"
                                          << "http://cam/axis-cgi/mjpg/video.cgi" << qint64(360);
    // The axis-cgi part is found in capitals too. The port, 8080, stays with the base, and the
    // built addresses have the path in small letters again.
    QTest::newRow("Axis address in capitals") << true << 1 << 0 << "http://cam:8080/AXIS-CGI/mjpg/video.cgi"
                                              << "http://cam:8080" << "http://cam:8080/axis-cgi/jpg/image.cgi"
                                              << "http://cam:8080/axis-cgi/mjpg/video.cgi" << qint64(360);
}

void tst_EditManualViewController::fieldsStoreWhatTheRulesMakeOfTheText()
{
    QFETCH(bool, axisKind);
    QFETCH(int, section);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, shownAfter);
    QFETCH(QString, url);
    QFETCH(QString, liveurl);
    QFETCH(qint64, interval);

    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    // A known interval to begin with, so that each row can tell an unchanged interval from one the
    // typing has altered.
    editor->locationElement()->setUpdateInterval(360);
    if (axisKind) {
        editor->segmentedControl()->setSelectedSegmentIndex(1);
        editor->handleSegmentControlChange();
    }
    // The row comes first and the section second, the other way round than in the table's columns.
    const IndexPath indexPath(row, section);
    TextField *field = edit(*editor, indexPath);
    QVERIFY(field);
    // An empty address field starts with the scheme; the interval shows its bare number.
    if (row != 1)
        QCOMPARE(field->text(), QStringLiteral("http://"));
    else
        QCOMPARE(field->text(), QStringLiteral("360"));
    retype(field, typed);
    // Leaving the field is what applies the rules: the cleaned text goes to the webcam copy and
    // back into the field. Until then the field holds just what was typed.
    QVERIFY(field->resignFirstResponder());

    QCOMPARE(editor->textCellAt(indexPath)->textField()->text(), shownAfter);
    const Webcam copy = editor->locationElement();
    QCOMPARE(copy->url(), url);
    QCOMPARE(copy->liveurl(), liveurl);
    // The interval is optional. An unset one becomes -1 here, which no row expects, and so fails
    // with a readable value.
    QCOMPARE(copy->updateInterval().value_or(-1), interval);
}

void tst_EditManualViewController::doneNeedsTitleAndAddress_data()
{
    // A directory webcam has no address row, so for it the title alone decides and the address
    // column stays empty.
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hint"); // the line under the title row; empty: none

    // Written out in full and not looked up, so that a wrong or missing text is noticed and not
    // compared with itself.
    const QString both = QStringLiteral("Done saves the webcam once it has a title and an image address.");
    const QString title = QStringLiteral("Done saves the webcam once it has a title.");
    const QString address = QStringLiteral("Done saves the webcam once it has an image address.");
    QTest::newRow("nothing") << false << "" << "" << false << both;
    QTest::newRow("title only") << false << "Garden" << "" << false << address;
    QTest::newRow("address only") << false << "" << "http://cam/img.jpg" << false << title;
    QTest::newRow("both") << false << "Garden" << "http://cam/img.jpg" << true << "";
    QTest::newRow("directory webcam, title") << true << "Harbour" << "" << true << "";
    QTest::newRow("directory webcam, no title") << true << "" << "" << false << title;
}

void tst_EditManualViewController::doneNeedsTitleAndAddress()
{
    QFETCH(bool, directory);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(bool, enabled);
    QFETCH(QString, hint);

    EditManualViewController *editor = nullptr;
    if (directory) {
        Webcam webcam = WebcamElement::initNewWebcamTravel(QStringLiteral("1234567890"));
        // Starts with a title on purpose: the row without one checks that clearing an existing
        // title disables Done again.
        webcam->setTitle(QStringLiteral("Harbour"));
        editor = showEdit(webcam);
    } else {
        editor = showAdd();
    }
    QVERIFY(editor);
    TextField *titleField = edit(*editor, IndexPath(0, 0));
    QVERIFY(titleField);
    retype(titleField, title);
    if (!directory) {
        TextField *urlField = edit(*editor, IndexPath(0, 1));
        QVERIFY(urlField);
        retype(urlField, url);
        // Ends the editing so that the address reaches the webcam. The title field gets no such
        // step in the directory rows, where Done has to follow the typing itself.
        QVERIFY(urlField->resignFirstResponder());
    }
    QCOMPARE(editor->doneButton()->isEnabled(), enabled);
    // Why Done is grey shows under the title row, and goes once Done is enabled.
    editor->tableView()->scrollToRowAtIndexPath(IndexPath(0, 0), TableView::ScrollPositionTop, false);
    QLabel *shown = shownDoneHint(*editor);
    // No label and a label without text both come out as an empty string, so either is fine once
    // Done is enabled.
    QCOMPARE(shown ? shown->text() : QString(), hint);
    if (!hint.isEmpty()) {
        // The label's place in window coordinates. The whole of it has to lie inside the window,
        // as a hint that is half scrolled away explains nothing.
        const QRect inWindow(shown->mapTo(m_window.get(), QPoint(0, 0)), shown->size());
        QVERIFY(m_window->rect().contains(inWindow));
        // Lays the sentence out again with word wrap in the label's own width and compares the
        // heights, which shows a line cut off at the bottom. The 1000 is merely a box tall enough
        // not to limit the result.
        QVERIFY(shown->fontMetrics().boundingRect(QRect(0, 0, shown->contentsRect().width(), 1000),
                                                 Qt::TextWordWrap, hint).height() <= shown->contentsRect().height());
    }
}

// The hint follows the typing at once, while the title field is still being edited.
void tst_EditManualViewController::theDoneHintFollowsTheTyping()
{
    AddManualViewController *editor = showAdd(still(QStringLiteral("/still.jpg")));
    QVERIFY(editor);
    // The address is there from the start, so only the title is missing and the hint names just
    // that.
    QLabel *hint = shownDoneHint(*editor);
    QVERIFY(hint);
    QCOMPARE(hint->text(), QStringLiteral("Done saves the webcam once it has a title."));
    TextField *titleField = editor->textCellAt(IndexPath(0, 0))->textField();
    // A real click, not edit(), so that the focus arrives the way it does for a person.
    QTest::mouseClick(titleField, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(editor->currentFirstResponder(), titleField, kTimeout);
    // A single letter is enough for a title, and the next line expects Done to be enabled with no
    // wait in between.
    QTest::keyClick(titleField, Qt::Key_P);
    QVERIFY(editor->doneButton()->isEnabled());
    // Looked up again after each key, since the typing may change the row the label sits in. The
    // label has to stay visible with an empty text here; were it hidden, the look-up would give
    // null.
    QVERIFY((hint = shownDoneHint(*editor)));
    QCOMPARE(hint->text(), QString());
    QTest::keyClick(titleField, Qt::Key_Backspace);
    QVERIFY(!editor->doneButton()->isEnabled());
    QVERIFY((hint = shownDoneHint(*editor)));
    QCOMPARE(hint->text(), QStringLiteral("Done saves the webcam once it has a title."));
    // Updating the hint must not end the editing, or a person would lose the focus after the first
    // letter.
    QCOMPARE(editor->currentFirstResponder(), titleField);
}

void tst_EditManualViewController::backKeysCancelTheEditor_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("typing");
    // Four rows, each key once with the form untouched and once in the middle of typing.
    for (const bool typing : {false, true}) {
        QTest::addRow("Esc%s", typing ? ", typing a title" : "") << QKeySequence(Qt::Key_Escape) << typing;
        QTest::addRow("Alt+Left%s", typing ? ", typing a title" : "") << QKeySequence(Qt::ALT | Qt::Key_Left) << typing;
    }
}

// Esc and Alt+Left close the editor as its Cancel does, also while a field is being typed in;
// nothing is kept.
void tst_EditManualViewController::backKeysCancelTheEditor()
{
    QFETCH(QKeySequence, keys);
    QFETCH(bool, typing);
    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    // The key goes to the window when nothing is being typed, and to the widget with the focus
    // otherwise. In that second case the text field sees it first, and might keep Alt+Left for
    // moving its cursor.
    QWidget *target = m_window.get();
    if (typing) {
        TextField *titleField = edit(*editor, IndexPath(0, 0));
        QVERIFY(titleField);
        QTest::keyClicks(titleField, QStringLiteral("Pier"));
        target = QApplication::focusWidget();
        QVERIFY(target);
    }
    QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    // Checks the bookmarks as well as the closing, since a save would close the editor too.
    QVERIFY(LocationsList::sharedLocationsList()->bookmarkLocations().isEmpty());
}

void tst_EditManualViewController::previousAndNextWalkTheFields_data()
{
    QTest::addColumn<bool>("axisKind");
    QTest::addColumn<bool>("authentication");
    QTest::addColumn<QString>("from");
    // An empty name in this or the next column means that the button is to be disabled, as at the
    // first and the last field.
    QTest::addColumn<QString>("previous"); // empty: disabled
    QTest::addColumn<QString>("next");

    QTest::newRow("title") << false << false << "title" << "" << "url";
    QTest::newRow("title, Axis") << true << false << "title" << "" << "axis";
    QTest::newRow("url") << false << false << "url" << "title" << "updateInterval";
    QTest::newRow("axis") << true << false << "axis" << "title" << "updateInterval";
    QTest::newRow("interval") << false << false << "updateInterval" << "url" << "liveurl";
    // Without the live address and with logging in off, the interval is the last field of an Axis
    // camera; the next row shows it leading on to the user once logging in is on.
    QTest::newRow("interval, Axis") << true << false << "updateInterval" << "axis" << "";
    QTest::newRow("interval, Axis, logging in") << true << true << "updateInterval" << "axis" << "user";
    QTest::newRow("live") << false << false << "liveurl" << "updateInterval" << "";
    QTest::newRow("live, logging in") << false << true << "liveurl" << "updateInterval" << "user";
    // The walk passes over rows without a field. From the user, row 1 of its section, Previous
    // skips the switch above it and goes to the last field of the address section.
    QTest::newRow("user") << false << true << "user" << "liveurl" << "password";
    QTest::newRow("user, Axis") << true << true << "user" << "updateInterval" << "password";
    QTest::newRow("password") << false << true << "password" << "user" << "";
}

void tst_EditManualViewController::previousAndNextWalkTheFields()
{
    QFETCH(bool, axisKind);
    QFETCH(bool, authentication);
    QFETCH(QString, from);
    QFETCH(QString, previous);
    QFETCH(QString, next);

    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    if (axisKind) {
        editor->segmentedControl()->setSelectedSegmentIndex(1);
        editor->handleSegmentControlChange();
    }
    if (authentication)
        editor->activateAuthentication(true);
    // Where each key stands, row first. "url" and "axis" share one place because only one of them
    // exists for a given kind.
    const QHash<QString, IndexPath> places{
        {QStringLiteral("title"), IndexPath(0, 0)},          {QStringLiteral("url"), IndexPath(0, 1)},
        {QStringLiteral("axis"), IndexPath(0, 1)},           {QStringLiteral("updateInterval"), IndexPath(1, 1)},
        {QStringLiteral("liveurl"), IndexPath(2, 1)},        {QStringLiteral("user"), IndexPath(1, 2)},
        {QStringLiteral("password"), IndexPath(2, 2)},
    };
    // Previous first, then Next, each beginning at the same field again, so that the first move
    // does not shift the start of the second.
    for (const bool forward : {false, true}) {
        QVERIFY(edit(*editor, places.value(from)));
        // Makes sure the table above still points at the right row; otherwise a changed layout
        // would look like a fault of the buttons.
        QCOMPARE(keyOfFirstResponder(*editor), from);
        const QString expected = forward ? next : previous;
        BarButtonItem *button = forward ? editor->btnNext() : editor->btnPrev();
        // The state is checked before the press, and a disabled button is not pressed at all.
        QCOMPARE(button->isEnabled(), !expected.isEmpty());
        if (expected.isEmpty())
            continue;
        button->trigger();
        QCOMPARE(keyOfFirstResponder(*editor), expected);
        // Scrolling right after the move leaves the keyboard up.
        QVERIFY(editor->blockScrollResignAction());
        // The clock stands still, so the block would last for good unless moved on. It holds right
        // after the step, and 0.6 seconds later it is over.
        Clock::advance(0.6);
        QVERIFY(!editor->blockScrollResignAction());
    }
}

// Tab and Shift+Tab go from field to field in the order the rows stand, as Next and Previous do,
// whatever order the table made its cells in; the fields are read by their labels' words.
void tst_EditManualViewController::tabWalksTheFieldsInTheirOrder()
{
    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    QVERIFY(edit(*editor, IndexPath(0, 0)));
    QCOMPARE(keyOfFirstResponder(*editor), QStringLiteral("title"));
    // Asks for the focus widget at each press, because each Tab moves it. A fixed target would
    // send the second key to the field just left.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    for (const QString &next : {QStringLiteral("url"), QStringLiteral("updateInterval"), QStringLiteral("liveurl")}) {
        press(Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(keyOfFirstResponder(*editor), next, kTimeout);
    }
    // Qt reports Shift+Tab as its own key, Backtab, together with the Shift modifier, so a plain
    // Tab with Shift would not be the same event.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(keyOfFirstResponder(*editor), QStringLiteral("updateInterval"), kTimeout);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(keyOfFirstResponder(*editor), QStringLiteral("url"), kTimeout);
}

void tst_EditManualViewController::theRowBelowTheFieldStaysClearOfTheKeyboardBar_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<IndexPath>("field");
    QTest::addColumn<IndexPath>("below");
    QTest::newRow("user, then password") << "user" << IndexPath(1, 2) << IndexPath(2, 2);
    // The row below may lie in the next section. After the live address, row 2 of section 1, comes
    // the switch, row 0 of section 2.
    QTest::newRow("live address, then the switch") << "liveurl" << IndexPath(2, 1) << IndexPath(0, 2);
    QTest::newRow("password, then the position") << "password" << IndexPath(2, 2) << IndexPath(0, 3);
}

// On the phone a tap into a field brings the Previous/Next bar up at the window's bottom; the row
// below the field shows above it, so that the next tap, on that row, reaches it.
void tst_EditManualViewController::theRowBelowTheFieldStaysClearOfTheKeyboardBar()
{
    QFETCH(QString, from);
    QFETCH(IndexPath, field);
    QFETCH(IndexPath, below);
    // The test only means something on a window this small, where the bar really takes room from
    // the rows.
    QCOMPARE(m_window->size(), QSize(320, 480));
    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    Switch *toggle = editor->authenticationSwitch();
    QVERIFY(toggle);
    // Logging in is switched on for all the cases, since user and password have no rows without
    // it.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(editor->authenticationEnabled(), kTimeout);
    TableView *table = editor->tableView();
    // Going to the top first gives each case the same starting point before the field is brought
    // into view.
    table->scrollToRowAtIndexPath(IndexPath(0, 0), TableView::ScrollPositionTop, false);
    table->scrollToRowAtIndexPath(field, TableView::ScrollPositionNone, false);
    auto *cell = qobject_cast<EditManualTextFieldCell *>(table->cellForRowAtIndexPath(field));
    QVERIFY(cell);
    // The tap, not a call, has to bring up the bar, as the scrolling under test follows from it.
    QTest::mouseClick(cell->textField(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(keyOfFirstResponder(*editor), from, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(editor->keyboardToolbar()->isVisible(), kTimeout);
    const QRect bar(editor->keyboardToolbar()->mapTo(m_window.get(), QPoint(0, 0)), editor->keyboardToolbar()->size());
    // QRect::bottom is the last line inside the rectangle. In a window 480 high, a bar that
    // reaches the edge ends at 479.
    QCOMPARE(bar.bottom(), m_window->height() - 1);

    // Once the scrolling settled, the row below lies wholly above the bar; a tap on it reaches it.
    TableViewCell *next = nullptr;
    // The cell is looked up anew at each try, as scrolling may replace it. The condition compares
    // the row's lower edge with the bar's upper one, both in window coordinates.
    QTRY_VERIFY_WITH_TIMEOUT((next = table->cellForRowAtIndexPath(below)) && next->isVisible()
                                 && next->mapTo(m_window.get(), QPoint(0, next->height())).y() <= bar.top(),
                             kTimeout);
    const QRect nextInWindow(next->mapTo(m_window.get(), QPoint(0, 0)), next->size());
    QVERIFY(!nextInWindow.intersects(bar));
    const QRect fieldInWindow(cell->mapTo(m_window.get(), QPoint(0, 0)), cell->size());
    // Making room for the row below must not push the edited field itself out over the top of the
    // table.
    QVERIFY(fieldInWindow.top() >= table->mapTo(m_window.get(), QPoint(0, 0)).y());
    if (auto *nextField = qobject_cast<EditManualTextFieldCell *>(next)) {
        // Clicks by window position, so that whatever covers the row would get the click and the
        // focus would not move.
        clickWindowAt(m_window.get(), nextField->textField()->mapTo(m_window.get(), nextField->textField()->rect().center()));
        QTRY_COMPARE_WITH_TIMEOUT(editor->currentFirstResponder(), nextField->textField(), kTimeout);
    } else {
        // Rows without a field are not clicked, since the switch would toggle and the position row
        // would open the picker. It is enough that the widget found in the middle belongs to the
        // row.
        QCOMPARE(m_window->childAt(nextInWindow.center()) == next || next->isAncestorOf(m_window->childAt(nextInWindow.center())), true);
    }
}

// ---- Saving

void tst_EditManualViewController::addingChecksAndStores_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("liveurl");
    QTest::addColumn<bool>("authentication");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("stored");
    // -1 leaves the count unchecked, as for the cameras with a login. 0 means that the address was
    // turned down before anything was sent.
    QTest::addColumn<int>("requests"); // to the camera server, the picture download included

    const QString none;
    const QString right = LoopbackCamera::kPassword;
    QTest::newRow("plain camera") << "/still.jpg" << none << false << none << true << 2;
    QTest::newRow("camera with a password") << "/protected.jpg" << none << true << right << true << -1;
    // Credentials typed but switched off are not sent and not kept.
    QTest::newRow("password switched off") << "/protected.jpg" << none << false << right << false << 3;
    QTest::newRow("wrong password") << "/protected.jpg" << none << true << "guess" << false << -1;
    QTest::newRow("web page") << "/page.html" << none << false << none << false << 2;
    QTest::newRow("missing picture") << "/missing.jpg" << none << false << none << false << 3;
    // The empty path stands for an address made of the scheme alone, which the test puts in its
    // place.
    QTest::newRow("address too short") << "" << none << false << none << false << 0;
    // A live address that cannot be right stops the save before the good picture address is even
    // asked for, hence no request.
    QTest::newRow("live address too short") << "/still.jpg" << "http:/" << false << none << false << 0;
}

void tst_EditManualViewController::addingChecksAndStores()
{
    QFETCH(QString, path);
    QFETCH(QString, liveurl);
    QFETCH(bool, authentication);
    QFETCH(QString, password);
    QFETCH(bool, stored);
    QFETCH(int, requests);
    // Only the rows that hold a password depend on a secret store, so the others run on machines
    // without one as well.
    if (!password.isEmpty() && !TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");

    const QString url = path.isEmpty() ? QStringLiteral("http://") : still(path);
    // Entered before the save, so that cleanup finds the account whatever happens next.
    m_keychainAccounts << url;
    AddManualViewController *editor = showAdd(url);
    QVERIFY(editor);
    RecordingDelegate listener;
    editor->setDelegate(&listener);
    // Values are set on the editor's copy and not typed, since the rules of the fields have their
    // own test.
    const Webcam copy = editor->locationElement();
    copy->setTitle(QStringLiteral("My own camera"));
    copy->setLiveurl(liveurl);
    copy->setUser(LoopbackCamera::kUser);
    copy->setPassword(password);
    if (authentication)
        editor->activateAuthentication(true);
    // The setters above go past the text fields, so nobody has told the button about the new title
    // yet.
    editor->enableDoneButton();
    // With the bare scheme as its address the form may keep Done disabled. That row triggers the
    // action all the same and expects the alert.
    QVERIFY(editor->doneButton()->isEnabled() || path.isEmpty());
    // Cleared right before the save, so that the number of requests belongs to the check alone.
    m_server->clearRecords();

    QCOMPARE(saveAndWait(editor), stored);
    const QList<Webcam> bookmarks = LocationsList::sharedLocationsList()->bookmarkLocations();
    if (requests >= 0)
        QCOMPARE(m_server->requestCount(), requests);
    if (!stored) {
        AlertView *alert = shownAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), Bundle::localizedString("InvalidWebcamURLTitle"_tk));
        QCOMPARE(alert->message(), Bundle::localizedString("InvalidWebcamURLDescription"_tk));
        // The add screen has a single button, spelled as every alert of the program spells it.
        QCOMPARE(alert->numberOfButtons(), 1);
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
        QVERIFY(bookmarks.isEmpty());
        // A failed check on the add screen must not leave behind a mark that lets the next Done
        // skip the check.
        QVERIFY(!editor->acceptWarnings());
        QVERIFY(editor->isActive());
        QCOMPARE(copy->title(), QStringLiteral("My own camera"));
        return;
    }
    QCOMPARE(bookmarks.size(), 1);
    const Webcam added = bookmarks.first();
    // The list holds an object of its own, not the copy the editor goes on working with.
    QVERIFY(added != copy);
    QCOMPARE(added->url(), url);
    QCOMPARE(added->title(), QStringLiteral("My own camera"));
    // The user name was set in all the rows, but is kept only if logging in was on.
    QCOMPARE(added->user(), authentication ? LoopbackCamera::kUser : QString());
    // The keychain holds the camera's credentials, and a new start reads them back.
    m_keychainAccounts << added->keychainAccount();
    // The login is written to the keychain after the file, so reading it before this wait could
    // come too early.
    QVERIFY(LocationsList::sharedLocationsList()->waitForSaves());
    QCOMPARE(Keychain::readPassword(kPasswordService, added->keychainAccount()).value_or(QString()),
             authentication ? password : QString());
    // Stands for a new start of the program: the list in memory is emptied and then filled from
    // the files.
    LocationsList::sharedLocationsList()->resetForTesting();
    LocationsList::sharedLocationsList()->loadBookmarks();
    const QList<Webcam> restarted = LocationsList::sharedLocationsList()->bookmarkLocations();
    QCOMPARE(restarted.size(), 1);
    QCOMPARE(restarted.first()->url(), url);
    // Loading the bookmarks does not fetch the logins. Until this call the password has not been
    // read from the keychain.
    restarted.first()->readLogin();
    QCOMPARE(restarted.first()->password(), authentication ? password : QString());
    // The picture the check loaded is the one the lists show.
    QVERIFY(ImageQueueController::sharedImageQueueController()->waitForPendingWork());
    QVERIFY(ImageCacheFiles::state(added->getCacheFilename(0)).isUsable());
    // Adding does not report through the same call as editing; the news of it comes later, as
    // anAddedWebcamIsAnnouncedLater checks.
    QVERIFY(listener.finished.isEmpty());
}

void tst_EditManualViewController::editingKeepsTheRecordAndItsKeychainItems_data()
{
    QTest::addColumn<bool>("switchOff");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<QString>("newTitle");

    // The address is the one already stored, so this row changes the title and nothing else.
    QTest::newRow("title changed") << false << "/protected.jpg" << "Front door";
    // Moves to a picture without a login at the same time, as the guarded one would fail the check
    // once logging in is off.
    QTest::newRow("logging switched off") << true << "/still.jpg" << "Garden";
    QTest::newRow("address changed") << false << "/moved.jpg" << "Garden";
}

void tst_EditManualViewController::editingKeepsTheRecordAndItsKeychainItems()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    QFETCH(bool, switchOff);
    QFETCH(QString, newPath);
    QFETCH(QString, newTitle);

    const QString oldUrl = still(QStringLiteral("/protected.jpg"));
    const QString newUrl = still(newPath);
    m_keychainAccounts << newUrl;
    // A second picture behind the same login. The "address changed" row can only pass its check if
    // the stored credentials go along to the new address.
    LoopbackHttpServer::Route moved;
    moved.body = LoopbackCamera::jpeg(Qt::green, QSize(80, 60));
    moved.headers = {{"Content-Type", "image/jpeg"}};
    moved.authUser = LoopbackCamera::kUser;
    moved.authPassword = LoopbackCamera::kPassword;
    m_server->setRoute(QStringLiteral("/moved.jpg"), moved);
    const Webcam stored = storedWebcam(oldUrl, LoopbackCamera::kUser, LoopbackCamera::kPassword);
    const QString account = stored->keychainAccount();
    // The starting point for the checks at the end: without the login in the keychain now, its
    // absence later would say nothing.
    QCOMPARE(Keychain::readPassword(kUserService, account).value_or(QString()), LoopbackCamera::kUser);

    RecordingDelegate listener;
    EditManualViewController *editor = showEdit(stored);
    QVERIFY(editor);
    editor->setDelegate(&listener);
    QVERIFY(editor->authenticationEnabled());
    // The editor has to work on a copy, or else a cancelled change would already be in the list.
    QVERIFY(editor->locationElement() != stored);
    TextField *title = edit(*editor, IndexPath(0, 0));
    QVERIFY(title);
    retype(title, newTitle);
    TextField *address = edit(*editor, IndexPath(0, 1));
    QVERIFY(address);
    retype(address, newUrl);
    QVERIFY(address->resignFirstResponder());
    // The switch starts out on because the webcam has a login, so a single click turns it off.
    if (switchOff)
        QTest::mouseClick(editor->authenticationSwitch(), Qt::LeftButton);
    // Nothing reaches the stored webcam before Done.
    QCOMPARE(stored->title(), QStringLiteral("Garden"));
    QVERIFY(saveAndWait(editor));

    // The same object everywhere, now with the new values.
    const QList<Webcam> bookmarks = LocationsList::sharedLocationsList()->bookmarkLocations();
    QCOMPARE(bookmarks.size(), 1);
    // Compares the shared pointers, not the contents: the webcam other screens may hold has to be
    // the one that changed.
    QCOMPARE(bookmarks.first(), stored);
    QCOMPARE(stored->title(), newTitle);
    QCOMPARE(stored->url(), newUrl);
    QCOMPARE(stored->user(), switchOff ? QString() : LoopbackCamera::kUser);
    // Exactly one report, and a successful one.
    QCOMPARE(listener.finished, QList<bool>{true});

    // The camera's own items, only while logging in is on; none under an address.
    QVERIFY(LocationsList::sharedLocationsList()->waitForSaves());
    // Items are kept under the webcam's own account name. Neither the old nor the new address may
    // serve as one, or a change of address would leave a login behind.
    for (const QString &url : {oldUrl, newUrl}) {
        QVERIFY(!Keychain::readPassword(kUserService, url).has_value());
        QVERIFY(!Keychain::readPassword(kPasswordService, url).has_value());
    }
    // Switching logging in off has to delete the items, not merely leave them unused.
    QCOMPARE(Keychain::readPassword(kPasswordService, account).has_value(), !switchOff);
    QCOMPARE(Keychain::readPassword(kUserService, account).has_value(), !switchOff);

    // After a restart.
    LocationsList::sharedLocationsList()->resetForTesting();
    LocationsList::sharedLocationsList()->loadBookmarks();
    const QList<Webcam> restarted = LocationsList::sharedLocationsList()->bookmarkLocations();
    QCOMPARE(restarted.size(), 1);
    QCOMPARE(restarted.first()->title(), newTitle);
    QCOMPARE(restarted.first()->url(), newUrl);
    // Fetches the login from the keychain. After logging in was switched off there is nothing to
    // fetch, and both values stay empty.
    restarted.first()->readLogin();
    QCOMPARE(restarted.first()->user(), switchOff ? QString() : LoopbackCamera::kUser);
    QCOMPARE(restarted.first()->password(), switchOff ? QString() : LoopbackCamera::kPassword);
}

void tst_EditManualViewController::aLoginTypedIntoAnAddressStaysInItsFields_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("password");
    // Six rows from three fields and two screens, followed by two with awkward passwords.
    for (const bool stored : {false, true}) {
        for (const char *field : {"url", "liveurl", "axis"})
            QTest::addRow("%s, %s", stored ? "edit" : "add", field) << stored << QString::fromLatin1(field) << "Secret";
    }
    // Passwords that begin with what ends a host.
    QTest::newRow("add, url, slash first") << false << "url" << "/Secret#7";
    // After the colon, digits and a slash look just like a port and the start of a path, so a
    // simple reading of the address would end the host too early.
    QTest::newRow("edit, liveurl, digits and slash") << true << "liveurl" << "1234/Secret";
}

// A user name and password typed into any address of either kind of camera move to the login fields,
// switch Log in on, and end in the keychain: in no file, no log line and no other field, before and
// after a restart; the camera's login works.
void tst_EditManualViewController::aLoginTypedIntoAnAddressStaysInItsFields()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    QFETCH(bool, stored);
    QFETCH(QString, field);
    QFETCH(QString, password);
    const QString user = QStringLiteral("viewer");
    LoopbackHttpServer::Route guarded;
    guarded.body = LoopbackCamera::jpeg(Qt::green, QSize(80, 60));
    guarded.headers = {{"Content-Type", "image/jpeg"}};
    guarded.authUser = user;
    guarded.authPassword = password;
    // Both pictures are guarded, so whichever kind of address is typed, the save passes only if
    // the login has reached its own fields and is used.
    m_server->setRoute(QStringLiteral("/cam.jpg"), guarded);
    m_server->setRoute(QStringLiteral("/axis-cgi/jpg/image.cgi"), guarded);
    // Host and port together, as the port belongs to the server started for this round.
    const QString host = m_server->url(QStringLiteral("/")).authority();
    // The password goes in as a person types it, without any encoding, so slashes and hash signs
    // stay as they are.
    const QString login = QStringLiteral("http://%1:%2@%3").arg(user, password, host);
    const QString typed = field == QLatin1String("url")       ? login + QStringLiteral("/cam.jpg")
                          : field == QLatin1String("liveurl") ? login + QStringLiteral("/live.mjpg")
                                                              : login;
    auto log = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(log);
    // The levels belong to the whole program, so their old values are remembered here and put back
    // at the end.
    QHash<LogLevel *, int> levels;
    for (LogLevel *level : LogLevel::all()) {
        levels.insert(level, level->value());
        // All these kinds of lines are switched on, so that a password in a normally silent
        // message is caught too.
        level->set(LogFlag::Error | LogFlag::Warning | LogFlag::Info | LogFlag::Verbose | LogFlag::Event);
    }
    // A guard and not plain code at the end, because each failed QVERIFY returns early. It uses
    // log and levels by reference, and both were declared before it, so they still exist when it
    // runs.
    const auto restoreLog = qScopeGuard([&] {
        Logger::shared().flush();
        Logger::shared().removeSink(log);
        for (auto level = levels.cbegin(); level != levels.cend(); ++level)
            level.key()->set(level.value());
    });

    EditManualViewController *editor = nullptr;
    if (stored) {
        // The stored webcam points at the guarded picture but has no login yet, so the login typed
        // in the test is the only one there is.
        const Webcam webcam = storedWebcam(still(QStringLiteral("/cam.jpg")), QString(), QString());
        m_keychainAccounts << webcam->keychainAccount();
        editor = showEdit(webcam);
    } else {
        editor = showAdd();
    }
    QVERIFY(editor);
    // Logging in starts out off, so that finding it on later can only come from the typed address.
    QVERIFY(!editor->authenticationEnabled());
    if (!stored) {
        TextField *title = edit(*editor, IndexPath(0, EditManualViewController::SectionTitle));
        QVERIFY(title);
        retype(title, QStringLiteral("Front door"));
    }
    if (field == QLatin1String("axis")) {
        SFSegmentedControl *kind = editor->segmentedControl();
        // Three quarters across lies in the right half of the control: at a width of 200 the click
        // falls at 150, on the segment with index 1.
        QTest::mouseClick(kind, Qt::LeftButton, {}, QPoint(kind->width() * 3 / 4, kind->height() / 2));
        QCOMPARE(editor->webcamType(), 1);
    } else if (field == QLatin1String("liveurl") && !stored) {
        // A new camera needs a picture address before Done will save it, and this one carries no
        // login, so only the live address brings one in.
        TextField *address = edit(*editor, IndexPath(0, EditManualViewController::SectionAddress));
        QVERIFY(address);
        retype(address, still(QStringLiteral("/cam.jpg")));
    }
    // The live address is the third row. The plain and the Axis address both stand in the first,
    // depending on the kind.
    const IndexPath typedRow(field == QLatin1String("liveurl") ? 2 : 0, EditManualViewController::SectionAddress);
    TextField *address = edit(*editor, typedRow);
    QVERIFY(address);
    retype(address, typed);
    // Return has to end the editing, as it is leaving the field that moves the login out of the
    // address.
    QTest::keyClick(address, Qt::Key_Return);
    QVERIFY(!editor->currentFirstResponder());

    // Log in is on, and the login shows in its own fields only.
    QVERIFY(editor->authenticationEnabled());
    QVERIFY(editor->authenticationSwitch()->isOn());
    QCOMPARE(rowKeys(*editor).at(EditManualViewController::SectionAuthentication),
             QStringLiteral("switch,user,password"));
    // Takes editor by reference, so the same two lambdas also read the second editor, which is
    // assigned to that variable after the restart.
    const auto fieldText = [&editor](int row, int section) {
        EditManualTextFieldCell *cell = editor->textCellAt(IndexPath(row, section));
        return cell ? cell->textField()->text() : QString();
    };
    QCOMPARE(fieldText(1, EditManualViewController::SectionAuthentication), user);
    QCOMPARE(fieldText(2, EditManualViewController::SectionAuthentication), password);
    const auto noLoginInAddressFields = [&] {
        for (int row = 0; row < editor->tableView()->numberOfRowsInSection(EditManualViewController::SectionAddress); ++row) {
            const QString text = fieldText(row, EditManualViewController::SectionAddress);
            // The title is checked for the password only, the address rows for the user name as
            // well.
            if (text.contains(password) || text.contains(user))
                return false;
        }
        return !fieldText(0, EditManualViewController::SectionTitle).contains(password);
    };
    QVERIFY(noLoginInAddressFields());
    QVERIFY(saveAndWait(editor));

    // A new start reads the files and the keychain.
    LocationsList &model = *LocationsList::sharedLocationsList();
    // What follows knows only what the files and the keychain hold, as after a new start.
    model.resetForTesting();
    model.loadBookmarks();
    QCOMPARE(model.bookmarkLocations().size(), 1);
    const Webcam restarted = model.bookmarkLocations().first();
    m_keychainAccounts << restarted->keychainAccount();
    restarted->readLogin();
    QCOMPARE(restarted->user(), user);
    QCOMPARE(restarted->password(), password);
    QVERIFY(!restarted->url().contains(password));
    QVERIFY(!restarted->liveurl().contains(password));
    // Goes through every file below the test's root, hidden ones and subfolders included, and not
    // just the bookmarks file.
    for (QDirIterator files(m_paths->root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); files.hasNext();) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The password is looked for as typed and percent-encoded. With a slash or a hash sign in
        // it the two differ: a slash would stand in an address as %2F and be missed by the first
        // search alone.
        QVERIFY2(!content.contains(password.toUtf8()) && !content.contains(QUrl::toPercentEncoding(password)),
                 qPrintable(file.fileName()));
    }

    // The editor shows the login in its fields only, and the camera's login works: Done checks the
    // picture with it.
    editor = showEdit(restarted);
    QVERIFY(editor);
    QVERIFY(editor->authenticationEnabled());
    QVERIFY(noLoginInAddressFields());
    QCOMPARE(fieldText(2, EditManualViewController::SectionAuthentication), password);
    // Leaves only the requests of this second save, so the count further down shows that Done
    // really asked the camera again.
    m_server->clearRecords();
    QVERIFY(saveAndWait(editor));
    QVERIFY(m_server->requestCount() > 0);

    // Messages may still be on their way to the sink; without the flush the loop could end before
    // a late line arrives.
    Logger::shared().flush();
    for (const LogMessage &line : log->messages())
        QVERIFY2(!line.message.contains(password), qPrintable(line.message));
}

// An address that the program's link hands to the add screen.
void tst_EditManualViewController::anAddressHandedOverWithALoginShowsItInItsFields()
{
    // The password begins with a slash, which would end the host if the address were read plainly.
    AddManualViewController *editor = showAdd(QStringLiteral("http://viewer:/Secret@127.0.0.1:9/cam.jpg"));
    QVERIFY(editor);
    QVERIFY(editor->authenticationEnabled());
    // The login is already out of the address when the screen opens, before anyone has touched a
    // field.
    QCOMPARE(editor->locationElement()->url(), QStringLiteral("http://127.0.0.1:9/cam.jpg"));
    QCOMPARE(rowKeys(*editor).at(EditManualViewController::SectionAuthentication),
             QStringLiteral("switch,user,password"));
    QCOMPARE(editor->textCellAt(IndexPath(0, EditManualViewController::SectionAddress))->textField()->text(),
             QStringLiteral("http://127.0.0.1:9/cam.jpg"));
    QCOMPARE(editor->textCellAt(IndexPath(1, EditManualViewController::SectionAuthentication))->textField()->text(),
             QStringLiteral("viewer"));
    QCOMPARE(editor->textCellAt(IndexPath(2, EditManualViewController::SectionAuthentication))->textField()->text(),
             QStringLiteral("/Secret"));
    // The switch itself has to show the state too, not only the rows below it.
    QVERIFY(editor->authenticationSwitch()->isOn());
}

void tst_EditManualViewController::cancelAfterAFailedCheckStoresNothing()
{
    const Webcam stored = storedWebcam(still(QStringLiteral("/still.jpg")), QString(), QString());
    RecordingDelegate listener;
    EditManualViewController *editor = showEdit(stored);
    QVERIFY(editor);
    editor->setDelegate(&listener);
    // Makes the check fail on purpose, on the copy, together with a new title. Neither value may
    // reach the stored webcam.
    editor->locationElement()->setUrl(still(QStringLiteral("/missing.jpg")));
    editor->locationElement()->setTitle(QStringLiteral("Changed"));
    // False means that an alert came up, and the editor is still open behind it.
    QVERIFY(!saveAndWait(editor));
    AlertView *alert = shownAlert();
    QVERIFY(alert);
    // The editor's alert has the localized cancel button.
    QCOMPARE(alert->buttonTitleAtIndex(0), Bundle::localizedString("Ok"_tk));
    alert->dismissWithClickedButtonIndex(0, false);

    // Set to true first, so that the false found after closing must come from dismissAction.
    m_delegate->setAllowRotation(true);
    editor->dismissAction();
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    // A cancel is reported as well, exactly once and as not successful.
    QCOMPARE(listener.finished, QList<bool>{false});
    QVERIFY(!m_delegate->getAllowRotation());
    QCOMPARE(stored->url(), still(QStringLiteral("/still.jpg")));
    QCOMPARE(stored->title(), QStringLiteral("Garden"));
    // The object in memory was checked above; loading again shows that the file was left alone
    // too.
    LocationsList::sharedLocationsList()->resetForTesting();
    LocationsList::sharedLocationsList()->loadBookmarks();
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().first()->title(), QStringLiteral("Garden"));
}

void tst_EditManualViewController::aRefusingKeyringKeepsTheEditorAndSavesNothing_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("add") << false;
    QTest::newRow("edit") << true;
}

// Without a keyring that answers (a session bus that leads nowhere, in a child process of this test),
// a login typed into the editor is refused with the reason; the editor stays with what was typed and
// nothing is kept, the login in no file.
void tst_EditManualViewController::aRefusingKeyringKeepsTheEditorAndSavesNothing()
{
    QFETCH(bool, stored);
    // Set in the child's environment only. It decides which half of the function runs, and it
    // keeps the child from starting a child of its own.
    const char *childMark = "DEDERU_TEST_KEYRING_REFUSES";
    // The parent's half: it runs this same program again for this function and this row, judges
    // the outcome and returns. Everything after the block happens in the child.
    if (!qEnvironmentVariableIsSet(childMark)) {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points into a new and empty folder, where no socket of that name exists, so the child
        // finds no session bus to talk to.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(home.path()));
        environment.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
        // The child runs the one function it is given, whichever part of the test this is.
        environment.remove(QString::fromLatin1(TestShard::kVariable));
        QProcess child;
        child.setProcessEnvironment(environment);
        // Error output is mixed into the normal output, so that a failure in the child can be read
        // in the parent's message.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Function name, colon and row name make Qt Test run that one row only, so both rows get a
        // process of their own.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("aRefusingKeyringKeepsTheEditorAndSavesNothing:%1").arg(QString::fromLatin1(QTest::currentDataTag()))});
        // Three times 30000, thus 90 seconds, since the child has several waits of its own.
        const bool ended = child.waitForFinished(3 * kTimeout);
        // The process has to be ended and waited for before the QProcess goes out of scope.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // An exit code of 0 would also come from a skipped function. The PASS line proves that the
        // checks in the child really ran.
        QVERIFY2(output.contains("PASS   : tst_EditManualViewController::aRefusingKeyringKeepsTheEditorAndSavesNothing"),
                 output.constData());
        return;
    }

    // An empty refusal would mean that a keyring did answer, and then nothing below would test
    // what it is meant to.
    const QString refusal = Keychain::writeRefusal();
    QVERIFY2(!refusal.isEmpty(), "the keyring answered in a session without a bus");
    const QString typedPassword = QStringLiteral("typed-Pa55word");
    Webcam original;
    EditManualViewController *editor = nullptr;
    if (stored) {
        // Stored without a login, because there is no keyring here that could keep one.
        original = storedWebcam(still(QStringLiteral("/protected.jpg")), QString(), QString());
        editor = showEdit(original);
    } else {
        editor = showAdd(still(QStringLiteral("/protected.jpg")));
    }
    QVERIFY(editor);
    RecordingDelegate listener;
    editor->setDelegate(&listener);
    TextField *title = edit(*editor, IndexPath(0, EditManualViewController::SectionTitle));
    QVERIFY(title);
    retype(title, QStringLiteral("Front door"));
    QVERIFY(title->resignFirstResponder());
    QVERIFY(!editor->authenticationEnabled());
    QTest::mouseClick(editor->authenticationSwitch(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(editor->authenticationEnabled(), kTimeout);
    const IndexPath userRow(1, EditManualViewController::SectionAuthentication);
    const IndexPath passwordRow(2, EditManualViewController::SectionAuthentication);
    TextField *user = edit(*editor, userRow);
    QVERIFY(user);
    // Both fields are empty once their rows appear, so the text is simply typed without clearing
    // first.
    QTest::keyClicks(user, QStringLiteral("viewer"));
    TextField *password = edit(*editor, passwordRow);
    QVERIFY(password);
    QTest::keyClicks(password, typedPassword);
    m_server->clearRecords();

    // The password field is still being edited at this point, so Done also has to take up text
    // whose field nobody has left yet.
    QWidget *done = editor->doneButton()->barWidget();
    QVERIFY(done && done->isVisible() && done->isEnabled());
    QTest::mouseClick(done, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shownAlert(), kTimeout);
    AlertView *alert = shownAlert();
    QCOMPARE(alert->title(), Bundle::localizedString("KeyringRefusedTitle"_tk));
    // The alert has to carry the keyring's own reason, not just the general title.
    QVERIFY2(alert->message().contains(refusal), qPrintable(alert->message()));
    QVERIFY2(alert->message().contains(QLatin1String("running and unlocked")), qPrintable(alert->message()));
    QVERIFY(!alert->message().contains(typedPassword));

    // The person reads it and clicks it away: the editor is still there with what was typed.
    QPushButton *ok = nullptr;
    // Found by its text and visibility, since the panel may hold other buttons, and then clicked
    // as a person would do it.
    for (QPushButton *button : alert->panelWidget()->findChildren<QPushButton *>()) {
        if (button->text() == Bundle::localizedString("Ok"_tk) && button->isVisible())
            ok = button;
    }
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!shownAlert(), kTimeout);
    QVERIFY(editor->isAppeared());
    // Still presented, so the person can change something or try again.
    QCOMPARE(m_root->presentedViewController() != nullptr, true);
    QVERIFY(editor->authenticationEnabled());
    QCOMPARE(editor->textCellAt(IndexPath(0, EditManualViewController::SectionTitle))->textField()->text(),
             QStringLiteral("Front door"));
    QCOMPARE(editor->textCellAt(userRow)->textField()->text(), QStringLiteral("viewer"));
    QCOMPARE(editor->textCellAt(passwordRow)->textField()->text(), typedPassword);
    QVERIFY(listener.finished.isEmpty());
    // No check ran as if the camera were to be kept.
    QCOMPARE(m_server->requestCount(), 0);

    // Nothing was kept: no new webcam, the stored one as it was, the password in no file.
    LocationsList &model = *LocationsList::sharedLocationsList();
    // Any write that was started against expectation has to be finished before the files are
    // searched; otherwise it could slip past the search below.
    QVERIFY(model.waitForSaves());
    const QList<Webcam> bookmarks = model.bookmarkLocations();
    QCOMPARE(bookmarks.size(), stored ? 1 : 0);
    if (stored) {
        QCOMPARE(bookmarks.first()->title(), QStringLiteral("Garden"));
        // The title and the user are the two values the test tried to change on the stored webcam.
        QVERIFY(bookmarks.first()->user().isEmpty());
    }
    // Searches all the files below the program's root, hidden ones included, as a password could
    // also end up in a file other than the bookmarks.
    QDirIterator files(Paths::root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(typedPassword.toUtf8()), qPrintable(file.fileName()));
    }
}

void tst_EditManualViewController::anAddedWebcamIsAnnouncedLater()
{
    AddManualViewController *editor = showAdd(still(QStringLiteral("/still.jpg")));
    QVERIFY(editor);
    RecordingDelegate listener;
    editor->setDelegate(&listener);
    editor->locationElement()->setTitle(QStringLiteral("Balcony"));
    editor->enableDoneButton();
    QVERIFY(saveAndWait(editor));
    // The editor has closed, yet the listener has heard nothing: the news is put off, not sent
    // with the save.
    QCOMPARE(listener.added, 0);
    // Still silent after 0.3 seconds; the 0.2 added further down make it 0.5, by when the news has
    // to be there. The delay thus lies above 0.3 and at most at 0.5 seconds.
    Clock::advance(0.3);
    QCOMPARE(listener.added, 0);
    // The editor is gone by then; the news comes all the same.
    QPointer<AddManualViewController> gone(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    // Taking the editor off the stack gets it deleted, which the QPointer shows by turning null.
    // The late call must therefore not depend on the editor being alive.
    m_general->setViewControllers({}, false);
    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), kTimeout);
    Clock::advance(0.2);
    QCOMPARE(listener.added, 1);
    QVERIFY(listener.finished.isEmpty());
}

void tst_EditManualViewController::thePickedPositionIsStoredLatitudeFirst()
{
    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    const Webcam copy = editor->locationElement();
    copy->setCity(QStringLiteral("Somewhere"));
    // The text arrives with the longitude first, while the webcam stores the latitude first, so
    // the two numbers change places.
    editor->setNearbyPosition(QStringLiteral("7.85 47.99"));
    QCOMPARE(copy->geoRSSPoint(), QStringLiteral("47.99 7.85"));
    // No place name without a reverse look-up: the one there stays.
    QCOMPARE(copy->city(), QStringLiteral("Somewhere"));
    // A single number is no position. It is ignored, and the position stored before stays.
    editor->setNearbyPosition(QStringLiteral("8.5"));
    QCOMPARE(copy->geoRSSPoint(), QStringLiteral("47.99 7.85"));

    // The position row pushes the picker on the editor's stack, starting at the stored position,
    // and the position chosen there comes back to the editor.
    editor->didSelectRowAtIndexPath(editor->tableView(), IndexPath(0, EditManualViewController::SectionPosition));
    auto *picker = qobject_cast<MapInternalNearbyViewController *>(editor->navigationController()->topViewController());
    QVERIFY(picker);
    QCOMPARE(picker->startupCoordinates().latitude, 47.99);
    QCOMPARE(picker->startupCoordinates().longitude, 7.85);
    // QCOMPARE wants one type on both sides, and the editor has to be seen as its delegate base
    // for the comparison with the stored pointer.
    QCOMPARE(picker->delegate(), static_cast<MapInternalNearbyViewControllerDelegate *>(editor));
    picker->setStartupCoordinates(46.5, 9.25);
    // Plays the picker's part when a position is chosen. positionText gives longitude first with
    // six decimals, so 46.5 and 9.25 are stored as "46.500000 9.250000".
    picker->delegate()->setNearbyPosition(MapInternalNearbyViewController::positionText({46.5, 9.25}));
    QCOMPARE(copy->geoRSSPoint(), QStringLiteral("46.500000 9.250000"));
    // The picker has to be off the stack before the row is selected a second time, or the look at
    // the top controller could find the old one.
    editor->navigationController()->popToViewController(editor, false);

    // A stored position off the earth, as an imported bookmark may bring one, counts as none: the
    // picker opens at the position chosen last.
    copy->setGeoRSSPoint(QStringLiteral("10 1e300"));
    editor->didSelectRowAtIndexPath(editor->tableView(), IndexPath(0, EditManualViewController::SectionPosition));
    picker = qobject_cast<MapInternalNearbyViewController *>(editor->navigationController()->topViewController());
    QVERIFY(picker);
    // Both numbers are those handed over before, not the 10 of the stored text: one impossible
    // coordinate makes the whole position count as none.
    QCOMPARE(picker->startupCoordinates().latitude, 46.5);
    QCOMPARE(picker->startupCoordinates().longitude, 9.25);
    editor->navigationController()->popToViewController(editor, false);
}

void tst_EditManualViewController::aPickedPositionIsNamedByTheGeocoder_data()
{
    QTest::addColumn<QString>("service"); // "offline", "none" or "failing"
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("city");

    // The place is written with the country first and then the town.
    QTest::newRow("a town of the offline directory") << "offline" << "47.38" << "8.54" << "Switzerland, Zurich";
    QTest::newRow("another town") << "offline" << "-33.87" << "151.21" << "Australia, Sydney";
    // With no town near the position the look-up brings no name, and the place already there stays
    // as it is.
    QTest::newRow("far from every town") << "offline" << "10" << "-30" << "Somewhere";
    QTest::newRow("no geocoder set") << "none" << "47.38" << "8.54" << "Somewhere";
    QTest::newRow("a failing service") << "failing" << "47.38" << "8.54" << "Somewhere";
}

// The person taps the position row, types the position into the picker's coordinates alert and
// chooses; the editor stores the position at once and the place the geocoder names for it.
void tst_EditManualViewController::aPickedPositionIsNamedByTheGeocoder()
{
    QFETCH(QString, service);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(QString, city);

    // Both servers run in all the rows, so that at the end the requests to them can be added up;
    // only the base address decides which one is asked.
    OfflineDirectoryServer directory;
    QVERIFY(directory.start(LoopbackHttpServer::Mode::OwnThread));
    LoopbackHttpServer failing;
    // The service is reachable but answers with status 503, which is a different case from having
    // no service set.
    failing.setRoute(QStringLiteral("/reverse"), LoopbackHttpServer::Route::text("busy", 503));
    QVERIFY(failing.start(LoopbackHttpServer::Mode::OwnThread));
    QString base;
    if (service == QLatin1String("offline"))
        base = directory.baseURL();
    else if (service == QLatin1String("failing"))
        base = failing.url(QStringLiteral("/")).toString();
    // In the "none" row the base is empty, which leaves the program without a geocoder.
    QVERIFY(Configuration::setup({Configuration::kReverseGeocodingBaseURL + QLatin1Char('=') + base}));
    // The configuration is global. Setting it up again without arguments takes the test's entry
    // back, also after a failed check.
    const auto restore = qScopeGuard([] { QVERIFY(Configuration::setup()); });

    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    const Webcam copy = editor->locationElement();
    // A marker: if it is still there at the end, no name was found or none was looked up.
    copy->setCity(QStringLiteral("Somewhere"));
    TableView *table = editor->tableView();
    const IndexPath positionRow(0, EditManualViewController::SectionPosition);
    // The row lies at the end of the form, and a cell for it may not exist until it has been
    // scrolled into view.
    table->scrollToRowAtIndexPath(positionRow, TableView::ScrollPositionBottom, false);
    TableViewCell *row = table->cellForRowAtIndexPath(positionRow);
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    MapInternalNearbyViewController *picker = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((picker = qobject_cast<MapInternalNearbyViewController *>(
                                  editor->navigationController()->topViewController()))
                                 && picker->isAppeared(),
                             kTimeout);
    // The picker is pushed on the editor's own stack and not presented over it, so leaving it
    // leads back to the editor.
    QVERIFY(!picker->modal());

    BarButtonItem *coordinates = nullptr;
    // Takes the last item that is not a space. A second button placed after it in the toolbar
    // would be picked instead.
    for (BarButtonItem *item : picker->toolbar()->items()) {
        if (!item->isSpace())
            coordinates = item;
    }
    QVERIFY(coordinates);
    QTest::mouseClick(coordinates->barWidget(), Qt::LeftButton);
    MapInternalCoordinatesAlert *alert = picker->coordinatesAlert();
    QVERIFY(alert && alert->firstField() && alert->secondField());
    QTest::keyClicks(alert->firstField(), latitude);
    QTest::keyClicks(alert->secondField(), longitude);
    // The first button that is not the cancel one, which accepts the typed coordinates.
    alert->clickButtonAtIndex(alert->firstOtherButtonIndex());
    QTRY_VERIFY_WITH_TIMEOUT(!picker->coordinatesAlert(), kTimeout);
    // Choosing is a second step: the alert only sets the position in the picker, and the right bar
    // button hands it to the editor.
    QTest::mouseClick(picker->navigationItem()->rightBarButtonItem()->barWidget(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(editor->navigationController()->topViewController(), editor, kTimeout);

    const QStringList position = copy->geoRSSPoint().split(QLatin1Char(' '));
    QCOMPARE(position.size(), 2);
    // Compared as numbers, since "47.38" may be stored with more decimals.
    QVERIFY(std::abs(position.at(0).toDouble() - latitude.toDouble()) < 1e-6);
    QVERIFY(std::abs(position.at(1).toDouble() - longitude.toDouble()) < 1e-6);
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (service != QLatin1String("none")) {
        // Waiting for the geocoder to finish matters most in the failing row, where the place
        // staying the same says nothing while the answer is still out.
        QVERIFY(delegate->sharedGeoCoder());
        QTRY_VERIFY_WITH_TIMEOUT(!delegate->isGeoCoderRunning(), kTimeout);
        // One request over both servers together: choosing a position asks once and does not try
        // again after a failure.
        QCOMPARE(directory.http().requestCount(QStringLiteral("/reverse")) + failing.requestCount(QStringLiteral("/reverse")), 1);
    } else {
        QVERIFY(!delegate->sharedGeoCoder());
        QVERIFY(!delegate->isGeoCoderRunning());
    }
    QCOMPARE(copy->city(), city);
    // The position row says where the camera now is: the place, then the position.
    table->scrollToRowAtIndexPath(positionRow, TableView::ScrollPositionBottom, false);
    const QString pickedAt = EditManualViewController::positionText(latitude.toDouble(), longitude.toDouble());
    QTRY_COMPARE_WITH_TIMEOUT(table->cellForRowAtIndexPath(positionRow)->detailTextLabel()->text().trimmed(),
                              city + QStringLiteral(" · ") + pickedAt, kTimeout);
    // The label shortens or shrinks its text by itself, so the text it was given and the one it
    // really shows have to be compared separately.
    auto *detail = qobject_cast<ElidingLabel *>(table->cellForRowAtIndexPath(positionRow)->detailTextLabel());
    QVERIFY(detail && detail->isVisible());
    // The whole of it shows, smaller if need be, never cut.
    QCOMPARE(detail->shownText(), detail->text());
    // The text may be made smaller to fit, but not below 12 pixels, unless the label's normal font
    // is being used as it is.
    QVERIFY(detail->shownFont().pixelSize() >= 12 || detail->shownFont() == detail->font());
}

void tst_EditManualViewController::aPlaceNamedAfterDoneGoesToTheKeptCamera_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("movedMeanwhile"); // the kept camera stands elsewhere when the answer comes
    QTest::newRow("a new camera") << true << false;
    QTest::newRow("a camera edited") << false << false;
    QTest::newRow("a new camera moved before the answer") << true << true;
}

// The geocoder answers within its bound but after Done has kept the camera: the kept camera, not
// only the editor's copy, gets the place, and the file holds it.
void tst_EditManualViewController::aPlaceNamedAfterDoneGoesToTheKeptCamera()
{
    QFETCH(bool, adding);
    QFETCH(bool, movedMeanwhile);
    LoopbackHttpServer geocoder;
    LoopbackHttpServer::Route slow = LoopbackHttpServer::Route::text(
        R"({"display_name":"Zurich, Switzerland","address":{"city":"Zurich","country":"Switzerland","country_code":"ch"}})");
    slow.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))};
    // Eight seconds leave time for Done to check and keep the camera first, and are still well
    // within the 30 seconds the waits below allow.
    slow.delayMs = 8000;
    geocoder.setRoute(QStringLiteral("/reverse"), slow);
    QVERIFY(geocoder.start(LoopbackHttpServer::Mode::OwnThread));
    QVERIFY(Configuration::setup(
        {Configuration::kReverseGeocodingBaseURL + QLatin1Char('=') + geocoder.url(QStringLiteral("/")).toString()}));
    const auto restore = qScopeGuard([] { QVERIFY(Configuration::setup()); });

    // Null when adding, as there is no kept camera before Done; when editing, the kept one has to
    // be this very object.
    const Webcam edited = adding ? Webcam() : storedWebcam(still(QStringLiteral("/still.jpg")), QString(), QString());
    EditManualViewController *editor = adding ? showAdd(still(QStringLiteral("/still.jpg"))) : showEdit(edited);
    QVERIFY(editor);
    editor->locationElement()->setTitle(QStringLiteral("Garden cam"));
    // The title was set on the copy directly, so the button has to be told about it.
    editor->enableDoneButton();
    MapInternalNearbyViewController *picker = openPicker(editor);
    QVERIFY(picker);
    choose(editor, picker, QStringLiteral("47.38"), QStringLiteral("8.54"));
    // The checks inside choose() leave only that helper when they fail, so the failure has to be
    // noticed here to stop the test.
    if (QTest::currentTestFailed())
        return;
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // The look-up has to be under way before Done is pressed, or the order this test is about
    // would not come about.
    QVERIFY(delegate->isGeoCoderRunning());
    QVERIFY(editor->doneButton()->isEnabled());
    QTest::mouseClick(editor->doneButton()->barWidget(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    LocationsList &model = *LocationsList::sharedLocationsList();
    QCOMPARE(model.bookmarkLocations().size(), 1);
    const Webcam kept = model.bookmarkLocations().constFirst();
    if (!adding)
        QCOMPARE(kept, edited);
    // Kept before the answer came.
    QVERIFY(delegate->isGeoCoderRunning());
    // The answer is not there yet, so the camera was kept without a place and can only get one
    // afterwards.
    QCOMPARE(kept->city(), QString());
    if (movedMeanwhile) {
        // The place found for the old position would name the new one wrongly.
        kept->setGeoRSSPoint(QStringLiteral("-33.87 151.21"));
        // An empty place proves nothing while the answer is still out, so the test waits for it to
        // have come and gone before it looks.
        QTRY_VERIFY_WITH_TIMEOUT(!delegate->isGeoCoderRunning(), kTimeout);
        QCOMPARE(kept->city(), QString());
        return;
    }
    // Built from the country and the city of the server's answer, not from its display name, which
    // has them the other way round.
    QTRY_COMPARE_WITH_TIMEOUT(kept->city(), QStringLiteral("Switzerland, Zurich"), kTimeout);
    QVERIFY(!delegate->isGeoCoderRunning());

    // The late place has to be written to the file as well. Without this wait, the reload could
    // read the version saved by Done.
    QVERIFY(model.waitForSaves());
    model.resetForTesting();
    model.loadBookmarks();
    QCOMPARE(model.bookmarkLocations().size(), 1);
    QCOMPARE(model.bookmarkLocations().constFirst()->city(), QStringLiteral("Switzerland, Zurich"));
    QCOMPARE(model.bookmarkLocations().constFirst()->title(), QStringLiteral("Garden cam"));
}

// Gives null when the row has no cell or the picker has not appeared in time, so callers have to
// check it before they go on.
MapInternalNearbyViewController *tst_EditManualViewController::openPicker(EditManualViewController *editor)
{
    TableView *table = editor->tableView();
    const IndexPath positionRow(0, EditManualViewController::SectionPosition);
    table->scrollToRowAtIndexPath(positionRow, TableView::ScrollPositionBottom, false);
    TableViewCell *row = table->cellForRowAtIndexPath(positionRow);
    if (!row)
        return nullptr;
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    MapInternalNearbyViewController *picker = nullptr;
    // Looks at the top of the stack again at each try and also waits for the picker to have
    // appeared, since its toolbar is clicked next.
    const bool shown = QTest::qWaitFor([&] {
        picker = qobject_cast<MapInternalNearbyViewController *>(editor->navigationController()->topViewController());
        return picker && picker->isAppeared();
    }, kTimeout);
    return shown ? picker : nullptr;
}

// Returns once the editor is on top again, with the position handed over. Failed checks end only
// this helper, so a caller that depends on the outcome asks QTest::currentTestFailed.
void tst_EditManualViewController::choose(EditManualViewController *editor, MapInternalNearbyViewController *picker,
                                          const QString &latitude, const QString &longitude)
{
    BarButtonItem *coordinates = nullptr;
    for (BarButtonItem *item : picker->toolbar()->items()) {
        if (!item->isSpace())
            coordinates = item;
    }
    QVERIFY(coordinates);
    QTest::mouseClick(coordinates->barWidget(), Qt::LeftButton);
    MapInternalCoordinatesAlert *alert = picker->coordinatesAlert();
    QVERIFY(alert && alert->firstField() && alert->secondField());
    QTest::keyClicks(alert->firstField(), latitude);
    QTest::keyClicks(alert->secondField(), longitude);
    alert->clickButtonAtIndex(alert->firstOtherButtonIndex());
    // The alert has to be gone before the click on the bar button, which it would otherwise cover.
    QTRY_VERIFY_WITH_TIMEOUT(!picker->coordinatesAlert(), kTimeout);
    QTest::mouseClick(picker->navigationItem()->rightBarButtonItem()->barWidget(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(editor->navigationController()->topViewController(), editor, kTimeout);
}

void tst_EditManualViewController::thePickerStartsAtTheBestKnownPosition_data()
{
    QTest::addColumn<QString>("camera");  // the camera's geoRSSPoint; empty: none
    QTest::addColumn<QString>("device");  // the device position; "none" when it has none
    QTest::addColumn<bool>("chosenBefore"); // 45.5, 6.25 was chosen on an earlier editor
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    // All three sources are known here, and the camera's own position wins over the other two.
    QTest::newRow("the camera's own") << "47.99 7.85" << "46.1000 7.2000" << true << 47.99 << 7.85;
    QTest::newRow("the device's") << "" << "46.1000 7.2000" << true << 46.1 << 7.2;
    QTest::newRow("the last chosen") << "" << "none" << true << 45.5 << 6.25;
    // A longitude of 1e300 is on no map, so the camera counts as having no position and the next
    // source is taken.
    QTest::newRow("the last chosen, the camera's off the earth") << "10 1e300" << "none" << true << 45.5 << 6.25;
    // Only with nothing known at all does the map open at 0, 0.
    QTest::newRow("nothing known") << "" << "none" << false << 0.0 << 0.0;
}

// The picker opens where the camera is, else where the device is, else where the person chose last
// time: not at 0°, 0° while the program knows better.
void tst_EditManualViewController::thePickerStartsAtTheBestKnownPosition()
{
    QFETCH(QString, camera);
    QFETCH(QString, device);
    QFETCH(bool, chosenBefore);
    QFETCH(double, latitude);
    QFETCH(double, longitude);

    // No device position while the earlier editor is open, so the choice made there is the only
    // thing it can leave behind.
    m_delegate->setCurrentLocation(QStringLiteral("none"));
    if (chosenBefore) {
        AddManualViewController *earlier = showAdd();
        QVERIFY(earlier);
        MapInternalNearbyViewController *picker = openPicker(earlier);
        QVERIFY(picker);
        choose(earlier, picker, QStringLiteral("45.5"), QStringLiteral("6.25"));
        // Cancelled, not saved: the position chosen last is remembered even though the webcam it
        // was chosen for was not kept.
        QTest::mouseClick(earlier->navigationItem()->leftBarButtonItem()->barWidget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    }
    // Set before the second editor opens, so that the picker finds it when it looks for a start.
    m_delegate->setCurrentLocation(device);
    AddManualViewController *editor = showAdd();
    QVERIFY(editor);
    if (!camera.isEmpty())
        editor->locationElement()->setGeoRSSPoint(camera);
    MapInternalNearbyViewController *picker = openPicker(editor);
    QVERIFY(picker);
    // Compares the middle of the map and not just the start values, and waits, as the map may take
    // up its position a little later.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(picker->centerCoordinate().latitude - latitude) < 1e-6
                                 && std::abs(picker->centerCoordinate().longitude - longitude) < 1e-6,
                             kTimeout);
}

void tst_EditManualViewController::placeTextTakesTheLastCountryAndTown_data()
{
    QTest::addColumn<QList<Placemark>>("placemarks");
    QTest::addColumn<QString>("place");

    // Builds a placemark with only the two fields placeText is checked on. An empty string stands
    // for a part the service did not name.
    const auto mark = [](const QString &country, const QString &locality) {
        Placemark placemark;
        placemark.country = country;
        placemark.locality = locality;
        return placemark;
    };
    QTest::newRow("country and town") << QList<Placemark>{mark("Germany", "Freiburg")} << "Germany, Freiburg";
    QTest::newRow("country only") << QList<Placemark>{mark("Germany", "")} << "Germany";
    QTest::newRow("town only") << QList<Placemark>{mark("", "Freiburg")} << "Freiburg";
    QTest::newRow("nothing") << QList<Placemark>{mark("", "")} << "";
    QTest::newRow("no placemark") << QList<Placemark>{} << "";
    // Country and town are picked separately, each the last one that is not empty. The country
    // comes from the third placemark and the town from the second, and an empty value does not
    // wipe out an earlier one.
    QTest::newRow("the last named of each") << QList<Placemark>{mark("France", "Lyon"), mark("", "Basel"), mark("Switzerland", "")}
                                            << "Switzerland, Basel";
}

void tst_EditManualViewController::placeTextTakesTheLastCountryAndTown()
{
    QFETCH(QList<Placemark>, placemarks);
    QFETCH(QString, place);
    // Called without an editor, so the rule is checked apart from any geocoder or window.
    QCOMPARE(EditManualViewController::placeText(placemarks), place);
}

void tst_EditManualViewController::theProgramOpensTheEditors()
{
    // The bookmarks screen's "+" with an address handed over.
    WebcamsBookmarksViewController bookmarks;
    bookmarks.setOpeners(ProgramScreens::sharedInstance());
    m_navigation->pushViewController(&bookmarks, false);
    // The screen is a local variable that the navigation stack only points to. The guard was
    // declared after it and so runs before it is destroyed, which takes it off the stack in time,
    // also after a failed check.
    const auto leave = qScopeGuard([this, &bookmarks] {
        bookmarks.dismissViewController(false);
        m_navigation->popToRootViewController(false);
    });
    const QString address = still(QStringLiteral("/still.jpg"));
    // Called by name; the result is false when the screen has no such method that can be invoked
    // with a string, which the check then reports.
    QVERIFY(QMetaObject::invokeMethod(&bookmarks, "manualAddURL", Q_ARG(QString, address)));
    QCOMPARE(bookmarks.presentedViewController(), m_general.get());
    auto *added = qobject_cast<AddManualViewController *>(m_general->topViewController());
    QVERIFY(added);
    QCOMPARE(added->locationElement()->url(), address);
    QCOMPARE(added->title(), Bundle::localizedString("NewWebcamTitle"_tk));
    QTRY_VERIFY_WITH_TIMEOUT(added->isAppeared(), kTimeout);
    added->dismissAction();
    QTRY_VERIFY_WITH_TIMEOUT(!bookmarks.presentedViewController(), kTimeout);

    // Edit, for a stored webcam; the editor works on a copy of it.
    const Webcam stored = storedWebcam(address, QString(), QString());
    QVERIFY(WebcamScreens::presentInGeneralNavigation(m_root.get(), WebcamScreens::Kind::Editor, stored, false));
    auto *editor = qobject_cast<EditManualViewController *>(m_general->topViewController());
    QVERIFY(editor);
    // The add screen is a kind of editor, so the cast above would accept it as well. This one
    // makes sure that the plain editor was opened.
    QVERIFY(!qobject_cast<AddManualViewController *>(editor));
    // finalLocationElement is the stored webcam that Done will write to, while locationElement is
    // the copy shown in the form.
    QCOMPARE(editor->finalLocationElement(), stored);
    QCOMPARE(editor->locationElement()->url(), address);
    QCOMPARE(editor->title(), Bundle::localizedString("EditWebcamTitle"_tk));
    QTRY_VERIFY_WITH_TIMEOUT(editor->isAppeared(), kTimeout);
    editor->dismissAction();
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
}

void tst_EditManualViewController::aProtectedCameraShowsInTheListAndTheViewer()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    // Two cameras of one's own behind the same login, stored, then read back as at a new start.
    LoopbackHttpServer::Route second;
    // The size of 160 by 120 is how the viewer's picture is recognised further down, so it has to
    // differ from sizes a placeholder might have.
    second.body = LoopbackCamera::jpeg(LoopbackCamera::stillColour(), QSize(160, 120));
    second.headers = {{"Content-Type", "image/jpeg"}};
    second.authUser = LoopbackCamera::kUser;
    second.authPassword = LoopbackCamera::kPassword;
    m_server->setRoute(QStringLiteral("/second.jpg"), second);
    storedWebcam(still(QStringLiteral("/protected.jpg")), LoopbackCamera::kUser, LoopbackCamera::kPassword);
    storedWebcam(still(QStringLiteral("/second.jpg")), LoopbackCamera::kUser, LoopbackCamera::kPassword);
    LocationsList &model = *LocationsList::sharedLocationsList();
    // Afterwards the webcams hold only what the file gives, and their logins have to come from the
    // keychain when a picture is asked for.
    model.resetForTesting();
    model.loadBookmarks();
    QCOMPARE(model.bookmarkLocations().size(), 2);
    m_server->clearRecords();
    // Every picture comes with the login answered to the camera's challenge, never in the address.
    const auto authorizedPictures = [this](const QString &path) {
        int authorized = 0;
        for (const LoopbackHttpServer::Request &request : m_server->requests()) {
            // An address with a login in it makes the count -1, which no check expects, so a
            // single such request fails the test.
            if (request.target.contains('@'))
                return -1;
            // The first request, which the camera answers with its challenge, carries no login and
            // is not counted; only the repeated one with the header is.
            if (request.path == path && !request.header("Authorization").isEmpty())
                ++authorized;
        }
        return authorized;
    };

    // The viewer, on the second camera: nothing of it is kept, so the picture comes from the camera.
    MadeList list(WebcamListTypeBookmarks);
    // Just the second camera goes in, as page 0. The first one stays unasked for the list part
    // below.
    list.add(model.bookmarkLocations().at(1));
    m_delegate->switchToScrollImages(0, &list);
    PhotoViewController *viewer = m_delegate->photoViewController();
    QVERIFY(viewer);
    // The clock stands still here, so the calls that are due are run by hand at each look until
    // the picture is there.
    QVERIFY(QTest::qWaitFor([&] {
        DelayedCall::runDue();
        return viewer->pageForIndex(0) && viewer->pageForIndex(0)->currentImageSize() == QSizeF(160, 120);
    }, 30000));
    QCOMPARE(authorizedPictures(QStringLiteral("/second.jpg")), 1);
    // Leaves the viewer before the bookmarks list is opened, so its picture requests do not mix
    // with the list's.
    m_delegate->switchToMainList(0);

    // The bookmarks list, whose first camera no one has shown yet.
    WebcamsBookmarksViewController bookmarks;
    m_delegate->setCurrentViewIndex(MainTabIndexBookmarks);
    m_delegate->setBookmarksController(&bookmarks);
    m_navigation->pushViewController(&bookmarks, false);
    // Takes the local screen off the stack and clears the delegate's pointer to it before the
    // screen is destroyed at the end of the function.
    const auto leave = qScopeGuard([this] {
        m_navigation->popToRootViewController(false);
        m_delegate->setBookmarksController(nullptr);
    });
    QTRY_VERIFY_WITH_TIMEOUT(bookmarks.isAppeared(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(bookmarks.tableView()->numberOfRowsInSection(0), 2, kTimeout);
    auto *cell = qobject_cast<WebcamCell *>(bookmarks.tableView()->cellForRowAtIndexPath(IndexPath(0, 0)));
    QVERIFY(cell);
    QCOMPARE(cell->webcamCellView()->webcam(), model.bookmarkLocations().at(0));
    // The list loads its pictures once scrolling has rested a moment. The clock stops once the
    // picture is asked for: on a loaded machine its answer took long enough for the clock, moved on
    // at each look, to bring the camera's next picture due.
    const auto asked = [this] {
        // One copy of the requests for the whole search. Asking the server twice for begin and end
        // would give iterators of two different lists.
        const QList<LoopbackHttpServer::Request> requests = m_server->requests();
        return std::any_of(requests.cbegin(), requests.cend(), [](const LoopbackHttpServer::Request &request) {
            return request.path == QStringLiteral("/protected.jpg");
        });
    };
    QVERIFY(QTest::qWaitFor([&] {
        if (!asked())
            Clock::advance(0.5);
        // The pixels are checked, not only that some image is there, so a placeholder does not
        // count as the camera's picture.
        return isStillColour(cell->webcamCellView()->imageView()->image());
    }, 30000));
    QCOMPARE(authorizedPictures(QStringLiteral("/protected.jpg")), 1);

    // Read back again, the logins are unread; the editor of one comes once a worker read it, and
    // shows it, the main thread having waited on no keychain.
    model.resetForTesting();
    model.loadBookmarks();
    const Webcam unread = model.bookmarkLocations().at(0);
    // Makes sure that the case under test is there at all: with a login already read, no worker
    // would be needed.
    QVERIFY(unread->isLoginUnread());
    // Remembered before the editor is opened and compared afterwards; the same number means that
    // the main thread read no login itself.
    const int reads = WebcamLogins::mainThreadReads();
    QVERIFY(WebcamScreens::presentInGeneralNavigation(m_root.get(), WebcamScreens::Kind::Editor, unread, false));
    // The editor comes only after the worker has read the login, so the stack is polled here and
    // not looked at right after the call.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<EditManualViewController *>(m_general->topViewController()), kTimeout);
    auto *editor = qobject_cast<EditManualViewController *>(m_general->topViewController());
    QCOMPARE(editor->finalLocationElement(), unread);
    QCOMPARE(editor->locationElement()->user(), QString(LoopbackCamera::kUser));
    QCOMPARE(editor->locationElement()->password(), QString(LoopbackCamera::kPassword));
    QCOMPARE(WebcamLogins::mainThreadReads(), reads);
    QTRY_VERIFY_WITH_TIMEOUT(editor->isAppeared(), kTimeout);
    editor->dismissAction();
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
}

// Writes pictures of the editor for people to look at. The test itself checks only that the
// screens appear and the files can be written.
void tst_EditManualViewController::rendersToPng()
{
    const QString dir = TestFolders::output() + QStringLiteral("/details");
    QVERIFY(QDir().mkpath(dir));
    const struct {
        const char *file;
        int kind;
        bool authentication;
        bool stored;
    } cases[] = {
        {"editor-new-plain.png", 0, false, false},
        {"editor-new-axis-login.png", 1, true, false},
        {"editor-stored-plain-login.png", 0, true, true},
    };
    for (const auto &shown : cases) {
        EditManualViewController *editor = nullptr;
        if (shown.stored) {
            // The login given here makes the editor open with logging in on, so nothing has to be
            // switched for this picture.
            editor = showEdit(storedWebcam(QStringLiteral("http://127.0.0.1:9/garden.jpg"), QStringLiteral("anna"),
                                           QStringLiteral("secret")));
        } else {
            AddManualViewController *added = showAdd(QStringLiteral("http://127.0.0.1:9/axis-cgi/jpg/image.cgi"));
            QVERIFY(added);
            added->locationElement()->setTitle(QStringLiteral("Balcony"));
            added->locationElement()->setUpdateInterval(30);
            if (shown.authentication)
                added->activateAuthentication(true);
            editor = added;
        }
        QVERIFY(editor);
        // Only needed for the Axis form, as the editor opens with the plain kind.
        if (shown.kind) {
            editor->segmentedControl()->setSelectedSegmentIndex(shown.kind);
            editor->handleSegmentControlChange();
        }
        // The title and interval were set on the copy after the rows had been made, so the rows
        // are made again to show them.
        editor->tableView()->reloadData();
        editor->enableDoneButton();
        // A short turn of the event loop, so that layout and painting are done before the window
        // is grabbed.
        QTest::qWait(50);
        QVERIFY(m_window->grab().save(dir + QLatin1Char('/') + QLatin1String(shown.file)));
        // Closed before the next case, as each one presents its own editor on the same root
        // controller.
        editor->dismissAction();
        QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
    }

    // On a tablet, as the form sheet the bookmarks grid presents.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    // The window is made again for each test by init, so the new size needs no undoing; the device
    // setting is put back by cleanup.
    m_window->resize(768, 1024);
    auto *added = new AddManualViewController;
    added->initLocation(QStringLiteral("http://127.0.0.1:9/garden.jpg"));
    added->locationElement()->setTitle(QStringLiteral("Garden"));
    // Presented here and not through showAdd, since the last argument differs from the one the
    // helper passes.
    QVERIFY(WebcamScreens::presentInGeneralNavigation(m_root.get(), added, true));
    QTRY_VERIFY_WITH_TIMEOUT(added->isAppeared(), kTimeout);
    added->enableDoneButton();
    QTest::qWait(50);
    QVERIFY(m_window->grab().save(dir + QStringLiteral("/editor-new-tablet.png")));
    added->dismissAction();
    QTRY_VERIFY_WITH_TIMEOUT(!m_root->presentedViewController(), kTimeout);
}

// Supplies main with a QApplication. The same program is started again with a function name by the
// refusing keyring test, so it has to take the usual Qt Test arguments. The moc file is included
// below because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(tst_EditManualViewController)
#include "tst_EditManualViewController.moc"
