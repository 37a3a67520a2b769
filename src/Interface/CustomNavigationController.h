#pragma once

#include "UI/NavigationController.h"

// The program's navigation controller: every orientation on a tablet, upright only on a phone.
class CustomNavigationController : public NavigationController {
    Q_OBJECT

public:
    explicit CustomNavigationController(ViewController *rootViewController = nullptr, QObject *parent = nullptr);

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
};
