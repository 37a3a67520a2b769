/*
 * Runs the browser screen against a page view that loads nothing, so a test decides when a load
 * ends and whether it succeeds, then checks the toolbar, the network use count and what was sent
 * to outside programs. A test pushes a WebViewController through push(), takes the page view it
 * caused from m_factory->last, and drives that view with navigate(), finish() or fail(). The
 * screen reacts through the callbacks it set on the page view. Program starts land in the
 * recording launcher. The loader, launcher, defaults and animation settings are process-wide, so
 * init() sets them before a screen exists and cleanup() puts them back in an order that leaves no
 * pointer to a destroyed object.
 */
#include <memory>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "DataModel/WebcamsDataSource.h"
#include "Details/DetailViewController.h"
#include "Details/WebViewController.h"
#include "Details/WebViewLoader.h"
#include "Details/WebcamScreens.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "Services/BrowserOpener.h"
#include "Services/NetworkIndicator.h"
#include "UI/AlertView.h"
#include "UI/ActionSheet.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/IndexPath.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/TableView.h"
#include "UI/TableViewCell.h"
#include "UI/Window.h"
#include "WebView/WebView.h"
#include "support/PanelButtons.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

using Webcam = std::shared_ptr<WebcamElement>;

// Bound of every wait for a condition, one a busy machine meets.
constexpr int kTimeout = 30000;

// A page view that loads nothing: the test says when a load ends and how.
class FakeWebView final : public WebView {
public:
    // The widget belongs to its parent widget as well as to this object, so it is held by a
    // QPointer, which turns null if the parent deletes it first. The alive argument is the address
    // of the factory's last pointer, and is written here and in the destructor.
    FakeWebView(QWidget *parent, FakeWebView **alive)
        : m_widget(new QWidget(parent))
        , m_alive(alive)
    {
        *m_alive = this;
    }
    // Clears the factory's pointer only while it still names this view, since a newer view may
    // have taken its place. Because of this write the factory has to outlive the page views it
    // made.
    ~FakeWebView() override
    {
        delete m_widget.data();
        if (*m_alive == this)
            *m_alive = nullptr;
    }

    QWidget *widget() override { return m_widget; }
    // Records the request before asking the veto, so a refused address stands in both loads and
    // refused.
    void load(const QUrl &url) override
    {
        loads.append(url);
        navigate(url);
    }
    void goBack() override { go(-1); }
    void goForward() override { go(1); }
    // Starts the current entry again without asking the veto and without a new history entry.
    // Before the first finished load there is no entry, and nothing happens.
    void reload() override
    {
        if (m_index >= 0)
            start(m_history.at(m_index), false);
    }
    // Counts the call even when nothing is loading, but reports a failure only for a load under
    // way. Stopping an idle page therefore fires no callback.
    void stopLoading() override
    {
        ++stops;
        if (m_loading)
            end(false);
    }
    bool canGoBack() const override { return m_index > 0; }
    bool canGoForward() const override { return m_index + 1 < m_history.size(); }
    bool isLoading() const override { return m_loading; }
    // The address of the last finished page. During a load it is still the old one, because the
    // history moves only in end().
    QUrl url() const override { return m_index >= 0 ? m_history.at(m_index) : QUrl(); }

    // A navigation the page starts, as a click on a link does; false when the veto refused it.
    bool navigate(const QUrl &url)
    {
        // A view whose veto was not set lets everything through. Each navigation made here is
        // asked as one of the main frame.
        if (shouldStartLoad && !shouldStartLoad(url, true)) {
            refused.append(url);
            return false;
        }
        start(url, true);
        return true;
    }
    void finish() { end(true); }
    void fail() { end(false); }

    QList<QUrl> loads;
    QList<QUrl> refused;
    int stops = 0;

private:
    // Moves through the history by way of the veto. navigate() marks the load as a new entry, so
    // the target index has to be written after it returns, or end() would append a copy instead of
    // moving.
    void go(int step)
    {
        const int to = m_index + step;
        if (to >= 0 && to < m_history.size() && navigate(m_history.at(to)))
            m_pendingIndex = to;
    }
    // The state is set before loadStarted is called, so a callback that asks isLoading() gets
    // true. A pending index of -2 means that a new entry is to be appended; otherwise it is the
    // index to stand on once the load succeeds.
    void start(const QUrl &url, bool newEntry)
    {
        m_loading = true;
        m_pending = url;
        m_pendingIndex = newEntry ? -2 : m_index;
        if (loadStarted)
            loadStarted();
    }
    // Settles the pending load before telling the screen, so the callbacks read the final history.
    // A failure leaves history and index as they were.
    void end(bool ok)
    {
        m_loading = false;
        if (ok) {
            if (m_pendingIndex == -2) {
                // A new page drops the entries ahead of the current one, as browsers do. With
                // history [a, b, c] and index 0, loading d keeps mid(0, 1) = [a] and gives [a, d]
                // with index 1.
                m_history = m_history.mid(0, m_index + 1);
                m_history.append(m_pending);
                m_index = int(m_history.size()) - 1;
            } else {
                m_index = m_pendingIndex;
            }
            if (loadFinished)
                loadFinished();
        } else if (loadFailed) {
            loadFailed(QStringLiteral("failed"));
        }
    }

