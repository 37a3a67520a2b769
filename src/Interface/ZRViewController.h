#pragma once

#include "BaseViewController.h"

// The base of every screen with a navigation bar: it starts with the program's title label
// (400 by 44) as its title view.
class ZRViewController : public BaseViewController {
    Q_OBJECT

public:
    explicit ZRViewController(QObject *parent = nullptr);

    // The platform's plain title instead of the label (screens shown in popovers).
    void disableCustomTitleView();

    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;
};
