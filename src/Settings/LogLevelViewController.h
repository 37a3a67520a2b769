#pragma once

#include "UI/ViewController.h"

// The five log levels; choosing one sets it for one class, or for all.
class LogLevelViewController : public ViewController {
    Q_OBJECT

public:
    LogLevelViewController(const QString &title, int index, const QString &className, QObject *parent = nullptr);
    ~LogLevelViewController() override;
};
