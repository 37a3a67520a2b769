#pragma once

#include "UI/ViewController.h"

// The common base of the program's screens, with the shared title and back button.
class BaseViewController : public ViewController {
    Q_OBJECT

public:
    explicit BaseViewController(QObject *parent = nullptr);

    void setupNavigationItemTitleView();
    void setupNavigationItemEmptyTitleView();
    void setNavigationBarTitle(const QString &title);
    void setNavigationBarBackButton(bool previousTitle);
    void popBack();
};