    QPointer<QWidget> m_widget;
    FakeWebView **m_alive;
    QList<QUrl> m_history;
    // -1 until a first load has finished; then canGoBack() and canGoForward() are both false, the
    // latter because 0 < 0 fails on the empty history.
    int m_index = -1;
    bool m_loading = false;
    QUrl m_pending;
    int m_pendingIndex = -2;
};

// Hands out fake page views and remembers the newest in last, which turns null when that view is
// destroyed. The tests reach the page only through this pointer, so it must be read after the
// screen is made.
class FakeWebViewFactory final : public WebViewFactory {
public:
    std::unique_ptr<WebView> createWebView(QWidget *parent) override
    {
        ++made;
        return std::make_unique<FakeWebView>(parent, &last);
    }

    FakeWebView *last = nullptr;
    int made = 0;
};

// Opens the data source's own store to the test, so a list can be filled by hand without a
// download.
class MadeList final : public WebcamsDataSource {
public:
    explicit MadeList(int listType) { setDataStorage(listType); }
    void add(const Webcam &webcam) { m_webcamsDictionary.append(webcam); }
};

// Builds a webcam by hand. The id is what the tests later meet in the page address: id "1" gives a
// link ending in /page/webcam/1.
Webcam directoryWebcam(const QString &id)
{
    Webcam webcam = WebcamElement::initNewWebcamTravel(id);
    webcam->setTitle(QStringLiteral("Harbour of Bergen"));
    webcam->setGeoRSSPoint(QStringLiteral("60.39 5.32"));
    webcam->setType(2);
    return webcam;
}

// The titles of the shown sheet's buttons, in order.
QStringList sheetButtons(ActionSheet *sheet)
{
    // The null check sits in the loop condition, so a missing sheet gives an empty list rather
    // than a crash.
    QStringList titles;
    for (int i = 0; sheet && i < sheet->numberOfButtons(); ++i)
        titles << sheet->buttonTitleAtIndex(i);
    return titles;
}

// The English text of one of the browser's button keys.
QString localized(const QString &key)
{
    // The _tk suffix works on literals only, so a key held in a variable has to be matched to its
    // literal here. A key not listed comes back unchanged and would show up as such in a failed
    // comparison; add new buttons to this chain.
    if (key == QLatin1String("ButtonExternalSafari"))
        return Bundle::localizedString("ButtonExternalSafari"_tk);
    if (key == QLatin1String("ButtonExternalChrome"))
        return Bundle::localizedString("ButtonExternalChrome"_tk);
    if (key == QLatin1String("ButtonExternalArticles"))
        return Bundle::localizedString("ButtonExternalArticles"_tk);
    if (key == QLatin1String("ButtonMapsNearbyCancel"))
        return Bundle::localizedString("ButtonMapsNearbyCancel"_tk);
    return key;
}

// A person's click on a bar item's button.
void clickItem(BarButtonItem *item)
{
    // A failed check returns from this helper only. The test is marked as failed, but its own code
    // goes on after the call.
    QVERIFY(item);
    QWidget *widget = item->barWidget();
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// Qt Test pairs each name_data slot with the slot of that name and runs init() and cleanup()
// around every data row. The data slot itself runs before init(), so it may not use the fixtures
// below.
class tst_WebViewController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Installed once and ahead of all data slots, because openInBrowserThatFailsSaysWhy_data()
    // already looks up translated texts.
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void init();
    void cleanup();

    void hostRule_data();
    void hostRule();
    void settingRefusesSuffixesThatAreNoHosts_data();
    void settingRefusesSuffixesThatAreNoHosts();
    void toolbarFollowsLoadsFailuresAndHistory();
    void configuredPageLoadsOnceAtTheFirstAnimatedAppearance();
    void configuredAddressOffTheListIsRefused();
    void networkUseCountsEachLoadOnce_data();
    void networkUseCountsEachLoadOnce();
    void outsideChoices_data();
    void outsideChoices();
    void openInBrowserThatFailsSaysWhy_data();
    void openInBrowserThatFailsSaysWhy();
    void aNonWebAddressGoesNowhere_data();
    void aNonWebAddressGoesNowhere();
    void doneDismissesTheTabletBrowser();
    void withoutTheModuleThePageOpensOutside_data();
    void withoutTheModuleThePageOpensOutside();

private:
    // Returns null when the screen does not appear in time, so callers check the result before
    // using it.
    WebViewController *push(const QString &address, bool wikipedia = false, bool animated = true);
    void setSetting(const QString &key, const QString &value);
    void installArticlesHandler();

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<OfflineDirectoryServer> m_directory;
    std::unique_ptr<FakeWebViewFactory> m_factory;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<MadeList> m_list;
    // The person's own XDG folders, kept from init() to cleanup().
    QByteArray m_configHome;
    QByteArray m_dataHome;
};

