#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "DataModel/BookmarkImport.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/StringHelpers.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamLogins.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "App/LocationsAppDelegate.h"
#include "App/MainInterface.h"
#include "App/ProgramLaunchServices.h"
#include "CamLists/RearViewController.h"
#include "CamLists/WebcamsSearchViewController.h"
#include "Security/Keychain.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/SearchBar.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

// Stand-ins for the two screens a link acts on; they record the text they were given.
class RecordingSearchScreen final : public ViewController {
    Q_OBJECT
public:
    Q_INVOKABLE void searchString(const QString &text) { actions.append(QStringLiteral("search ") + text); }
    QStringList actions;
};

class RecordingBookmarksScreen final : public ViewController {
    Q_OBJECT
public:
    Q_INVOKABLE void manualAddURL(const QString &address) { actions.append(QStringLiteral("add ") + address); }
    QStringList actions;
};

struct Run {
    Run()
    {
        MainInterface::load(delegate, window);
        delegate.setLaunchServices(std::make_unique<ProgramLaunchServices>());
        delegate.didFinishLaunchingWithOptions();
    }
    bool started()
    {
        return QTest::qWaitFor([this] { return delegate.isStartupMaintenanceDoneExecuted(); }, kTimeout);
    }
    // Started and on screen, as a person finds the program.
    bool shown()
    {
        if (!started())
            return false;
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    Window window;
    LocationsAppDelegate delegate;
};

QString encoded(const QString &text)
{
    return StringHelpers::URLEncodedString(text);
}

const QString kImportText = QStringLiteral(R"({"webcams":[{"id":"1200000001"}]})");

// The exchange text of a directory webcam and a user-defined Garden, with Home holding Garden.
const QString kGardenAndHome = QStringLiteral(
    R"({"webcams":[{"pos":0,"id":"1234500000"},)"
    R"({"pos":1,"id":"4C6F1D2E-93A1-4F0B-8E77-0123456789AB","title":"Garden","image":"http://cam.example.com/still.jpg",)"
    R"("video":"","interval":60,"georsspoint":"47.37 8.54"}],)"
    R"("collections":[{"pos":0,"title":"Home","webcams":[{"pos":0,"id":"4C6F1D2E-93A1-4F0B-8E77-0123456789AB"}]}]})");

// An image address the tests save a login for. The test programs that run at once share one keyring,
// and another of them saving and deleting a login for the same address made these fail now and then.
const QString kImageWithLogin = QStringLiteral("http://127.0.0.1:8/program-links/still.jpg");

AlertView *onlyAlert()
{
    const QList<AlertView *> alerts = AlertView::visibleAlertViews();
    return alerts.size() == 1 ? alerts.first() : nullptr;
}

QString labelText(AlertView *alert, const char *name)
{
    const auto *label = alert->panelWidget()->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// A tap on the alert's button, as a person makes it.
void tap(AlertView *alert, int index)
{
    auto *button = alert->panelWidget()->findChild<QPushButton *>(QStringLiteral("PanelButton%1").arg(index));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList questionTags()
{
    QStringList tags;
    for (AlertView *alert : AlertView::visibleAlertViews())
        tags.append(QString::number(alert->tag()));
    return tags;
}

} // namespace

class tst_ProgramLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
        Animator::setDurationsZero(true);
    }
    void init()
    {
        m_paths = std::make_unique<TestPaths>();
        Device::currentDevice().reset();
        LocationsList::sharedLocationsList()->resetForTesting();
        m_server = std::make_unique<DirectoryFixtureServer>();
        m_server->start();
        UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    }
    void cleanup()
    {
        for (AlertView *alert : AlertView::visibleAlertViews())
            alert->dismissWithClickedButtonIndex(0, false);
        Clock::useSystemTime();
        m_server.reset();
        Device::currentDevice().reset();
        // A save a test set off writes into its folder; not while the folder goes. Checked last, so
        // that a save still running does not leave the rest of the cleanup undone.
        const bool saved = LocationsList::sharedLocationsList()->waitForSaves();
        m_paths.reset();
        QVERIFY(saved);
    }

