#pragma once

#include "Interface/CustomNavigationController.h"

// The navigation controllers of the main interface: the phone's stack of the side menu and its list,
// and those that present the editor, the collections, settings and support. They keep the program's
// rule: every orientation on a tablet, upright only on a phone.
class MainNavigationController final : public CustomNavigationController {
    Q_OBJECT

public:
    explicit MainNavigationController(ViewController *rootViewController = nullptr, QObject *parent = nullptr);
};
