#pragma once

#include "UI/ViewController.h"

// The global log level, the log files and each class's level, for testers.
class LoggingSetupViewController : public ViewController {
    Q_OBJECT

public:
    explicit LoggingSetupViewController(QObject *parent = nullptr);
    ~LoggingSetupViewController() override;
};