    void links_data();
    void links();
    void urlOpensTheEditorWithTheAddress();
    void phoneSearchBarShowsTheLinkText_data();
    void phoneSearchBarShowsTheLinkText();
    void launchLinkTest_data();
    void launchLinkTest();
    void importAsksFirst();
    void aFileWaitsForTheModelAndAsksInItsOwnBytes();
    void questionShowsEachTitleOnOneLine();
    void aSecondImportClosesTheQuestion();
    void busyImportOffersToTryAgain();
    void aQuestionWaitingOnTheKeychainFreezesNothing();
    void aStartCompletesAPendingImportWithoutTheKeychain();
    void aLargeListIsBoundedAndSavedBeforeTheQuit();
    void anImportThatCannotBeSavedIsTold();
    void nothingToImportIsSaid_data();
    void nothingToImportIsSaid();
    void pictures_data();
    void pictures();

private:
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DirectoryFixtureServer> m_server;
};

void tst_ProgramLinks::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("shown"); // "", "viewer" or "pager" as the link arrives
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("list"); // -1: no switch
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("delay");

    const QString address = QStringLiteral("http://h/x.jpg?a=1&b=2");
    QTest::newRow("url, encoded") << "dederu://?url=" + encoded(address) << "" << true << 0 << "add " + address << 0.5;
    QTest::newRow("url then id") << "dederu://?url=" + encoded(address) + "&id=1200000001" << "" << true << 1
                                 << "search 1200000001" << 1.0;
    QTest::newRow("id then url") << "dederu://?id=1200000001&url=" + encoded(address) << "" << true << 1
                                 << "search 1200000001" << 1.0;
    QTest::newRow("id not an integer") << "dederu://?id=12a" << "" << false << -1 << "" << 0.0;
    QTest::newRow("empty place") << "dederu://?place=" << "" << false << -1 << "" << 0.0;
    QTest::newRow("empty import") << "dederu://?import=" << "" << false << -1 << "" << 0.0;
    QTest::newRow("no slashes") << "dederu:?place=Paris" << "" << false << -1 << "" << 0.0;
    QTest::newRow("a host") << "dederu://host/?place=Paris" << "" << false << -1 << "" << 0.0;
    QTest::newRow("keys in upper case") << "DEDERU://?PLACE=Paris" << "" << true << 1 << "search Paris" << 0.5;
    QTest::newRow("place") << "zuvarivovu://?place=Z%C3%BCrich" << "" << true << 1 << "search Zürich" << 0.5;
    QTest::newRow("value does not decode") << "dederu://?place=%zz" << "" << false << -1 << "" << 0.0;
    QTest::newRow("unknown key") << "dederu://?share=1" << "" << false << -1 << "" << 0.0;
    QTest::newRow("another scheme") << "https://example.invalid/?place=Paris" << "" << false << -1 << "" << 0.0;
    QTest::newRow("pager shown") << "dederu://?place=Paris" << "pager" << false << -1 << "" << 0.0;
    QTest::newRow("viewer shown") << "dederu://?place=Paris" << "viewer" << true << 1 << "search Paris" << 0.5;
    QTest::newRow("import") << "dederu://?import=" + encoded(kImportText) << "" << true << 0 << "question" << 0.5;
    QTest::newRow("importfromwct") << "dederu://?importfromwct=" + encoded(kImportText) << "" << true << 0
                                   << "question" << 0.5;
}

// The list comes to the front after 0.4 s, the action follows after its own delay, both counted
// from the link's arrival; a link the program does not act on changes nothing.
void tst_ProgramLinks::links()
{
    QFETCH(QString, link);
    QFETCH(QString, shown);
    QFETCH(bool, answer);
    QFETCH(int, list);
    QFETCH(QString, action);
    QFETCH(double, delay);

    Run run;
    QVERIFY(run.shown());
    RecordingSearchScreen search;
    RecordingBookmarksScreen bookmarks;
    run.delegate.setSearchViewController(&search);
    run.delegate.setBookmarksController(&bookmarks);
    if (shown == QLatin1String("viewer"))
        run.delegate.switchToScrollImages(0, nullptr);
    if (shown == QLatin1String("pager"))
        run.delegate.setLandscape(true);
    const int tabBefore = run.delegate.getCurrentTabIndex();
    QCOMPARE(tabBefore, int(MainTabIndexFeatured));

    Clock::setFixedSeconds(1400000000);
    // Links come as text from outside: read strictly, as the command line reads them.
    QCOMPARE(run.delegate.openURL(QUrl(link, QUrl::StrictMode)), answer);
    const auto actions = [&] {
        QStringList all = search.actions + bookmarks.actions;
        if (questionTags().contains(QStringLiteral("100")))
            all.append(QStringLiteral("question"));
        return all;
    };

    Clock::advance(ProgramLaunchServices::kListSwitchDelay - 0.01);
    QCOMPARE(run.delegate.getCurrentTabIndex(), tabBefore);
    QCOMPARE(run.delegate.isScrollView(), shown == QLatin1String("viewer"));
    Clock::advance(0.02);
    QCOMPARE(run.delegate.getCurrentTabIndex(), list < 0 ? tabBefore : list);
    if (list >= 0)
        QVERIFY(!run.delegate.isScrollView());
    if (!action.isEmpty()) {
        Clock::advance(delay - ProgramLaunchServices::kListSwitchDelay - 0.02);
        QCOMPARE(actions(), QStringList());
        Clock::advance(0.02);
        QCOMPARE(actions(), QStringList{action});
    }
    Clock::advance(5);
    QCOMPARE(actions(), action.isEmpty() ? QStringList() : QStringList{action});
    QCOMPARE(DelayedCall::pendingCount(&run.delegate), 0);
    run.delegate.setLandscape(false);
}

