/*
 * Installs the title label when a screen is built and lays it out again when the interface
 * rotates.
 */
#include "ZRViewController.h"

#include "UI/NavigationItem.h"
#include "ZRNavigationBarTitleLabel.h"

ZRViewController::ZRViewController(QObject *parent) : BaseViewController(parent)
{
    navigationItem()->setTitleView(new ZRNavigationBarTitleLabel(QRect(0, 0, 400, 44)));
}

void ZRViewController::disableCustomTitleView()
{
    navigationItem()->setTitleView(nullptr);
}

void ZRViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    // With no title view, or one of another class, the cast gives null and only the base class
    // acts.
    if (auto *label = qobject_cast<ZRNavigationBarTitleLabel *>(navigationItem()->titleView()))
        label->layoutSubviews();
    BaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}