// Builds a fresh program for each data row: recorder, directory server, settings, fake page views,
// then the delegate and the window with its navigation. The recorder and the factory are installed
// before any screen can ask for them.
void tst_WebViewController::init()
{
    m_paths = std::make_unique<TestPaths>();
    m_launcher = std::make_unique<RecordingLauncher>();
    DesktopLauncher::setShared(m_launcher.get());
    Animator::setDurationsZero(true);
    m_directory = std::make_unique<OfflineDirectoryServer>();
    QVERIFY(m_directory->start(LoopbackHttpServer::Mode::OwnThread));
    QVERIFY(Configuration::setup());
    UserDefaults::standardUserDefaults().setArgumentValues(m_directory->configuration());
    m_factory = std::make_unique<FakeWebViewFactory>();
    WebViewLoader::setFactory(m_factory.get());
    NetworkIndicator::shared().resetNetworkUse();
    // The desktop's handlers are the test's: none until a test installs one.
    m_configHome = qgetenv("XDG_CONFIG_HOME");
    m_dataHome = qgetenv("XDG_DATA_HOME");
    // By the desktop standards the first folder holds mimeapps.list and the second the
    // applications folder. Both are pointed below the test's root, so handlers installed on the
    // machine under the person's home are not found.
    qputenv("XDG_CONFIG_HOME", (m_paths->root() + QStringLiteral("/xdg/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (m_paths->root() + QStringLiteral("/xdg/share")).toUtf8());
    m_delegate = std::make_unique<LocationsAppDelegate>();
    ProgramScreens::install();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    m_delegate->setRevealNavigationController(m_navigation.get());
    m_window->show();
    // Clicks need a window that is really on screen; clickItem() checks that the button is
    // visible.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Also runs after a failed test, which may have left a presented or pushed screen behind, so the
// navigation is emptied before the objects go.
void tst_WebViewController::cleanup()
{
    WebcamScreens::setMaker({});
    m_window->hide();
    m_navigation->dismissViewController(false);
    m_navigation->popToRootViewController(false);
    // The delegate was given plain pointers to the window and the navigation, so it goes before
    // them. The list goes after the controllers, because the details screen was handed a plain
    // pointer to it.
    m_delegate.reset();
    m_navigation.reset();
    m_window.reset();
    m_root.reset();
    m_list.reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    // The loader lets go of the factory before the factory is destroyed, and the factory goes only
    // after the controllers, since a dying page view still writes to it. The launcher further down
    // follows the same pattern.
    WebViewLoader::setFactory(nullptr);
    WebViewLoader::setModuleDirectory(QString());
    WebViewLoader::setRunsAsRoot(std::nullopt);
    m_factory.reset();
    m_directory.reset();
    UserDefaults::standardUserDefaults().setArgumentValues({});
    DesktopLauncher::setShared(nullptr);
    m_launcher.reset();
    Animator::setDurationsZero(false);
    Device::currentDevice().reset();
    NetworkIndicator::shared().resetNetworkUse();
    // A variable that was not set before comes back empty, which the XDG base directory standard
    // treats like an unset one.
    qputenv("XDG_CONFIG_HOME", m_configHome);
    qputenv("XDG_DATA_HOME", m_dataHome);
    m_paths.reset();
}

WebViewController *tst_WebViewController::push(const QString &address, bool wikipedia, bool animated)
{
    // Each call makes a new screen, and with it a new page view in m_factory->last. With animated
    // true the configured page starts loading as the screen appears; with false it does not load
    // yet.
    auto *screen = new WebViewController(m_root.get());
    screen->initLocation(address, QStringLiteral("A page"), wikipedia);
    m_navigation->pushViewController(screen, animated);
    if (!QTest::qWaitFor([screen] { return screen->isAppeared(); }, kTimeout))
        return nullptr;
    return screen;
}

void tst_WebViewController::setSetting(const QString &key, const QString &value)
{
    // Starts from the directory's values each time, so the map passed on differs in one key only.
    // A second call does not carry over the key of the first.
    QVariantMap values = m_directory->configuration();
    values.insert(key, value);
    UserDefaults::standardUserDefaults().setArgumentValues(values);
}

// A desktop entry for the article reader's links, as a person's desktop would have it.
void tst_WebViewController::installArticlesHandler()
{
    // The folders do not exist until now. The association names articles.desktop, so the entry
    // written below must keep exactly that file name and lie in the applications folder. The tests
    // call this before they push the screen.
    const QString root = m_paths->root();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/xdg/config")) &&
            QDir().mkpath(root + QStringLiteral("/xdg/share/applications")));
    QFile associations(root + QStringLiteral("/xdg/config/mimeapps.list"));
    QVERIFY(associations.open(QIODevice::WriteOnly));
    associations.write("[Default Applications]\nx-scheme-handler/x-articles=articles.desktop\n");
    associations.close();
    QFile entry(root + QStringLiteral("/xdg/share/applications/articles.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Articles\nExec=articles %u\n");
    entry.close();
}

// The rule the rows pin down: a suffix with a leading dot matches hosts below the domain but not
// the domain itself, and one without a dot matches the domain and its subdomains. Only http and
// https addresses with a host can match, and about:blank passes without one.
void tst_WebViewController::hostRule_data()
{
    QTest::addColumn<QString>("suffixes");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");

    const QString dotted = QStringLiteral(".webcams.example.net");
    const QString undotted = QStringLiteral("dederu.example");
    QTest::newRow("dotted: a host below") << dotted << "https://www.webcams.example.net/webcam/1" << true;
    QTest::newRow("dotted: a host two below") << dotted << "http://a.b.webcams.example.net/" << true;
    QTest::newRow("dotted: the bare domain") << dotted << "https://webcams.example.net/" << false;
    // The host ends in "webcams.example.net", but the character before that is a hyphen, so the
    // suffix with its dot does not fit.
    QTest::newRow("dotted: a longer name ending alike") << dotted << "https://evil-webcams.example.net/" << false;
    QTest::newRow("undotted: the domain") << undotted << "http://dederu.example/" << true;
    QTest::newRow("undotted: a subdomain") << undotted << "http://www.dederu.example/about" << true;
    // A bare comparison of endings would accept this host, as "notdederu.example" ends in
    // "dederu.example". The match has to begin at a label.
    QTest::newRow("undotted: not plus the domain") << undotted << "http://notdederu.example/" << false;
    QTest::newRow("undotted: the domain as a label") << undotted << "http://dederu.example.evil.net/" << false;
    QTest::newRow("upper-case suffix in the setting") << ".Webcams.Example.NET"
                                                      << "https://www.webcams.example.net/" << true;
    // QUrl lower-cases scheme and host while parsing, so this row covers the address side and the
    // row before it the setting's side.
    QTest::newRow("upper-case host") << dotted << "HTTPS://WWW.WEBCAMS.EXAMPLE.NET/" << true;
    QTest::newRow("the later of several suffixes") << ".webcams.example.net,dederu.example,127.0.0.1"
                                                   << "http://127.0.0.1:8080/page" << true;
    // Such a value reaches the rule only because setSetting() writes straight to the defaults;
    // Configuration::setup() refuses a list with blanks, as the next test shows.
    QTest::newRow("blanks around suffixes") << " .a.example , dederu.example "
                                            << "http://dederu.example/" << true;
    QTest::newRow("off every suffix") << ".webcams.example.net,dederu.example"
                                      << "https://example.org/" << false;
    QTest::newRow("javascript: refused") << dotted << "javascript:alert(document.cookie)" << false;
    QTest::newRow("data: refused") << dotted << "data:text/html,<p>hello</p>" << false;
    QTest::newRow("file: refused") << dotted << "file:///etc/passwd" << false;
    // The host alone would pass under this suffix, so the refusal rests on the scheme.
    QTest::newRow("ftp: refused on a listed host") << dotted << "ftp://www.webcams.example.net/x" << false;
    QTest::newRow("http without a host") << dotted << "http:///webcam/1" << false;
    QTest::newRow("about:blank allowed") << dotted << "about:blank" << true;
    QTest::newRow("other about: pages refused") << dotted << "about:config" << false;
    QTest::newRow("nothing allowed without suffixes") << ""
                                                      << "https://www.webcams.example.net/" << false;
}

void tst_WebViewController::hostRule()
{
    QFETCH(QString, suffixes);
    QFETCH(QString, address);
    QFETCH(bool, allowed);

    setSetting(Configuration::kBrowserAllowedHostSuffixes, suffixes);
    QCOMPARE(WebViewController::isAllowedAddress(QUrl(address), WebViewController::allowedHostSuffixes()), allowed);
}

void tst_WebViewController::settingRefusesSuffixesThatAreNoHosts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the default form") << ".webcams.example.net,.wikipedia.org,dederu.example.net" << true;
    QTest::newRow("upper case") << ".Example.NET" << true;
    QTest::newRow("an address") << "127.0.0.1" << true;
    QTest::newRow("with a scheme") << ".example.net,https://example.org" << false;
    QTest::newRow("with a path") << "example.org/path" << false;
    QTest::newRow("with a port") << "example.org:8080" << false;
    QTest::newRow("a blank inside") << ".example.net, example.org" << false;
    QTest::newRow("an empty suffix") << ".example.net,,example.org" << false;
    QTest::newRow("a lone dot") << "." << false;
}

void tst_WebViewController::settingRefusesSuffixesThatAreNoHosts()
{
    QFETCH(QString, value);
    QFETCH(bool, accepted);

    QString error;
    const QString assignment = Configuration::kBrowserAllowedHostSuffixes + QLatin1Char('=') + value;
    // Goes through the same "key=value" form a command line uses. A refusal must return false and
    // name the key in the error text, so the person can tell which setting was wrong.
    QCOMPARE(Configuration::setup({assignment}, &error), accepted);
    if (!accepted)
        QVERIFY2(error.contains(Configuration::kBrowserAllowedHostSuffixes), qPrintable(error));
    // Puts the settings back as init() made them, in the same order: setup first, then the
    // directory's values.
    QVERIFY(Configuration::setup());
    UserDefaults::standardUserDefaults().setArgumentValues(m_directory->configuration());
}

void tst_WebViewController::toolbarFollowsLoadsFailuresAndHistory()
{
    const QString first = m_directory->baseURL() + QStringLiteral("/page/webcam/1");
    WebViewController *screen = push(first);
    QVERIFY(screen);
    FakeWebView *page = m_factory->last;
    QVERIFY(page);
    SFToolbar *toolbar = screen->toolbar();
    // Checks all seven places of the bar: flexible spaces at the even ones, back at 1, forward at
    // 5, and at 3 either the indicator or the reload button. The indicator is expected to spin in
    // both states, since it is swapped out of the bar rather than stopped.
    const auto expectBar = [&](bool loading, bool back, bool forward) {
        const QList<BarButtonItem *> items = toolbar->items();
        QCOMPARE(items.size(), 7);
        QCOMPARE(items.at(1), screen->buttonLeft());
        QCOMPARE(items.at(3), loading ? screen->statusInd() : screen->buttonReload());
        QCOMPARE(items.at(5), screen->buttonRight());
        for (int i : {0, 2, 4, 6})
            QCOMPARE(items.at(i)->systemItem(), BarButtonItem::SystemItem::FlexibleSpace);
        QCOMPARE(screen->buttonLeft()->isEnabled(), back);
        QCOMPARE(screen->buttonRight()->isEnabled(), forward);
        QCOMPARE(screen->buttonReload()->isEnabled(), !loading);
        QCOMPARE(screen->statusIndicator()->isAnimating(), true);
    };

    // Loading the first page: the indicator in the reload slot, everything disabled.
    QCOMPARE(page->loads, QList<QUrl>{QUrl(first)});
    expectBar(true, false, false);
    page->finish();
    expectBar(false, false, false);
    // The toolbar stands at the bottom, the page above it.
    QCOMPARE(toolbar->geometry().bottom(), screen->view()->rect().bottom());
    QCOMPARE(page->widget()->geometry().height(), toolbar->y());

    // A followed link, then back through the button.
    QVERIFY(page->navigate(QUrl(m_directory->baseURL() + QStringLiteral("/article/Bergen"))));
    expectBar(true, false, false);
    page->finish();
    expectBar(false, true, false);
    clickItem(screen->buttonLeft());
    // The page's index is still 1 until the load ends, so canGoBack() is true here. Both buttons
    // must be off all the same, because a running load disables them whatever the history says.
    expectBar(true, false, false);
    page->finish();
    expectBar(false, false, true);
    QCOMPARE(page->url(), QUrl(first));
    clickItem(screen->buttonRight());
    page->finish();
    // Going forward moves the index from 0 to 1 and keeps both entries, so back is available and
    // forward is not.
    expectBar(false, true, false);

    // A failed reload leaves the page and enables the bar again, with no message.
    clickItem(screen->buttonReload());
    expectBar(true, false, false);
    page->fail();
    // The failed reload left the index at 1, hence back stays enabled.
    expectBar(false, true, false);
    QVERIFY(ButtonPanel::visiblePanels().isEmpty());
}

void tst_WebViewController::configuredPageLoadsOnceAtTheFirstAnimatedAppearance()
{
    const QString address = m_directory->baseURL() + QStringLiteral("/page/webcam/1");
    // Shown without animation first: nothing loads yet.
    WebViewController *screen = push(address, false, false);
    QVERIFY(screen);
    FakeWebView *page = m_factory->last;
    QVERIFY(page);
    // The page view is made with the screen, even though its load waits for an animated
    // appearance.
    QVERIFY(page->loads.isEmpty());
    // Another screen over it, then back with animation: the one load.
    auto *over = new ViewController(m_root.get());
    m_navigation->pushViewController(over, true);
    QTRY_VERIFY_WITH_TIMEOUT(over->isAppeared(), kTimeout);
    m_navigation->popViewController(true);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
    QCOMPARE(page->loads, QList<QUrl>{QUrl(address)});
    page->finish();
    // And never again.
    over = new ViewController(m_root.get());
    m_navigation->pushViewController(over, true);
    QTRY_VERIFY_WITH_TIMEOUT(over->isAppeared(), kTimeout);
    m_navigation->popViewController(true);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
    QCOMPARE(page->loads.size(), 1);
    // Being covered and shown again keeps the same page view, so its history survives.
    QCOMPARE(m_factory->made, 1);
}

void tst_WebViewController::configuredAddressOffTheListIsRefused()
{
    setSetting(Configuration::kBrowserAllowedHostSuffixes, QStringLiteral(".webcams.example.net"));
    const QString address = m_directory->baseURL() + QStringLiteral("/page/webcam/1");
    WebViewController *screen = push(address);
    QVERIFY(screen);
    FakeWebView *page = m_factory->last;
    QVERIFY(page);
    // The veto stops the load before loadStarted is called, so nothing is counted and the reload
    // button keeps its place in the bar.
    QCOMPARE(page->refused, QList<QUrl>{QUrl(address)});
    QVERIFY(!page->isLoading());
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    QCOMPARE(screen->toolbar()->items().at(3), screen->buttonReload());
}

void tst_WebViewController::networkUseCountsEachLoadOnce_data()
{
    // Steps to play in order, separated by a comma and a blank.
    QTest::addColumn<QString>("end");
    QTest::newRow("after a load") << "finish";
    QTest::newRow("after a failure") << "fail";
    QTest::newRow("leaving mid-load") << "leave";
    QTest::newRow("leaving after a load") << "finish, leave";
    QTest::newRow("a second load while counted") << "start again, finish";
}

// The count is 1 from elsewhere and 2 during the load, and must end at 1 on every path. For "start
// again, finish", counting the second start too would give 3 and then 2; for "finish, leave",
// releasing twice would give 0.
void tst_WebViewController::networkUseCountsEachLoadOnce()
{
    QFETCH(QString, end);

    // One use counted elsewhere, which the browser must leave alone.
    NetworkIndicator::shared().increaseNetworkUse();
    WebViewController *screen = push(m_directory->baseURL() + QStringLiteral("/page/webcam/1"));
    QVERIFY(screen);
    FakeWebView *page = m_factory->last;
    QVERIFY(page && page->isLoading());
    QCOMPARE(NetworkIndicator::shared().count(), 2);
    for (const QString &step : end.split(QStringLiteral(", "))) {
        if (step == QLatin1String("finish"))
            page->finish();
        else if (step == QLatin1String("fail"))
            page->fail();
        else if (step == QLatin1String("start again"))
            QVERIFY(page->navigate(QUrl(m_directory->baseURL() + QStringLiteral("/article/Bergen"))));
        else if (step == QLatin1String("leave")) {
            m_navigation->popViewController(true);
            // Screen and page are still read after the pop, so the test relies on popping not to
            // delete them.
            QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared() && m_root->isAppeared(), kTimeout);
            QVERIFY(page->stops >= 1);
        }
    }
    QCOMPARE(NetworkIndicator::shared().count(), 1);
}

void tst_WebViewController::outsideChoices_data()
{
    QTest::addColumn<bool>("chrome");
    QTest::addColumn<bool>("article");
    QTest::addColumn<bool>("handler");
    QTest::addColumn<QStringList>("buttons"); // empty: the text button

    // The buttons are held as keys, not texts, so the expected program can be looked up by the
    // same key in the test.
    const QString browser = QStringLiteral("ButtonExternalSafari");
    const QString chrome = QStringLiteral("ButtonExternalChrome");
    const QString articles = QStringLiteral("ButtonExternalArticles");
    const QString cancel = QStringLiteral("ButtonMapsNearbyCancel");
    QTest::newRow("nothing else: the text button") << false << false << false << QStringList();
    QTest::newRow("a page never offers the reader") << false << false << true << QStringList();
    QTest::newRow("an article without a reader") << false << true << false << QStringList();
    QTest::newRow("the second browser") << true << false << false << QStringList{browser, chrome, cancel};
    QTest::newRow("an article with a reader") << false << true << true << QStringList{browser, articles, cancel};
    QTest::newRow("both") << true << true << true << QStringList{browser, chrome, articles, cancel};
}

void tst_WebViewController::outsideChoices()
{
    QFETCH(bool, chrome);
    QFETCH(bool, article);
    QFETCH(bool, handler);
    QFETCH(QStringList, buttons);

    // The default opener is there in every row; only the second browser and the reader vary.
    QSet<QString> programs{QStringLiteral("xdg-open")};
    if (chrome)
        programs << QStringLiteral("chromium");
    m_launcher->setPrograms(programs);
    if (handler)
        installArticlesHandler();
    // Two "http://" in the address: the reader's form replaces both.
    const QString address =
        m_directory->baseURL() + QStringLiteral("/article/Bergen?from=http://127.0.0.1/page/webcam/1");
    const QString readerForm = QString(address).replace(QStringLiteral("http://"), QStringLiteral("x-articles://"));
    QVERIFY(readerForm.count(QStringLiteral("x-articles://")) == 2);

    // QVERIFY returns without a value and so cannot stand in a lambda that returns a pointer;
    // failures come back as null and are checked by the caller.
    const auto open = [&]() -> WebViewController * {
        WebViewController *screen = push(address, article);
        if (!screen || !m_factory->last)
            return nullptr;
        m_factory->last->finish();
        // Somewhere else since: the configured address still goes out.
        if (!m_factory->last->navigate(QUrl(m_directory->baseURL() + QStringLiteral("/page/webcam/2"))))
            return nullptr;
        m_factory->last->finish();
        return screen;
    };
    WebViewController *screen = open();
    QVERIFY(screen);
    QCOMPARE(screen->canHandleChrome(), chrome);
    QCOMPARE(screen->canHandleArticles(), article && handler);
    auto *right = qobject_cast<ZRBarButtonItem *>(screen->navigationItem()->rightBarButtonItem());
    QVERIFY(right);
    // With one way out there is nothing to choose, so the click must start the opener at once and
    // show no sheet.
    if (buttons.isEmpty()) {
        QCOMPARE(right->button()->text(), Bundle::localizedString("ButtonExternalSafari"_tk));
        clickItem(right);
        QVERIFY(ActionSheet::visibleActionSheets().isEmpty());
        QCOMPARE(m_launcher->starts().size(), 1);
        QCOMPARE(m_launcher->starts().constFirst().program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));
        QCOMPARE(m_launcher->starts().constFirst().arguments, QStringList{address});
        return;
    }
    // Program and single argument expected per button. An empty program marks the cancel button,
    // after which nothing may have been started.
    const QMap<QString, std::pair<QString, QString>> expected{
        {QStringLiteral("ButtonExternalSafari"), {QStringLiteral("xdg-open"), address}},
        {QStringLiteral("ButtonExternalChrome"), {QStringLiteral("chromium"), address}},
        {QStringLiteral("ButtonExternalArticles"), {QStringLiteral("xdg-open"), readerForm}},
        {QStringLiteral("ButtonMapsNearbyCancel"), {QString(), QString()}}};
    QStringList titles;
    for (const QString &key : buttons)
        titles << localized(key);
    for (const QString &key : buttons) {
        // Forgets the start made by the button before, so the count of 1 below holds for this
        // button alone.
        m_launcher->clear();
        clickItem(right);
        QTRY_COMPARE_WITH_TIMEOUT(ActionSheet::visibleActionSheets().size(), 1, kTimeout);
        ActionSheet *sheet = ActionSheet::visibleActionSheets().constFirst();
        QCOMPARE(sheet->title(), Bundle::localizedString("BookmarksActionTitle"_tk));
        QCOMPARE(sheetButtons(sheet), titles);
        QCOMPARE(sheet->cancelButtonIndex(), titles.size() - 1);
        QVERIFY(clickPanelButton(localized(key)));
        // The sheet must be gone before the next round, which again expects exactly one.
        QTRY_VERIFY_WITH_TIMEOUT(ActionSheet::visibleActionSheets().isEmpty(), kTimeout);
        const auto [program, argument] = expected.value(key);
        if (program.isEmpty()) {
            QVERIFY(m_launcher->starts().isEmpty());
            continue;
        }
        QCOMPARE(m_launcher->starts().size(), 1);
        QCOMPARE(m_launcher->starts().constFirst().program, RecordingLauncher::pathOf(program));
        QCOMPARE(m_launcher->starts().constFirst().arguments, QStringList{argument});
    }
}

void tst_WebViewController::openInBrowserThatFailsSaysWhy_data()
{
    QTest::addColumn<bool>("opener");  // xdg-open is installed
    QTest::addColumn<bool>("starts");  // it can run
    // The code is handed back by the recording launcher as the opener's own: 3 and 4 have their
    // own reasons, while 1 falls to the general text with the number filled in.
    QTest::addColumn<int>("exitCode"); // how it ends
    QTest::addColumn<QString>("reason"); // the alert's reason; none: no alert
    QTest::newRow("opened") << true << true << 0 << QString();
    QTest::newRow("no opener") << false << true << 0 << Bundle::localizedString("OpenProblemNoOpener"_tk);
    QTest::newRow("it cannot run") << true << false << 0 << Bundle::localizedString("OpenProblemOpenerCrashed"_tk);
    QTest::newRow("no browser") << true << true << 3 << Bundle::localizedString("OpenProblemNoHandler"_tk);
    QTest::newRow("the browser failed") << true << true << 4 << Bundle::localizedString("OpenProblemHandlerFailed"_tk);
    QTest::newRow("another failure") << true << true << 1
                                     << Bundle::localizedString("OpenProblemOpenerFailed"_tk).arg(1);
}

void tst_WebViewController::openInBrowserThatFailsSaysWhy()
{
    QFETCH(bool, opener);
    QFETCH(bool, starts);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    m_launcher->setPrograms(opener ? QSet<QString>{QStringLiteral("xdg-open")} : QSet<QString>());
    m_launcher->setStartSucceeds(starts);
    m_launcher->setExitCode(exitCode);
    WebViewController *screen = push(m_directory->baseURL() + QStringLiteral("/page/webcam/1"));
    QVERIFY(screen && m_factory->last);
    m_factory->last->finish();
    auto *right = qobject_cast<ZRBarButtonItem *>(screen->navigationItem()->rightBarButtonItem());
    QVERIFY(right);
    QCOMPARE(right->button()->text(), Bundle::localizedString("ButtonExternalSafari"_tk));
    clickItem(right);
    // The recorder notes the attempt even when the start is set to fail, so "it cannot run" also
    // counts 1. Only a missing opener gives 0.
    QCOMPARE(m_launcher->starts().size(), opener ? 1 : 0);
    if (reason.isEmpty()) {
        // Absence cannot be waited for, so the event loop gets a short time in which a late alert
        // would appear.
        QTest::qWait(50);
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlertViews().size(), 1, kTimeout);
    const QString message = AlertView::visibleAlertViews().constFirst()->message();
    // The message is a general sentence, a blank and the reason, so both parts are checked
    // together.
    QCOMPARE(message, Bundle::localizedString("OpenOutsideFailed"_tk) + QLatin1Char(' ') + reason);
    QVERIFY(clickPanelButton(Bundle::localizedString("Ok"_tk)));
    QTRY_VERIFY_WITH_TIMEOUT(AlertView::visibleAlertViews().isEmpty(), kTimeout);
    QCOMPARE(m_navigation->topViewController(), screen);
}

void tst_WebViewController::aNonWebAddressGoesNowhere_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("another program's scheme") << "x-articles://www.wikipedia.org/wiki/Bergen";
    // Has no scheme at all. Handed to a browser as an argument it would be read as an option, not
    // as an address.
    QTest::newRow("an option for the browser") << "--user-data-dir=/tmp/x";
}