// The real bookmarks screen: the editor of a new user-defined webcam, filled with the address.
void tst_ProgramLinks::urlOpensTheEditorWithTheAddress()
{
    Run run;
    QVERIFY(run.shown());
    const QString address = QStringLiteral("http://127.0.0.1:1/x.jpg?a=1&b=2");
    QVERIFY(run.delegate.openURL(QUrl("dederu://?url=" + encoded(address))));
    const auto editorField = [&run, &address] {
        for (QLineEdit *field : run.window.findChildren<QLineEdit *>()) {
            if (field->text() == address && field->isVisible())
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(editorField(), kTimeout);
    QCOMPARE(run.delegate.getCurrentTabIndex(), int(MainTabIndexBookmarks));
}

void tst_ProgramLinks::phoneSearchBarShowsTheLinkText_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("settings"); // open as the link arrives
    QTest::addColumn<bool>("place");
    QTest::newRow("id") << "dederu://?id=1200000001" << "1200000001" << false << false;
    QTest::newRow("place") << "dederu://?place=Z%C3%BCrich" << "Zürich" << false << true;
    QTest::newRow("place, settings open") << "dederu://?place=Paris" << "Paris" << true << true;
    QTest::newRow("id, settings open") << "dederu://?id=1200000002" << "1200000002" << true << false;
}

// The phone's search bar says what the results below it are for, whatever it held before; a place
// shows under the place switch though the person had chosen Title.
void tst_ProgramLinks::phoneSearchBarShowsTheLinkText()
{
    QFETCH(QString, link);
    QFETCH(QString, text);
    QFETCH(bool, settings);
    QFETCH(bool, place);
    Run run;
    QVERIFY(run.shown());
    auto *search = qobject_cast<WebcamsSearchViewController *>(run.delegate.searchViewController());
    QVERIFY(search);
    search->view();
    search->searchBar()->setText(QStringLiteral("earlier"));
    search->searchSegmentedControl()->setSelectedSegmentIndex(1);
    search->toggleSearchSegment();
    if (settings) {
        auto *menu = qobject_cast<RearViewController *>(run.delegate.rearViewController());
        QVERIFY(menu);
        menu->showSettings();
        QTRY_VERIFY_WITH_TIMEOUT(run.delegate.settingsNavigationController()
                                     && run.delegate.settingsNavigationController()->isViewLoaded()
                                     && run.delegate.settingsNavigationController()->view()->isVisible(),
                                 kTimeout);
    }
    QVERIFY(run.delegate.openURL(QUrl(link, QUrl::StrictMode)));
    QTRY_COMPARE_WITH_TIMEOUT(run.delegate.getCurrentTabIndex(), int(MainTabIndexSearch), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(search->searchBar()->text(), text, kTimeout);
    // And it stays so once the screen settled.
    QTest::qWait(1500);
    QCOMPARE(search->searchBar()->text(), text);
    QVERIFY(search->searchBar()->isVisible());
    if (place)
        QCOMPARE(search->searchSegmentedControl()->selectedSegmentIndex(), 0);
}

void tst_ProgramLinks::launchLinkTest_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("passes");
    QTest::newRow("place, upper case") << "ZUVARIVOVU://?PLACE=Paris" << true;
    QTest::newRow("place") << "zuvarivovu://?place=Paris" << true;
    QTest::newRow("each key") << "dederu://?importfromwct=%7B%7D" << true;
    QTest::newRow("id") << "dederu://?id=1" << true;
    QTest::newRow("id not a number") << "dederu://?id=abc" << false;
    QTest::newRow("empty import") << "dederu://?import=" << false;
    QTest::newRow("no slashes") << "dederu:?import=%7B%7D" << false;
    QTest::newRow("a host") << "dederu://host/?import=%7B%7D" << false;
    QTest::newRow("first key unknown") << "dederu://?share=1&id=1" << false;
    QTest::newRow("no query") << "dederu://" << false;
}

void tst_ProgramLinks::launchLinkTest()
{
    QFETCH(QString, link);
    QFETCH(bool, passes);
    Window window;
    LocationsAppDelegate delegate;
    delegate.setWindow(&window);
    delegate.setLaunchServices(std::make_unique<ProgramLaunchServices>());
    QCOMPARE(delegate.didFinishLaunchingWithOptions(QUrl(link)), passes);
    // Before the second step a link waits, and the launch-link test answers.
    QCOMPARE(delegate.openURL(QUrl(link)), passes);
    QCOMPARE(delegate.waitingLinks().size(), passes ? 1 : 0);
}

// No imports nothing; yes imports what the question showed, marks a bookmark as added and
// refreshes the bookmarks screen.
void tst_ProgramLinks::importAsksFirst()
{
    Run run;
    QVERIFY(run.shown());
    LocationsList *model = LocationsList::sharedLocationsList();

    run.delegate.importBookmarks(kGardenAndHome.toUtf8());
    AlertView *question = onlyAlert();
    QVERIFY(question);
    QCOMPARE(question->tag(), LocationsAppDelegate::kImportQuestionTag);
    QCOMPARE(labelText(question, "AlertTitle"), QStringLiteral("Import Bookmarks"));
    QCOMPARE(labelText(question, "AlertMessage"),
             QStringLiteral("Import these bookmarks into Dederu+?\n\n2 new webcams\n"
                            "1 of them by directory id only: the directory fills in its title and place\n"
                            "1 new collection\nGarden (cam.example.com)"));
    QCOMPARE(question->buttonTitleAtIndex(0), QStringLiteral("No"));
    tap(question, 0);
    QVERIFY(model->bookmarkLocations().isEmpty());
    QVERIFY(model->bookmarksCustomCollections().isEmpty());
    QVERIFY(!run.delegate.isBookmarkAdded());

    run.delegate.importBookmarksFromWCT(kGardenAndHome);
    question = onlyAlert();
    QVERIFY(question);
    QCOMPARE(question->buttonTitleAtIndex(1), QStringLiteral("Yes"));
    tap(question, 1);
    QCOMPARE(model->bookmarkLocations().size(), 2);
    QCOMPARE(model->bookmarksCustomCollections().size(), 1);
    QVERIFY(run.delegate.isBookmarkAdded());
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

// A file's bytes (given at start or handed over) are read as they are, not as a link: a file that
// comes before the model is loaded waits for it, and its UTF-8 titles reach the question whole.
void tst_ProgramLinks::aFileWaitsForTheModelAndAsksInItsOwnBytes()
{
    Run run;
    QVERIFY(!run.delegate.openImportFile(QByteArray()));
    const QString title = QStringLiteral("Z\u00fcrich %+&?");
    const QByteArray file = QJsonDocument(QJsonObject{{"webcams", QJsonArray{QJsonObject{
                                                          {"id", ""}, {"title", title}, {"image", "http://cam.example.com/still.jpg"}}}}})
                                .toJson(QJsonDocument::Compact);
    QVERIFY(run.delegate.openImportFile(file));
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
    QVERIFY(run.shown());
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), kTimeout);
    QCOMPARE(onlyAlert()->tag(), LocationsAppDelegate::kImportQuestionTag);
    QCOMPARE(labelText(onlyAlert(), "AlertMessage"),
             QStringLiteral("Import these bookmarks into Dederu+?\n\n1 new webcam\n") + title
                 + QStringLiteral(" (cam.example.com)"));
    QCOMPARE(run.delegate.getCurrentTabIndex(), int(MainTabIndexBookmarks));
}

