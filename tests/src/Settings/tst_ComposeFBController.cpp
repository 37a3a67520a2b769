#include <memory>
#include <optional>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "DataModel/Configuration.h"
#include "DataModel/WebcamElement.h"
#include "Details/WebcamSharing.h"
#include "Foundation/Bundle.h"
#include "Interface/SPTwitterStatusActivityIndicatorWindow.h"
#include "Net/HttpClient.h"
#include "Security/Keychain.h"
#include "Services/SocialClient.h"
#include "Settings/ComposeFBController.h"
#include "Settings/ComposeTableViewCell.h"
#include "Settings/FBRequestWrapper.h"
#include "UI/ActionSheet.h"
#include "UI/AlertView.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/DeviceFrame.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "UI/Window.h"
#include "support/LoopbackCamera.h"
#include "Services/SocialLoginLoader.h"
#include "support/LoopbackSocialServer.h"
#include "support/RecordingLauncher.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"
#include "support/TestKeychain.h"
#include "support/TestPaths.h"

namespace {

constexpr int kTimeout = 20000;
using Webcam = std::shared_ptr<WebcamElement>;
const QString kToken = QStringLiteral("kept-token-42");

enum WebcamKind { DirectoryWithCity, DirectoryWithoutCity, ManualWithLogin };

Webcam makeWebcam(int kind)
{
    Webcam webcam;
    if (kind == ManualWithLogin) {
        webcam = WebcamElement::initNewManual();
        webcam->setTitle(QStringLiteral("Garden camera"));
        webcam->setUrl(QStringLiteral("http://anna:s3cret@127.0.0.1:1/cam.jpg?a=1&b=2"));
    } else {
        webcam = WebcamElement::initNewWebcamTravel(QStringLiteral("1234567890"));
        webcam->setTitle(QStringLiteral("Harbour"));
        webcam->setType(2);
        if (kind == DirectoryWithCity)
            webcam->setCity(QStringLiteral("Norway, Bergen"));
    }
    const QString path = webcam->getCacheFilename(1);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(LoopbackCamera::jpeg(QColor(30, 60, 200), QSize(160, 120)));
    return webcam;
}

QPushButton *buttonTitled(QWidget *panel, const QString &title)
{
    for (QPushButton *button : panel ? panel->findChildren<QPushButton *>() : QList<QPushButton *>()) {
        if (button->text() == title && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

class tst_ComposeFBController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void rowHeightsAndCounter_data();
    void rowHeightsAndCounter();
    void insertsAtTheCursor_data();
    void insertsAtTheCursor();
    void sendsOnePostAndCloses_data();
    void sendsOnePostAndCloses();
    void emptyTextSendsNothing();
    void aLoginThatDoesNotComeBackEndsTheBox_data();
    void aLoginThatDoesNotComeBackEndsTheBox();
    void shareSheetOffersPostingOnlyWithSettings_data();
    void shareSheetOffersPostingOnlyWithSettings();
    void rendersToPng_data();
    void rendersToPng();

private:
    ComposeFBController *open(const Webcam &webcam, bool modal);
    void clickSend(ComposeFBController *screen);
    bool hudShows() const;

    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<LoopbackSocialServer> m_server;
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<LocationsAppDelegate> m_delegate;
    std::unique_ptr<ViewController> m_root;
    std::unique_ptr<NavigationController> m_navigation;
    std::unique_ptr<Window> m_window;
};

void tst_ComposeFBController::init()
{
    SocialLoginLoader::setModuleDirectory(TestFolders::modules());
    if (!TestKeychain::answers())
        QSKIP("No secret store answers; run inside scripts/keyring-session");
    m_paths = std::make_unique<TestPaths>();
    QVERIFY(Bundle::installTranslations(QStringLiteral("dederu")));
    Animator::setDurationsZero(true);
    m_server = std::make_unique<LoopbackSocialServer>();
    QVERIFY(m_server->start());
    QVERIFY(Configuration::setup(m_server->settings()));
    ProgramScreens::install();
    m_launcher = std::make_unique<RecordingLauncher>();
    m_server->addValidToken(kToken);
    QVERIFY(Keychain::storePassword(kToken, FBRequestWrapper::kKeychainService, FBRequestWrapper::kAccessTokenKey));
    QVERIFY(Keychain::storePassword(QDateTime::currentDateTimeUtc().addDays(5).toString(Qt::ISODate),
                                    FBRequestWrapper::kKeychainService, FBRequestWrapper::kExpirationDateKey));
    m_delegate = std::make_unique<LocationsAppDelegate>();
    m_root = std::make_unique<ViewController>();
    m_navigation = std::make_unique<NavigationController>(m_root.get());
    m_window = std::make_unique<Window>();
    m_window->setRootViewController(m_navigation.get());
    m_delegate->setWindow(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_ComposeFBController::cleanup()
{
    if (!m_window)
        return;
    m_window->hide();
    m_navigation->dismissViewController(false);
    m_navigation->popToRootViewController(false);
    QTest::qWait(10);
    FBRequestWrapper::resetDefaultManager();
    Keychain::deletePassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kAccessTokenKey);
    Keychain::deletePassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kExpirationDateKey);
    m_window.reset();
    m_navigation.reset();
    m_root.reset();
    m_delegate.reset();
    m_launcher.reset();
    m_server.reset();
    Device::currentDevice().reset();
    m_paths.reset();
}

ComposeFBController *tst_ComposeFBController::open(const Webcam &webcam, bool modal)
{
    auto *screen = new ComposeFBController(m_root.get());
    screen->initLocation(webcam, nullptr, modal);
    if (modal) {
        auto *holder = new NavigationController(screen, m_root.get());
        holder->setModalPresentationStyle(ViewController::ModalPresentationStyle::FormSheet);
        m_navigation->presentViewController(holder, false);
    } else {
        m_navigation->pushViewController(screen, false);
    }
    QTest::qWait(10);
    return screen;
}

void tst_ComposeFBController::clickSend(ComposeFBController *screen)
{
    QWidget *send = screen->navigationItem()->rightBarButtonItem()->barWidget();
    QVERIFY(send && send->isVisible());
    QTest::mouseClick(send, Qt::LeftButton);
}

bool tst_ComposeFBController::hudShows() const
{
    SPTwitterStatusActivityIndicatorWindow *hud = m_delegate->hudView();
    return hud && hud->QWidget::isVisible();
}

void tst_ComposeFBController::rowHeightsAndCounter_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("height");

    QTest::newRow("tablet") << true << 3 << 178;
    QTest::newRow("phone portrait") << false << 1 << 178;
    QTest::newRow("phone landscape right") << false << 3 << 104;
    QTest::newRow("phone landscape left") << false << 4 << 104;
}

void tst_ComposeFBController::rowHeightsAndCounter()
{
    QFETCH(bool, tablet);
    QFETCH(int, orientation);
    QFETCH(int, height);
    Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    m_delegate->setAppOrientation(orientation);

    ComposeFBController *screen = open(makeWebcam(DirectoryWithCity), tablet);
    QCOMPARE(screen->cellHeight(), qreal(height));
    ComposeTableViewCell *cell = screen->composeCell();
    QVERIFY(cell);
    QCOMPARE(cell->height(), height);
    // The screen asks for no limit: no counter.
    QVERIFY(cell->charscount()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(screen->messageView()->isFirstResponder(), kTimeout);
    QVERIFY(!cell->thumbnail()->pixmap().isNull());

    cell->setupCell(140);
    QVERIFY(!cell->charscount()->isHidden());
    QTest::keyClicks(screen->messageView(), QStringLiteral("abcd"));
    QCOMPARE(cell->charscount()->text(), QStringLiteral("110"));
}

void tst_ComposeFBController::insertsAtTheCursor_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("button"); // from the first other button; -1 cancel
    QTest::addColumn<QString>("inserted");

    QTest::newRow("title and city") << false << int(DirectoryWithCity) << 0 << "Harbour Norway, Bergen ";
    QTest::newRow("title without city") << false << int(DirectoryWithoutCity) << 0 << "Harbour ";
    QTest::newRow("title on a tablet") << true << int(DirectoryWithoutCity) << 0 << "Harbour ";
    QTest::newRow("web page") << false << int(DirectoryWithCity) << 1
                              << "web page";
    QTest::newRow("directory link") << false << int(DirectoryWithCity) << 2 << "dederu://?id=1234567890 ";
    QTest::newRow("user-defined link") << false << int(ManualWithLogin) << 1 << "link";
    QTest::newRow("cancel") << false << int(DirectoryWithCity) << -1 << "";
}

void tst_ComposeFBController::insertsAtTheCursor()
{
    QFETCH(bool, tablet);
    QFETCH(int, kind);
    QFETCH(int, button);
    QFETCH(QString, inserted);
    Device::currentDevice().setUserInterfaceIdiom(tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
    QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    const Webcam webcam = makeWebcam(kind);
    ComposeFBController *screen = open(webcam, false);
    ComposeTableViewCell *cell = screen->composeCell();
    QVERIFY(cell);
    TextView *text = screen->messageView();
    text->setText(QStringLiteral("Hello world!"));
    QTextCursor selection = text->textCursor();
    selection.setPosition(6);
    selection.setPosition(11, QTextCursor::KeepAnchor); // "world"
    text->setTextCursor(selection);

    QTest::mouseClick(cell->addButton(), Qt::LeftButton);
    ActionSheet *sheet = cell->addSheet();
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->numberOfButtons(), kind == ManualWithLogin ? 3 : 4);
    QCOMPARE(sheet->popover() != nullptr, tablet);
    const int index = button < 0 ? sheet->cancelButtonIndex() : sheet->firstOtherButtonIndex() + button;
    QWidget *panel = tablet ? sheet->popover()->contentViewController()->view() : sheet->panelWidget();
    QPushButton *target = buttonTitled(panel, sheet->buttonTitleAtIndex(index));
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet || !sheet->isVisible(), kTimeout);

    const QString result = text->text();
    if (inserted == QLatin1String("web page"))
        inserted = webcam->getLocationWebURLForBrowser(false) + QLatin1Char(' ');
    if (inserted == QLatin1String("link")) {
        // The link names the address whole, as one value, without its login.
        QVERIFY(result.startsWith(QStringLiteral("Hello dederu://?url=")));
        QVERIFY(result.endsWith(QStringLiteral(" !")));
        const QString link = result.mid(6, result.size() - 8);
        QVERIFY(!link.contains(QStringLiteral("s3cret")) && !link.contains(QStringLiteral("anna")));
        const QUrlQuery query(QUrl(link).query());
        QCOMPARE(query.allQueryItemValues(QStringLiteral("url"), QUrl::FullyDecoded),
                 QStringList{QStringLiteral("http://127.0.0.1:1/cam.jpg?a=1&b=2")});
    } else {
        const QString expected = button < 0 ? QStringLiteral("Hello world!") : QStringLiteral("Hello ") + inserted + QStringLiteral("!");
        QCOMPARE(result, expected);
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("on the clipboard"));
}

void tst_ComposeFBController::sendsOnePostAndCloses_data()
{
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("login");
    QTest::addColumn<int>("postStatus");

    QTest::newRow("pushed") << false << false << 0;
    QTest::newRow("presented") << true << false << 0;
    QTest::newRow("after a login") << true << true << 0;
    QTest::newRow("refused post") << false << false << 500;
}

void tst_ComposeFBController::sendsOnePostAndCloses()
{
    QFETCH(bool, modal);
    QFETCH(bool, login);
    QFETCH(int, postStatus);
    if (login) {
        QVERIFY(Keychain::deletePassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kAccessTokenKey));
        m_server->revokeTokens();
    }
    m_server->setPostStatus(postStatus);
    ComposeFBController *screen = open(makeWebcam(DirectoryWithCity), modal);
    QPointer<ComposeFBController> alive(screen);
    QTest::keyClicks(screen->messageView(), QStringLiteral("Fog lifting"));
    clickSend(screen);

