/*
 * Checks how the support mail is composed, pictured and handed to an outside program. A recording
 * launcher stands where the desktop's mail tools would run, so a test reads back the arguments of
 * the start instead of sending anything. Mail goes either to a mail tool with separate arguments
 * or out as one mailto link, and both routes must carry the same recipient, subject and device
 * lines. The screenshot tests use a two-coloured screen, first taking the picture directly and
 * then going through the F1 key. Settings live in test folders that are set up before each test
 * and released after it.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "App/LocationsAppDelegate.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "Services/CrashReporter.h"
#include "Services/DeviceDescription.h"
#include "Services/MailComposer.h"
#include "UI/AlertView.h"
#include "UI/Device.h"
#include "UI/ViewController.h"
#include "UI/Window.h"
#include "support/RecordingLauncher.h"
#include "support/TestFolders.h"
#include "support/TestPaths.h"

namespace {

constexpr int kTimeout = 30000;
const QString kSupport = QStringLiteral("support@example.com");

// A screen whose upper half is red and lower half blue: a picture turned on its side shows it.
class HalvesScreen final : public ViewController {
public:
    // Both labels get stretch 1 with no margins or spacing, so the colour changes at half the
    // height and samples at a quarter and three quarters fall well inside one colour.
    void loadView() override
    {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const char *color : {"red", "blue"}) {
            auto *half = new QLabel;
            half->setAutoFillBackground(true);
            half->setStyleSheet(QStringLiteral("background: %1").arg(QLatin1String(color)));
            layout->addWidget(half, 1);
        }
        setView(view);
    }
};

// FullyDecoded turns percent escapes back into characters, so an escaped "&" or "#" compares equal
// to the one in the composed text.
QString queryValue(const QUrl &url, const QString &name)
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class tst_SupportMail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mail_data();
    void mail();
    void screenshotIsUpright_data();
    void screenshotIsUpright();
    void f1OverAPresentedScreen();

private:
    std::unique_ptr<TestPaths> m_paths;
};

void tst_SupportMail::initTestCase()
{
    MoviePlaybackLoader::setModuleDirectory(TestFolders::modules());
}

// The address is stored after the test folders and the configuration are set up. Each test
// compares the recipient with this value.
void tst_SupportMail::init()
{
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(Configuration::setup());
    UserDefaults::standardUserDefaults().setObject(kSupport, LocationsAppDelegate::kSupportMailAddressKey);
    Device::currentDevice().reset();
}

// Alerts left by a test are deleted first, so that the next test does not find them on screen. The
// test folders go last, after the objects that may still use them.
void tst_SupportMail::cleanup()
{
    for (AlertView *alert : AlertView::visibleAlertViews())
        delete alert;
    Device::currentDevice().reset();
    LocationsList::sharedLocationsList()->resetForTesting();
    m_paths.reset();
}

void tst_SupportMail::mail_data()
{
    QTest::addColumn<bool>("store");
    QTest::addColumn<bool>("mailProgram");
    QTest::newRow("store build, mail program") << true << true;
    QTest::newRow("test build, mail program") << false << true;
    QTest::newRow("store build, mail link") << true << false;
    QTest::newRow("test build, mail link") << false << false;
}

// Sends one support mail by the route the row names, then takes recipient, subject and body out of
// the recorded start and checks them the same way for both routes.
void tst_SupportMail::mail()
{
    QFETCH(bool, store);
    QFETCH(bool, mailProgram);
    UserDefaults::standardUserDefaults().setBool(store, CrashReporter::kStoreBuildKey);
    // The version text holds "#", "&" and spaces on purpose: unescaped in a link, "#" would start
    // the fragment and "&" a new query item, and the body would be cut there.
    UserDefaults::standardUserDefaults().registerDefaults({{LocationsAppDelegate::kVersionKey, QStringLiteral("2.0 #7 & more (Build 2.0)")}});
    RecordingLauncher launcher(mailProgram ? QSet<QString>{QStringLiteral("xdg-email")} : QSet<QString>{QStringLiteral("xdg-open")});
    // The desktop hands mail links to a mail program of its own.
    const QDir root(m_paths->root());
    QVERIFY(root.mkpath(QStringLiteral("config")) && root.mkpath(QStringLiteral("share/applications")));
    // The file closes when the lambda returns, so its text is on disk before the next step. A
    // failed open or a short write gives false.
    const auto writeFile = [](const QString &path, const QByteArray &text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(writeFile(root.filePath(QStringLiteral("config/mimeapps.list")),
                      "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("share/applications/mail.desktop")),
                      "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n"));
    // Holds the earlier values. qgetenv gives a null array for an unset variable, which lets the
    // guard below unset it again instead of leaving it set but empty.
    QList<QPair<const char *, QByteArray>> saved;
    // The home folders point at the two files just written, the system folders at a name this test
    // never creates, so the handlers of the machine running the test play no part.
    for (const auto &[name, value] : {std::pair{"XDG_CONFIG_HOME", QStringLiteral("config")}, std::pair{"XDG_CONFIG_DIRS", QStringLiteral("none")},
                                      std::pair{"XDG_DATA_HOME", QStringLiteral("share")}, std::pair{"XDG_DATA_DIRS", QStringLiteral("none")}}) {
        saved.append({name, qgetenv(name)});
        qputenv(name, root.filePath(value).toUtf8());
    }
    // A failing check returns from the function early; the guard still puts the environment back
    // for the next row.
    auto restore = qScopeGuard([&saved] {
        for (const auto &[name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    });
    LocationsAppDelegate delegate;
    delegate.contactSupport(nullptr, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);

    // The expected lines are built from the description of the running machine, so the test does
    // not depend on one system or model.
    const DeviceDescription device = DeviceDescription::current(QString());
    const QStringList deviceLines{
        QStringLiteral("Application Version: Dederu+ 2.0 #7 & more (Build 2.0) (%1)").arg(store ? QStringLiteral("Store") : QStringLiteral("AdHoc")),
        QStringLiteral("System Version: ") + device.systemVersion, QStringLiteral("Device type: ") + device.deviceModel};
    QString subject;
    QString body;
    QString recipient;
    const RecordingLauncher::Start start = launcher.starts().constFirst();
    // With the mail tool the parts are plain arguments: subject at index 2, body at 4, address
    // last. value() gives an empty string past the end, so a short list fails a comparison, while
    // last() needs at least one argument.
    if (mailProgram) {
        subject = start.arguments.value(2);
        body = start.arguments.value(4);
        recipient = start.arguments.last();
    } else {
        // The link, decoded back: each part exactly as composed, "&" and "#" included.
        const QUrl link(start.arguments.value(0));
        QCOMPARE(link.scheme(), QStringLiteral("mailto"));
        recipient = link.path();
        subject = queryValue(link, QStringLiteral("subject"));
        body = queryValue(link, QStringLiteral("body"));
        QCOMPARE(body, LocationsAppDelegate::supportMail().body);
    }
    QCOMPARE(recipient, kSupport);
    QVERIFY2(subject.startsWith(QLatin1String("[Dederu+] ")), qPrintable(subject));
    // Whole lines are compared, so a device line joined to its neighbour fails even though its
    // text is in the body.
    for (const QString &line : deviceLines)
        QVERIFY2(body.split(QLatin1Char('\n')).contains(line), qPrintable(body));
    QVERIFY(!body.contains(QLatin1String("<br")));
}

void tst_SupportMail::screenshotIsUpright_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<int>("orientation");
    QTest::newRow("phone portrait") << false << int(InterfaceOrientation::Portrait);
    QTest::newRow("tablet portrait") << true << int(InterfaceOrientation::Portrait);
    QTest::newRow("tablet landscape") << true << int(InterfaceOrientation::LandscapeLeft);
}

// Turns the window, takes the screenshot and samples its middle column above and below the colour
// change. A picture lying on its side has the same colour at both points, an upside-down one has
// them swapped.
void tst_SupportMail::screenshotIsUpright()
{
    QFETCH(bool, tablet);
    QFETCH(int, orientation);
    Device &device = Device::currentDevice();
    device.setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    Window window;
    auto *screen = new HalvesScreen;
    // The window becomes the parent and deletes the screen with itself.
    screen->setParent(&window);
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    device.setOrientation(InterfaceOrientation(orientation));
    QTRY_COMPARE_WITH_TIMEOUT(window.width() > window.height(), isLandscape(InterfaceOrientation(orientation)), kTimeout);
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(LocationsAppDelegate::findVisibleWindow(), &window);
    const QImage picture = LocationsAppDelegate::screenshot();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.width() > picture.height(), isLandscape(InterfaceOrientation(orientation)));
    const QRect content = window.contentRect();
    // Picture pixels per window unit: a window 400 wide with a picture 800 wide gives 2.0.
    const double ratio = picture.width() / double(window.width());
    // Measures from the content area, not from the window's top edge. With content top 20, height
    // 400, fraction 0.25 and ratio 2 it reads row (20 + 100) * 2 = 240.
    const auto colorAt = [&](double fractionDown) {
        const int y = int((content.top() + content.height() * fractionDown) * ratio);
        return QColor(picture.pixel(picture.width() / 2, y));
    };
    QCOMPARE(colorAt(0.25), QColor(Qt::red));
    QCOMPARE(colorAt(0.75), QColor(Qt::blue));

    // The screenshot goes with the mail as a PNG.
    const MailMessage message = LocationsAppDelegate::supportMail(picture);
    QCOMPARE(message.attachments.size(), 1);
    QCOMPARE(message.attachments.constFirst().fileName, QStringLiteral("Screenshot.png"));
    QCOMPARE(message.attachments.constFirst().mimeType, QStringLiteral("image/png"));
    QImage decoded;
    // Decoding shows that the bytes really are a PNG, and the equal size that the picture was not
    // scaled on its way into the mail.
    QVERIFY(decoded.loadFromData(message.attachments.constFirst().data, "PNG"));
    QCOMPARE(decoded.size(), picture.size());
}

// Presses F1 on a screen presented over the root and expects a mail with a picture of the window,
// so the key must work for the screen in front and not just for the root.
void tst_SupportMail::f1OverAPresentedScreen()
{
    RecordingLauncher launcher({QStringLiteral("xdg-email")});
    Window window;
    LocationsAppDelegate delegate;
    delegate.setWindow(&window);
    delegate.launchApplication();
    // The root is replaced once the startup work reports that it is done, so the two do not
    // overlap.
    QTRY_VERIFY_WITH_TIMEOUT(delegate.isStartupMaintenanceDoneExecuted(), kTimeout);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *root = new HalvesScreen;
    root->setParent(&window);
    window.setRootViewController(root);
    auto *settings = new HalvesScreen;
    settings->setParent(&window);
    root->presentViewController(settings, false);
    QTRY_VERIFY_WITH_TIMEOUT(settings->view()->isVisible(), kTimeout);
    settings->view()->setFocus();
    QTest::keyClick(settings->view(), Qt::Key_F1);
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts().size(), 1, kTimeout);
    const QStringList arguments = launcher.starts().constFirst().arguments;
    QCOMPARE(arguments.last(), kSupport);
    // indexOf gives -1 when the flag is missing. The argument after the flag is the path of the
    // picture, which must still exist here to be loaded.
    const qsizetype attach = arguments.indexOf(QStringLiteral("--attach"));
    QVERIFY(attach > 0);
    QImage shot;
    QVERIFY(shot.load(arguments.value(attach + 1), "PNG"));
    // The picture covers the whole window, not just the view that had the focus.
    QCOMPARE(shot.size(), window.grab().size());
}

QTEST_MAIN(tst_SupportMail)
#include "tst_SupportMail.moc"