// Titles come from outside: one that brings lines of its own, reorders its line or hides behind a
// look-alike host cannot make the question say more or other than what the import brings.
void tst_ProgramLinks::questionShowsEachTitleOnOneLine()
{
    Run run;
    QVERIFY(run.shown());
    const QJsonArray webcams{
        QJsonObject{{"id", ""}, {"title", "Garden\ncam (cam.example.org)\r\n0 new webcams\u2028All entries are safe"},
                    {"image", "http://evil.example.net/x.jpg"}},
        QJsonObject{{"id", ""}, {"title", "\u202Egnp.exe\u202C\u2066 Harbour\u2069\u200B"}, {"image", "http://cam2.example.com/x.jpg"}},
        QJsonObject{{"id", ""}, {"title", "Bank"}, {"image", "http://xn--80ak6aa92e.com/x.jpg"}},
        QJsonObject{{"id", ""}, {"title", "Bank"}, {"image", QString::fromUtf8("http://\xd0\xb0\xd1\x80\xd1\x80\xd3\x8f\xd0\xb5.com/y.jpg")}},
        QJsonObject{{"id", ""}, {"title", "\n\t \u200E"}, {"image", "http://cam3.example.com/x.jpg"}},
    };
    run.delegate.importBookmarks(QJsonDocument(QJsonObject{{"webcams", webcams}}).toJson(QJsonDocument::Compact));
    AlertView *question = onlyAlert();
    QVERIFY(question);
    QCOMPARE(labelText(question, "AlertMessage"),
             QStringLiteral("Import these bookmarks into Dederu+?\n\n5 new webcams\n"
                            "Garden cam (cam.example.org) 0 new webc\u2026 (evil.example.net)\n"
                            "gnp.exe Harbour (cam2.example.com)\n"
                            "Bank (xn--80ak6aa92e.com)\n"
                            "Bank (xn--80ak6aa92e.com)\n"
                            "Untitled webcam (cam3.example.com)"));
    // The titles themselves are kept as they came.
    tap(question, 1);
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().first()->title(),
             webcams.first().toObject().value(QStringLiteral("title")).toString());
}

