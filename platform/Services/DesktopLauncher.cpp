#include "DesktopLauncher.h"

#include <atomic>

#include <QProcess>
#include <QStandardPaths>

namespace {

std::atomic<DesktopLauncher *> s_installed{nullptr};

} // namespace

DesktopLauncher &DesktopLauncher::shared()
{
    static DesktopLauncher systemLauncher;
    DesktopLauncher *installed = s_installed.load();
    return installed ? *installed : systemLauncher;
}

void DesktopLauncher::setShared(DesktopLauncher *launcher)
{
    s_installed.store(launcher);
}

QString DesktopLauncher::findProgram(const QString &name) const
{
    return QStandardPaths::findExecutable(name);
}

bool DesktopLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}