void tst_WebViewController::aNonWebAddressGoesNowhere()
{
    QFETCH(QString, address);

    // Offers all three ways out, so that each one is seen to refuse the address. The second
    // browser is present here under another program name than in outsideChoices().
    m_launcher->setPrograms({QStringLiteral("xdg-open"), QStringLiteral("google-chrome")});
    installArticlesHandler();
    WebViewController *screen = push(address, true);
    QVERIFY(screen);
    QVERIFY(screen->canHandleChrome() && screen->canHandleArticles());
    auto *right = qobject_cast<ZRBarButtonItem *>(screen->navigationItem()->rightBarButtonItem());
    QVERIFY(right);
    for (const char *key : {"ButtonExternalSafari", "ButtonExternalChrome", "ButtonExternalArticles"}) {
        clickItem(right);
        QTRY_COMPARE_WITH_TIMEOUT(ActionSheet::visibleActionSheets().size(), 1, kTimeout);
        QVERIFY(clickPanelButton(localized(QString::fromLatin1(key))));
        QTRY_VERIFY_WITH_TIMEOUT(ActionSheet::visibleActionSheets().isEmpty(), kTimeout);
    }
    QVERIFY(m_launcher->starts().isEmpty());
    // The second browser refuses such an address of its own accord too.
    QVERIFY(!BrowserOpener::sharedInstance().openInChrome(QUrl(address)));
    QVERIFY(m_launcher->starts().isEmpty());
}