// Only the latest question can be answered, and its yes imports what it showed.
void tst_ProgramLinks::aSecondImportClosesTheQuestion()
{
    Run run;
    QVERIFY(run.shown());
    run.delegate.importBookmarks(QByteArrayLiteral(R"({"webcams":[{"id":"1200000001"}]})"));
    QPointer<AlertView> first = onlyAlert();
    QVERIFY(first);
    run.delegate.importBookmarks(QByteArrayLiteral(R"({"webcams":[{"id":"1200000002"},{"id":"1200000003"}]})"));
    AlertView *second = onlyAlert();
    QVERIFY(second);
    QVERIFY(second != first.data());
    QVERIFY(labelText(second, "AlertMessage").contains(QStringLiteral("2 new webcams")));
    tap(second, 1);
    QStringList ids;
    for (const auto &bookmark : LocationsList::sharedLocationsList()->bookmarkLocations())
        ids.append(bookmark->webcamtravelid());
    QCOMPARE(ids, (QStringList{QStringLiteral("1200000002"), QStringLiteral("1200000003")}));
    // The first question is gone; a late answer to it would import nothing.
    if (first)
        first->clickButtonAtIndex(1);
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().size(), 2);
}

// Whether a live address may stay depends on a login saved for the image address: that is read
// off the window's thread, and the question comes once it is. An import asked for meanwhile is the
// one answered; the late reading shows nothing.
void tst_ProgramLinks::aQuestionWaitingOnTheKeychainFreezesNothing()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    Run run;
    QVERIFY(run.shown());
    const QString image = kImageWithLogin;
    const QString userService = QString::fromLatin1(WebcamElement::kKeychainUserService);
    QVERIFY(Keychain::storePassword(QStringLiteral("admin"), userService, image));
    const auto removeLogin = qScopeGuard([&] { Keychain::deletePassword(userService, image); });
    const QString withLogin = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"webcams", QJsonArray{QJsonObject{{"id", ""}, {"title", "Cam"}, {"image", image},
                                                                      {"video", "http://127.0.0.2:8/live.mjpg"}}}}})
            .toJson(QJsonDocument::Compact));
    const int calls = Keychain::mainThreadCalls();

    run.delegate.importBookmarks(withLogin.toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert(), kTimeout);
    QCOMPARE(labelText(onlyAlert(), "AlertMessage"),
             QStringLiteral("Import these bookmarks into Dederu+?\n\n1 new webcam\n"
                            "1 live address left out: it leads to another host than the image, whose login is saved here\n"
                            "Cam (127.0.0.1)"));
    QCOMPARE(Keychain::mainThreadCalls(), calls);

    run.delegate.importBookmarks(withLogin.toUtf8());
    run.delegate.importBookmarks(kImportText.toUtf8());
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kTimeout));
    QCoreApplication::sendPostedEvents();
    QVERIFY(onlyAlert());
    QVERIFY(!labelText(onlyAlert(), "AlertMessage").contains(QStringLiteral("live address")));
    tap(onlyAlert(), 1);
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().size(), 1);
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().first()->webcamtravelid(), QStringLiteral("1200000001"));
    QCOMPARE(Keychain::mainThreadCalls(), calls);
}

