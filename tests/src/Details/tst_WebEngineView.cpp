#include <memory>

#include <QTest>

#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "Details/WebViewController.h"
#include "Details/WebViewLoader.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/SFToolbar.h"
#include "Net/LoopbackHttpServer.h"
#include "Services/NetworkIndicator.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"
#include "WebView/WebView.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

using Route = LoopbackHttpServer::Route;

// Bound of every wait for a condition; the engine starts its processes on the first page.
constexpr int kTimeout = 60000;

// A page that is one link, covering all of it.
Route linkPage(const QString &id, const QString &target)
{
    const QString html = QStringLiteral("<!DOCTYPE html><html><body><a id=\"%1\" href=\"%2\" style=\"display:block;"
                                        "position:fixed;left:0;top:0;width:100%;height:100%\">%1</a></body></html>")
                             .arg(id, target);
    Route route = Route::text(html.toUtf8());
    route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return route;
}

// A person's click in the middle of the page, repeated until the page asks for a navigation (the
// page may take input a moment after it shows).
bool clickPage(WebView *page, const QList<QUrl> &asked)
{
    QWidget *view = page->widget();
    const qsizetype before = asked.size();
    for (int attempt = 0; attempt < 30; ++attempt) {
        QWidget *target = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        if (QTest::qWaitFor([&] { return asked.size() > before; }, 2000))
            return true;
    }
    return false;
}

} // namespace

// The real page view of the web view module, in the browser screen, against a loopback server.
class tst_WebEngineView : public QObject {
    Q_OBJECT

public:
    // The engine shares its OpenGL contexts with the program's windows, and run as root (as CI
    // runs) it needs its sandbox off, or it ends the process.
    static void initMain()
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        qputenv(WebViewLoader::kDisableSandboxVariable, "1");
    }

private Q_SLOTS:
    void initTestCase();
    void followsAllowedLinksRefusesOthersAndGoesBackAndForth();
    void cleanupTestCase();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_WebEngineView::initTestCase()
{
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    m_paths = std::make_unique<TestPaths>();
}

void tst_WebEngineView::cleanupTestCase()
{
    m_paths.reset();
}

void tst_WebEngineView::followsAllowedLinksRefusesOthersAndGoesBackAndForth()
{
    WebViewLoader::setModuleDirectory(TestFolders::modules());
    QVERIFY2(WebViewLoader::factory(), qPrintable(WebViewLoader::problem()));

    LoopbackHttpServer server;
    QVERIFY(server.start(LoopbackHttpServer::Mode::OwnThread));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // "localhost" is the same server under a name off the list.
    const QUrl offList(QStringLiteral("http://localhost:%1/off").arg(server.port()));
    server.setRoute(QStringLiteral("/a"), linkPage(QStringLiteral("a"), base + QStringLiteral("/b")));
    server.setRoute(QStringLiteral("/b"), linkPage(QStringLiteral("b"), offList.toString()));
    server.setRoute(QStringLiteral("/off"), linkPage(QStringLiteral("off"), QStringLiteral("about:blank")));
    QVERIFY(Configuration::setup(
        {Configuration::kBrowserAllowedHostSuffixes + QStringLiteral("=.webcams.example.net,127.0.0.1")}));
    Animator::setDurationsZero(true);
    NetworkIndicator::shared().resetNetworkUse();

    LocationsAppDelegate delegate;
    ViewController root;
    NavigationController navigation(&root);
    Window window;
    window.setRootViewController(&navigation);
    delegate.setWindow(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *screen = new WebViewController(&root);
    screen->initLocation(base + QStringLiteral("/a"), QStringLiteral("Loopback"), false);
    WebView *page = screen->webView();
    QVERIFY(page);
    // What the veto was asked, beside its answer.
    QList<QUrl> asked;
    const auto veto = page->shouldStartLoad;
    page->shouldStartLoad = [&asked, veto](const QUrl &url, bool mainFrame) {
        asked.append(url);
        return veto(url, mainFrame);
    };
    navigation.pushViewController(screen, true);

    // The first page loads; its link is allowed and followed, the next page's link off the list is
    // refused.
    const QUrl first(base + QStringLiteral("/a"));
    const QUrl second(base + QStringLiteral("/b"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->url() == first, kTimeout);
    QVERIFY(clickPage(page, asked));
    QCOMPARE(asked.constLast(), second);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->url() == second, kTimeout);
    QVERIFY(clickPage(page, asked));
    QCOMPARE(asked.constLast(), offList);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), kTimeout);
    QCOMPARE(page->url(), second);
    QCOMPARE(server.requestCount(QStringLiteral("/a")), 1);
    QCOMPARE(server.requestCount(QStringLiteral("/b")), 1);
    QCOMPARE(server.requestCount(QStringLiteral("/off")), 0);
    QVERIFY(screen->buttonLeft()->isEnabled());
    QVERIFY(!screen->buttonRight()->isEnabled());
    QCOMPARE(NetworkIndicator::shared().count(), 0);

    // Back and forward through the toolbar, with a person's clicks.
    const auto click = [](BarButtonItem *item) {
        QWidget *widget = item->barWidget();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    };
    click(screen->buttonLeft());
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->url() == first, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(screen->buttonRight()->isEnabled(), kTimeout);
    click(screen->buttonRight());
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->url() == second, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(screen->buttonLeft()->isEnabled() && !screen->buttonRight()->isEnabled(), kTimeout);
    QCOMPARE(server.requestCount(QStringLiteral("/off")), 0);
    QCOMPARE(page->url(), second);

    navigation.popViewController(false);
    QCOMPARE(NetworkIndicator::shared().count(), 0);
    window.hide();
    delete screen;
    QVERIFY(Configuration::setup());
    Animator::setDurationsZero(false);
    server.stop();
}

QTEST_MAIN(tst_WebEngineView)
#include "tst_WebEngineView.moc"
