#pragma once

#include "UI/ViewController.h"

// One log file's text, with a button that mails it.
class FileContentViewController : public ViewController {
    Q_OBJECT

public:
    FileContentViewController(const QString &title, const QString &filePath, bool mailOption, QObject *parent = nullptr);
    ~FileContentViewController() override;
};
