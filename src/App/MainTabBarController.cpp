/*
 * Lays a settings button over the tab bar and runs the settings screen it opens. Loading the view
 * on a tablet makes the button and starts watching the tab bar, whose moves and resizes place the
 * button again. A click presents the settings, built once and kept; their end comes back through
 * the delegate call, which closes them and has the application delegate reload the settings.
 */
#include "App/MainTabBarController.h"

#include <cmath>

#include <QEvent>
#include <QPixmap>
#include <QToolButton>

#include "App/LocationsAppDelegate.h"
#include "Foundation/Bundle.h"
#include "Interface/CustomNavigationController.h"
#include "Interface/SFNavigationBar.h"
#include "Settings/SettingsViewController.h"
#include "UI/Device.h"

MainTabBarController::MainTabBarController(QObject *parent)
    : TabBarController(parent)
{}

MainTabBarController::~MainTabBarController() = default;

void MainTabBarController::viewDidLoad()
{
    TabBarController::viewDidLoad();
    if (Device::currentDevice().isPad())
        addRightButtonWithImage();
}

void MainTabBarController::addRightButtonWithImage()
{
    // A second call ends here, so there is one button and one click connection.
    if (m_infoButton)
        return;
    const QImage image = Bundle::imageNamed(QStringLiteral("info.png"));
    auto *button = new QToolButton(view());
    button->setObjectName(QStringLiteral("infoButton"));
    button->setAccessibleName(Bundle::localizedString("SettingsTitle"_tk));
    button->setToolTip(button->accessibleName());
    // Tab reaches it; a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoRaise(true);
    button->setIcon(QPixmap::fromImage(image));
    // The size is in device independent pixels: a 44 by 44 image with a pixel ratio of 2 gives a
    // 22 by 22 button.
    const QSize size = image.isNull() ? QSize(22, 22) : (image.deviceIndependentSize().toSize());
    button->setIconSize(size);
    button->setFixedSize(size);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(button, &QToolButton::clicked, this, &MainTabBarController::infoButtonAction);
    m_infoButton = button;
    tabBar()->installEventFilter(this);
    placeInfoButton();
}

void MainTabBarController::placeInfoButton()
{
    if (!m_infoButton)
        return;
    const QRect bar = tabBar()->geometry();
    // A bar 768 wide puts the button's centre at x 738.
    const QPoint center(int(std::floor(bar.width() - 30.0)), int(std::floor(bar.center().y())));
    QRect frame(QPoint(), m_infoButton->size());
    frame.moveCenter(center);
    m_infoButton->setGeometry(frame);
    // Keeps the button above its sibling widgets, which could otherwise cover it.
    m_infoButton->raise();
}

void MainTabBarController::infoButtonAction()
{
    // The pointer is a QPointer: it turns null if the controller is destroyed, and the next click
    // then builds a new one.
    if (!m_appSettingsViewController) {
        auto *settings = new SettingsViewController(this);
        settings->setDelegate(this);
        settings->setShowCreditsFooter(true);
        auto *navigation = new CustomNavigationController(settings, this);
        navigation->setNavigationBar(new SFNavigationBar);
        navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        m_appSettingsViewController = navigation;
    }
    // A click while another controller is presented changes nothing on screen.
    if (!presentedViewController())
        presentViewController(m_appSettingsViewController, true);
}

void MainTabBarController::settingsViewControllerDidEnd(SettingsPagesViewController *)
{
    dismissSettings();
}

void MainTabBarController::dismissSettings()
{
    dismissViewController(true);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->reloadSettings();
}

bool MainTabBarController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tabBar() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeInfoButton();
    // The event is only observed; the base class decides whether it goes on to the tab bar.
    return TabBarController::eventFilter(watched, event);
}

bool MainTabBarController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return Device::currentDevice().isPad() || orientation == InterfaceOrientation::Portrait;
}