    if (login) {
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        std::optional<HttpResponse> answer;
        HttpClient::shared().get(HttpRequest(QUrl(m_launcher->starts().first().arguments.value(0))),
                                 [&](const HttpResponse &response) { answer = response; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), kTimeout);
    }
    if (postStatus == 0) {
        if (modal)
            QTRY_VERIFY_WITH_TIMEOUT(!m_navigation->presentedViewController(), kTimeout);
        else
            QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_root.get(), kTimeout);
        QTest::qWait(200); // a second post would be under way by now
        QCOMPARE(m_server->posts().size(), 1);
        QCOMPARE(QString::fromUtf8(m_server->posts().first().fields.value(QStringLiteral("message"))),
                 QStringLiteral("Fog lifting"));
        QCOMPARE(m_server->posts().first().image().size(), QSize(160, 120));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(screen->errorAlert() && screen->errorAlert()->isVisible(), kTimeout);
        QCOMPARE(screen->errorAlert()->title(), Bundle::localizedString("TwitterError"_tk));
        QCOMPARE(screen->messageView()->text(), QStringLiteral("Fog lifting"));
        QCOMPARE(m_navigation->topViewController(), screen);
        QCOMPARE(m_server->http().requestCount(QStringLiteral("/me/photos")), 1);
    }
}

