#pragma once

#include "UI/ViewController.h"

// Runs a fixed list of requests against the directory, the place search and public cameras, and
// mails the results to support.
class TestSuiteViewController : public ViewController {
    Q_OBJECT

public:
    explicit TestSuiteViewController(QObject *parent = nullptr);
    ~TestSuiteViewController() override;
};