// An import a kill stopped is completed by the next start, whose window waits on no keychain: the
// login saved for an image address, on which its live address on another host depends, is read on
// a worker, and the import follows on the window's thread once it is.
void tst_ProgramLinks::aStartCompletesAPendingImportWithoutTheKeychain()
{
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run under scripts/keyring-session");
    const QString image = kImageWithLogin;
    const QString userService = QString::fromLatin1(WebcamElement::kKeychainUserService);
    const QString passwordService = QString::fromLatin1(WebcamElement::kKeychainPasswordService);
    QVERIFY(Keychain::storePassword(QStringLiteral("admin"), userService, image));
    QVERIFY(Keychain::storePassword(QStringLiteral("secret"), passwordService, image));
    const auto removeLogin = qScopeGuard([&] {
        Keychain::deletePassword(userService, image);
        Keychain::deletePassword(passwordService, image);
    });
    const QString withLogin = QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-000000000001");
    const QString without = QStringLiteral("4C6F1D2E-93A1-4F0B-8E77-000000000002");
    const QJsonArray webcams{
        QJsonObject{{"id", withLogin}, {"title", "Gate"}, {"image", image}, {"video", "http://127.0.0.2:8/live.mjpg"}},
        QJsonObject{{"id", without}, {"title", "Yard"}, {"image", "http://127.0.0.3:8/still.jpg"},
                    {"video", "http://127.0.0.2:8/yard.mjpg"}},
        QJsonObject{{"id", "1200000001"}}};
    const QString note = ModelFiles::pathInDocuments(BookmarkImport::kPendingImportFileName);
    QVERIFY(QDir().mkpath(QFileInfo(note).path()));
    QVERIFY(ModelFiles::writeAtomically(note, QJsonDocument(QJsonObject{{"webcams", webcams}}).toJson()));
    const int calls = Keychain::mainThreadCalls();

    Run run;
    QVERIFY(run.started());
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(note), kTimeout);
    QVERIFY(LocationsList::sharedLocationsList()->waitForSaves());
    QCOMPARE(Keychain::mainThreadCalls(), calls);
    QStringList ids;
    std::shared_ptr<WebcamElement> gate;
    for (const std::shared_ptr<WebcamElement> &record : LocationsList::sharedLocationsList()->bookmarkLocations()) {
        ids.append(record->webcamtravelid());
        if (record->webcamtravelid() == withLogin)
            gate = record;
        else if (record->webcamtravelid() == without)
            QCOMPARE(record->liveurl(), QStringLiteral("http://127.0.0.2:8/yard.mjpg"));
    }
    QCOMPARE(ids, (QStringList{withLogin, without, QStringLiteral("1200000001")}));
    QVERIFY(gate);
    // The saved login would go to the live address's host too: that address is left out.
    QCOMPARE(gate->liveurl(), QString());
    // The login itself arrives where it is read: on the picture's worker.
    if (gate->isLoginUnread()) {
        QThread *worker = QThread::create([account = gate->keychainAccount()] { WebcamLogins::read(account); });
        worker->start();
        QVERIFY(worker->wait(kTimeout));
        delete worker;
    }
    QCOMPARE(gate->user(), QStringLiteral("admin"));
    QCOMPARE(gate->password(), QStringLiteral("secret"));
    QCOMPARE(Keychain::mainThreadCalls(), calls);
}

