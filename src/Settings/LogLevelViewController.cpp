#include "Settings/LogLevelViewController.h"

LogLevelViewController::LogLevelViewController(const QString &title, int index, const QString &className, QObject *parent)
    : ViewController(parent)
{
    Q_UNUSED(title);
    Q_UNUSED(index);
    Q_UNUSED(className);
}

LogLevelViewController::~LogLevelViewController() = default;