void tst_WebViewController::doneDismissesTheTabletBrowser()
{
    // Set before the screen is made, so the screen is built for the tablet.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    m_window->resize(768, 1024);
    const Webcam webcam = directoryWebcam(QStringLiteral("1"));
    auto *screen = qobject_cast<WebViewController *>(
        WebcamScreens::make(WebcamScreens::Kind::WebPage, webcam, WebcamScreens::Place::Presented));
    QVERIFY(screen);
    QVERIFY(screen->modal());
    QCOMPARE(screen->externalLink(), m_directory->baseURL() + QStringLiteral("/page/webcam/1"));
    QCOMPARE(screen->wikipedia(), false);
    auto *navigation = new NavigationController(screen, m_root.get());
    // Makes the new navigation controller the owner of the screen, so the two are destroyed
    // together.
    screen->setParent(navigation);
    m_navigation->presentViewController(navigation, true);
    QTRY_VERIFY_WITH_TIMEOUT(screen->isAppeared(), kTimeout);
    QCOMPARE(m_factory->last->loads, QList<QUrl>{QUrl(screen->externalLink())});
    BarButtonItem *done = screen->navigationItem()->leftBarButtonItem();
    QVERIFY(done);
    QCOMPARE(done->title(), Bundle::localizedString("Done"_tk));
    // Pressed while the page is still loading, as finish() was not called. The count of 0 at the
    // end shows that dismissing the screen gives up its network use.
    clickItem(done);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isAppeared() && m_navigation->presentedViewController() == nullptr, kTimeout);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
}