void tst_ComposeFBController::emptyTextSendsNothing()
{
    ComposeFBController *screen = open(makeWebcam(DirectoryWithCity), false);
    clickSend(screen);
    QTest::qWait(300);
    QVERIFY(!screen->pendingPost());
    QCOMPARE(m_server->http().requestCount(), 0);
    QCOMPARE(m_navigation->topViewController(), screen);
}

void tst_ComposeFBController::aLoginThatDoesNotComeBackEndsTheBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message"); // the alert's text key; empty: no alert

    // No program can show the login page: BROWSER=/bin/false, the real opener.
    QTest::newRow("no browser") << "no browser" << "SocialLoginPageNotOpened";
    // The page opened, and the person went away: the time limit ends the login.
    QTest::newRow("abandoned") << "abandoned" << "SocialLoginTimedOut";
    // A click where Cancel shows (the box lies over it) ends the waiting login.
    QTest::newRow("click on the box") << "click" << "";
    // Esc leaves the screen; the box and the login go with it.
    QTest::newRow("Esc") << "esc" << "";
}

void tst_ComposeFBController::aLoginThatDoesNotComeBackEndsTheBox()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    QVERIFY(Keychain::deletePassword(FBRequestWrapper::kKeychainService, FBRequestWrapper::kAccessTokenKey));
    const QByteArray browser = qgetenv("BROWSER");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const auto restore = qScopeGuard([&] {
        qputenv("BROWSER", browser);
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        SocialClient::setLoginTimeLimit(SocialClient::kDefaultLoginTimeLimitMs);
    });
    if (how == QLatin1String("no browser")) {
        m_launcher.reset();
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            QSKIP("xdg-open is not installed");
        qputenv("BROWSER", "/bin/false");
        qunsetenv("XDG_CURRENT_DESKTOP");
    } else {
        // The opener runs for as long as its browser does.
        m_launcher->setHoldEnds(true);
    }
    if (how == QLatin1String("abandoned"))
        SocialClient::setLoginTimeLimit(1500);

    ComposeFBController *screen = open(makeWebcam(DirectoryWithCity), false);
    QPointer<ComposeFBController> alive(screen);
    QTest::keyClicks(screen->messageView(), QStringLiteral("Fog lifting"));
    clickSend(screen);
    if (how != QLatin1String("no browser")) {
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(screen->pendingPost(), kTimeout);
        QVERIFY(hudShows());
    }
    if (how == QLatin1String("click")) {
        QWidget *cancel = screen->navigationItem()->leftBarButtonItem()->barWidget();
        QVERIFY(cancel && cancel->isVisible());
        // The box's layer takes the click meant for Cancel: it ends the login, the screen stays.
        QWidget *layer = m_delegate->hudView()->activityIndicatorView();
        QTest::mouseClick(layer, Qt::LeftButton, {}, layer->mapFromGlobal(cancel->mapToGlobal(cancel->rect().center())));
    } else if (how == QLatin1String("esc")) {
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(m_navigation->topViewController(), m_root.get(), kTimeout);
    }

    QTRY_VERIFY_WITH_TIMEOUT(!hudShows(), kTimeout);
    SocialClient *client = FBRequestWrapper::defaultManager()->facebook();
    QVERIFY(client);
    QVERIFY(!client->isAuthorizing());
    QVERIFY(client->callbackUrl().isEmpty());
    QVERIFY(m_server->posts().isEmpty());
    if (how == QLatin1String("esc")) {
        QVERIFY(!alive || !alive->pendingPost());
        QVERIFY(AlertView::visibleAlertViews().isEmpty());
        return;
    }
    QCOMPARE(m_navigation->topViewController(), screen);
    QVERIFY(!screen->pendingPost());
    QCOMPARE(screen->messageView()->text(), QStringLiteral("Fog lifting"));
    if (message.isEmpty()) {
        QTest::qWait(200);
        QVERIFY(!screen->errorAlert() || !screen->errorAlert()->isVisible());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(screen->errorAlert() && screen->errorAlert()->isVisible(), kTimeout);
        const QString expected = message == QLatin1String("SocialLoginPageNotOpened")
                                     ? Bundle::localizedString("SocialLoginPageNotOpened"_tk)
                                     : Bundle::localizedString("SocialLoginTimedOut"_tk);
        QCOMPARE(screen->errorAlert()->message().left(30), expected.left(30));
        QPushButton *ok = buttonTitled(screen->errorAlert()->panelWidget(), Bundle::localizedString("Ok"_tk));
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->errorAlert() || !screen->errorAlert()->isVisible(), kTimeout);
    }
    // Sending again starts a new login.
    if (m_launcher) {
        m_launcher->clear();
        clickSend(screen);
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->starts().size(), 1, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(client->isAuthorizing(), kTimeout);
    }
}

