#pragma once

#include "Interface/ZRViewController.h"

// Help, the cloud sync status and the rate link, opened from the phone's side menu.
class SupportViewController : public ZRViewController {
    Q_OBJECT

public:
    explicit SupportViewController(QObject *parent = nullptr);
    ~SupportViewController() override;
};
