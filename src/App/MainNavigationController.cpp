/*
 * Passes the root controller and the parent on to CustomNavigationController.
 */
#include "App/MainNavigationController.h"

MainNavigationController::MainNavigationController(ViewController *rootViewController, QObject *parent)
    : CustomNavigationController(rootViewController, parent)
{}