void tst_WebViewController::withoutTheModuleThePageOpensOutside_data()
{
    // With moduleThere false the loader gets an empty folder. In the second row the module can be
    // found, and it is the combination of root and the unset variable that stops it.
    QTest::addColumn<bool>("moduleThere");
    QTest::addColumn<bool>("root");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no module in its folder") << false << false << "not found";
    QTest::newRow("root without the sandbox variable") << true << true << "QTWEBENGINE_DISABLE_SANDBOX";
}

void tst_WebViewController::withoutTheModuleThePageOpensOutside()
{
    QFETCH(bool, moduleThere);
    QFETCH(bool, root);
    QFETCH(QString, problem);

    QTemporaryDir empty;
    // Takes out the fake from init(), so the loader has to look for the real module.
    WebViewLoader::setFactory(nullptr);
    WebViewLoader::setModuleDirectory(moduleThere ? TestFolders::modules() : empty.path());
    WebViewLoader::setRunsAsRoot(root);
    const QByteArray sandbox = qgetenv(WebViewLoader::kDisableSandboxVariable);
    qunsetenv(WebViewLoader::kDisableSandboxVariable);
    // A failed check leaves the function early, so the variable is restored by a guard and not at
    // the end. A null value means it was not set before, and then nothing is put back.
    const auto restore = qScopeGuard([&] {
        if (!sandbox.isNull())
            qputenv(WebViewLoader::kDisableSandboxVariable, sandbox);
    });
    m_delegate->reachabilityChanged(2);

    // From the details screen's row, as a person taps it.
    const Webcam webcam = directoryWebcam(QStringLiteral("1"));
    // Held in a member and not a local, because the details screen keeps being shown until
    // cleanup().
    m_list = std::make_unique<MadeList>(WebcamListTypeNew);
    m_list->add(webcam);
    auto *details = new DetailViewController(m_root.get());
    details->initController(webcam, m_list.get(), 0);
    m_navigation->pushViewController(details, false);
    QTRY_VERIFY_WITH_TIMEOUT(details->isAppeared(), kTimeout);
    const QList<DetailViewController::Row> rows = details->actionRows();
    // The position in actionRows() serves as the row number in section 1 of the table. indexOf()
    // gives -1 for a missing row, which the check catches before it becomes an index path.
    const int row = int(rows.indexOf(DetailViewController::Row::WebPage));
    QVERIFY(row >= 0);
    TableView *table = details->tableView();
    // The click goes to the middle of the cell, so the row is scrolled into view first.
    table->scrollToRowAtIndexPath(IndexPath(row, 1), TableView::ScrollPositionNone, false);
    TableViewCell *cell = table->cellForRowAtIndexPath(IndexPath(row, 1));
    QVERIFY(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());

    QCOMPARE(m_launcher->starts().size(), 1);
    QCOMPARE(m_launcher->starts().constFirst().program, RecordingLauncher::pathOf(QStringLiteral("xdg-open")));
    QCOMPARE(m_launcher->starts().constFirst().arguments,
             QStringList{m_directory->baseURL() + QStringLiteral("/page/webcam/1")});
    // The loader keeps the reason for its refusal. The page went to the outside opener instead,
    // the details screen stayed on top, and the fake factory was not used.
    QVERIFY2(WebViewLoader::problem().contains(problem), qPrintable(WebViewLoader::problem()));
    QCOMPARE(m_navigation->topViewController(), details);
    QCOMPARE(m_factory->made, 0);
}

// The include after it is needed because the class with Q_OBJECT is declared in this source file,
// so its generated code has to be compiled here.
QTEST_MAIN(tst_WebViewController)
#include "tst_WebViewController.moc"
