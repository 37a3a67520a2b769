#include "Settings/FileContentViewController.h"

FileContentViewController::FileContentViewController(const QString &title, const QString &filePath, bool mailOption, QObject *parent)
    : ViewController(parent)
{
    Q_UNUSED(title);
    Q_UNUSED(filePath);
    Q_UNUSED(mailOption);
}

FileContentViewController::~FileContentViewController() = default;