void tst_ComposeFBController::shareSheetOffersPostingOnlyWithSettings_data()
{
    QTest::addColumn<bool>("settings");
    QTest::newRow("without settings") << false;
    QTest::newRow("with settings") << true;
}

void tst_ComposeFBController::shareSheetOffersPostingOnlyWithSettings()
{
    QFETCH(bool, settings);
    if (!settings)
        QVERIFY(Configuration::setup({}));
    WebcamSharing sharing(m_root.get());
    ActionSheet *sheet = sharing.showActionSheet(makeWebcam(DirectoryWithCity), false, m_root->view(), nullptr);
    QVERIFY(sheet && sheet->isVisible());
    const QString posting = Bundle::localizedString("PromoteWebcamViaFacebook"_tk);
    QPushButton *button = buttonTitled(sheet->panelWidget(), posting);
    QCOMPARE(button != nullptr, settings);
    QVERIFY(!buttonTitled(sheet->panelWidget(), Bundle::localizedString("PromoteWebcamViaTwitter"_tk)));
    if (!settings)
        return;
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ComposeFBController *>(m_navigation->topViewController()), kTimeout);
}

void tst_ComposeFBController::rendersToPng_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<bool>("addSheet");
    QTest::addColumn<QString>("name");

    QTest::newRow("phone portrait") << false << false << false << "compose-phone-portrait.png";
    QTest::newRow("phone landscape") << false << true << false << "compose-phone-landscape.png";
    QTest::newRow("tablet form sheet") << true << true << false << "compose-tablet-form-sheet.png";
    QTest::newRow("phone add sheet") << false << false << true << "compose-phone-add-sheet.png";
    QTest::newRow("tablet add sheet") << true << true << true << "compose-tablet-add-sheet.png";
}

void tst_ComposeFBController::rendersToPng()
{
    QFETCH(bool, tablet);
    QFETCH(bool, landscape);
    QFETCH(bool, addSheet);
    QFETCH(QString, name);
    const UserInterfaceIdiom idiom = tablet ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone;
    const InterfaceOrientation orientation = landscape ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait;
    Device::currentDevice().setUserInterfaceIdiom(idiom);
    Device::currentDevice().setOrientation(orientation);
    Device::currentDevice().setStatusBarOrientation(orientation);
    m_delegate->setAppOrientation(int(orientation));
    m_window->resize(DeviceFrame::screenSize(idiom, orientation));

    ComposeFBController *screen = open(makeWebcam(DirectoryWithCity), tablet);
    QTest::keyClicks(screen->messageView(), QStringLiteral("Morning fog over the harbour "));
    if (addSheet) {
        QTest::mouseClick(screen->composeCell()->addButton(), Qt::LeftButton);
        QVERIFY(screen->composeCell()->addSheet()->isVisible());
    }
    const QString path = TestFolders::output() + QStringLiteral("/social/") + name;
    QVERIFY(screenpicture::save(m_window.get(), path));
}

QTEST_MAIN(tst_ComposeFBController)
#include "tst_ComposeFBController.moc"
