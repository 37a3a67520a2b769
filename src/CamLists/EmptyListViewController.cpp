/*
 * Builds a plain white root view in loadView; viewDidLoad then puts the title handed to the
 * constructor on the navigation bar. Off the pad it also adds a left button that pops this screen
 * from its navigation controller.
 */
#include "EmptyListViewController.h"

#include "CamLists/WebcamsTableViewController.h"
#include "Foundation/Bundle.h"
#include "Interface/ZRBarButtonItem.h"
#include "UI/Device.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

EmptyListViewController::EmptyListViewController(const QString &title, QObject *parent)
    : ZRViewController(parent), m_listTitle(title)
{}

void EmptyListViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("EmptyListView"));
    root->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so child widgets do not inherit the white background.
    root->setStyleSheet(QStringLiteral("#EmptyListView { background: white; }"));
    setView(root);
}

void EmptyListViewController::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    setNavigationBarTitle(m_listTitle);
    if (Device::currentDevice().isPad())
        return;
    auto *button = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("reveal.png")),
                                                     WebcamsTableViewController::kListMenuButtonStyle, this, [this] {
                                                         // The navigation controller is looked up at the tap;
                                                         // without one the tap does nothing.
                                                         if (NavigationController *navigation = navigationController())
                                                             navigation->popViewController(true);
                                                     });
    button->setAccessibilityLabel(Bundle::localizedString("AccessibilityMenu"_tk));
    button->setParent(this);
    navigationItem()->setLeftBarButtonItem(button);
}

bool EmptyListViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // A pad may turn any way; other devices keep this page in portrait.
    return Device::currentDevice().isPad() || orientation == InterfaceOrientation::Portrait;
}
