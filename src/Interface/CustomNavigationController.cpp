/*
 * Decides rotation by asking the current device on each call instead of storing the answer, and
 * leaves everything else to the base class.
 */
#include "CustomNavigationController.h"

CustomNavigationController::CustomNavigationController(ViewController *rootViewController, QObject *parent)
    : NavigationController(rootViewController, parent)
{
}

bool CustomNavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    if (Device::currentDevice().isPad())
        return true;
    return orientation == InterfaceOrientation::Portrait;
}