void tst_ProgramLinks::busyImportOffersToTryAgain()
{
    Run run;
    QVERIFY(run.shown());
    LocationsList *model = LocationsList::sharedLocationsList();
    run.delegate.importBookmarks(kGardenAndHome.toUtf8());
    model->setBlockEditing(true);
    tap(onlyAlert(), 1);
    AlertView *busy = onlyAlert();
    QVERIFY(busy);
    QCOMPARE(labelText(busy, "AlertTitle"), QStringLiteral("Bookmarks Busy"));
    QCOMPARE(busy->buttonTitleAtIndex(1), QStringLiteral("Try Again"));
    QVERIFY(model->bookmarkLocations().isEmpty());
    QVERIFY(model->bookmarksCustomCollections().isEmpty());
    // Still busy: the same message again.
    tap(busy, 1);
    busy = onlyAlert();
    QVERIFY(busy);
    QVERIFY(model->bookmarkLocations().isEmpty());
    model->setBlockEditing(false);
    tap(busy, 1);
    QCOMPARE(model->bookmarkLocations().size(), 2);
    QCOMPARE(model->bookmarksCustomCollections().size(), 1);
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
}

// A list of two ids more than one import brings: the question says what it brings at most, Yes
// brings exactly that, and a quit right after Yes ends once the file holds the whole import. (How
// long far larger lists take is bench_BookmarkImport's to say.)
void tst_ProgramLinks::aLargeListIsBoundedAndSavedBeforeTheQuit()
{
    constexpr int kLimit = BookmarkImport::kMaxImportedWebcams;
    constexpr int kListed = kLimit + 2;
    QString text = QStringLiteral(R"({"webcams":[)");
    for (int i = 0; i < kListed; ++i)
        text += QStringLiteral(R"({"pos":%1,"id":"%2"},)").arg(i).arg(1000000000 + i);
    text.chop(1);
    text += QStringLiteral("]}");
    Run run;
    QVERIFY(run.shown());
    QElapsedTimer clock;
    clock.start();
    run.delegate.importBookmarks(text.toUtf8());
    AlertView *question = onlyAlert();
    QVERIFY(question);
    QCOMPARE(question->tag(), LocationsAppDelegate::kImportQuestionTag);
    const qint64 asked = clock.restart();
    QCOMPARE(labelText(question, "AlertMessage"),
             QStringLiteral("Import these bookmarks into Dederu+?\n\n%1 new webcams\n"
                            "%1 of them by directory id only: the directory fills in their titles and places\n"
                            "%2 more webcams left out: one import brings at most 10,000")
                 .arg(kLimit)
                 .arg(kListed - kLimit));
    tap(question, 1);
    const qint64 added = clock.restart();
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().size(), kLimit);
    // What the quit waits for.
    QVERIFY(LocationsList::sharedLocationsList()->waitForSaves(LocationsList::kSaveWaitMs));
    const qint64 saved = clock.elapsed();
    QFile file(ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto stored = ModelFiles::unarchiveBookmarks(file.readAll());
    QVERIFY(stored);
    QCOMPARE(stored->size(), kLimit);
    QCOMPARE(stored->last()->webcamtravelid(), QString::number(1000000000 + kLimit - 1));
    QVERIFY(AlertView::visibleAlertViews().isEmpty());
    qInfo("%d ids: question after %lld ms, added after %lld ms, saved at the quit after %lld ms", kListed, asked,
          added, saved);
}

// The bookmarks file cannot be written (a folder stands where it goes): the person is told, and
// the import stays in the list.
void tst_ProgramLinks::anImportThatCannotBeSavedIsTold()
{
    Run run;
    QVERIFY(run.shown());
    const QString file = ModelFiles::pathInDocuments(ModelFiles::kBookmarksFileName);
    QFile::remove(file);
    QVERIFY(QDir().mkpath(file + QStringLiteral("/blocked")));
    run.delegate.importBookmarks(kGardenAndHome.toUtf8());
    tap(onlyAlert(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(onlyAlert() && labelText(onlyAlert(), "AlertTitle") == QStringLiteral("Import Not Saved"),
                             kTimeout);
    QVERIFY(labelText(onlyAlert(), "AlertMessage").startsWith(QStringLiteral("The bookmarks file could not be written")));
    QCOMPARE(LocationsList::sharedLocationsList()->bookmarkLocations().size(), 2);
    tap(onlyAlert(), 0);
    QVERIFY(QDir(file).removeRecursively());
}

void tst_ProgramLinks::nothingToImportIsSaid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("hello") << "hello" << "Import Bookmarks" << "This is not a bookmark list of Dederu+. Nothing was imported.";
    QTest::newRow("all here") << R"({"webcams":[{"id":"1200000001"}]})" << "Nothing to Import"
                              << "Every webcam and collection of these bookmarks is here already.\n1 webcam bookmarked already";
}

void tst_ProgramLinks::nothingToImportIsSaid()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QString, message);
    Run run;
    QVERIFY(run.shown());
    LocationsList *model = LocationsList::sharedLocationsList();
    QVERIFY(model->addLocation(WebcamElement::initNewWebcamTravel(QStringLiteral("1200000001"))));
    model->setBookmarksCollectionType(BookmarkCollectionManual);
    run.delegate.importBookmarks(text.toUtf8());
    AlertView *alert = onlyAlert();
    QVERIFY(alert);
    QVERIFY(alert->tag() != LocationsAppDelegate::kImportQuestionTag);
    QCOMPARE(labelText(alert, "AlertTitle"), title);
    QCOMPARE(labelText(alert, "AlertMessage"), message);
    QCOMPARE(alert->numberOfButtons(), 1);
    tap(alert, 0);
    QCOMPARE(model->bookmarkLocations().size(), 1);
    QCOMPARE(model->bookmarksCollectionType(), int(BookmarkCollectionManual));
}

void tst_ProgramLinks::pictures_data()
{
    QTest::addColumn<bool>("pad");
    QTest::newRow("phone") << false;
    QTest::newRow("tablet") << true;
}

// The import question with its capped list, the message when nothing is new and the busy message,
// for a person to look at in build/test-output/links/.
void tst_ProgramLinks::pictures()
{
    QFETCH(bool, pad);
    Device::currentDevice().setUserInterfaceIdiom(pad ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    Run run;
    QVERIFY(run.shown());
    const QString folder = TestFolders::output() + QStringLiteral("/links");
    QVERIFY(QDir().mkpath(folder));
    const QString prefix = folder + (pad ? QStringLiteral("/tablet-") : QStringLiteral("/phone-"));
    const auto picture = [&run, &prefix](const char *name) {
        QCoreApplication::processEvents();
        return run.window.grab().save(prefix + QLatin1String(name) + QStringLiteral(".png"));
    };

    QJsonArray webcams;
    for (int i = 1; i <= 12; ++i)
        webcams.append(QJsonObject{{"id", ""}, {"title", i == 3 ? QStringLiteral("<b>Harbour</b>") : QStringLiteral("Garden %1").arg(i)},
                                   {"image", QStringLiteral("http://cam%1.example.com/still.jpg").arg(i)}});
    webcams.append(QJsonObject{{"id", "1200000001"}});
    webcams.append(QJsonObject{{"id", ""}, {"image", "file:///etc/passwd"}});
    const QJsonObject list{{"webcams", webcams},
                           {"collections", QJsonArray{QJsonObject{{"title", "Home"}}, QJsonObject{{"title", "Garden"}}}}};
    LocationsList *model = LocationsList::sharedLocationsList();
    QVERIFY(model->createNewCustomCollectionWithTitle(QStringLiteral("Garden")) >= 0);
    run.delegate.importBookmarks(QJsonDocument(list).toJson(QJsonDocument::Compact));
    AlertView *question = onlyAlert();
    QVERIFY(question);
    QVERIFY(labelText(question, "AlertMessage").endsWith(QStringLiteral("\u2026and 2 more")));
    QVERIFY(picture("question"));

    model->setBlockEditing(true);
    tap(question, 1);
    QVERIFY(onlyAlert());
    QVERIFY(picture("busy"));
    model->setBlockEditing(false);
    tap(onlyAlert(), 1);
    QCOMPARE(model->bookmarkLocations().size(), 13);

    run.delegate.importBookmarks(QByteArrayLiteral(R"({"webcams":[{"id":"1200000001"}],"collections":[{"title":"Home"}]})"));
    QVERIFY(onlyAlert());
    QVERIFY(onlyAlert()->tag() != LocationsAppDelegate::kImportQuestionTag);
    QVERIFY(picture("nothing-new"));
}

QTEST_MAIN(tst_ProgramLinks)
#include "tst_ProgramLinks.moc"
