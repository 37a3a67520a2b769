/*
 * Chooses the launcher in use and starts helper programs through QProcess, either detached or
 * watched until they end. A watched start connects both finished and errorOccurred to one report
 * closure, whose shared flag lets a single answer through to the caller. That same answer
 * schedules the deletion of the process object.
 */
#include "DesktopLauncher.h"

#include <atomic>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include "AppLinks.h"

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

bool DesktopLauncher::hasMailProgram() const
{
    if (!qEnvironmentVariableIsEmpty("MAILER"))
        return true;
    // xdg-email reads the mail program of these desktops from their own settings.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    // The variable may hold a colon-separated list, so "ubuntu:KDE" has to match too.
    if (desktop.contains(QLatin1String("KDE")) || desktop.contains(QLatin1String("XFCE"))
        || !qEnvironmentVariableIsEmpty("KDE_FULL_SESSION"))
        return true;
    return AppLinks::hasSchemeHandler(QStringLiteral("mailto"));
}

bool DesktopLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

void DesktopLauncher::start(const QString &program, const QStringList &arguments, Finished finished)
{
    // The application object is the parent, so destroying it also destroys, and thereby kills, a
    // process still running.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Shared, because each connection below holds its own copy of report and both must see the
    // same flag.
    auto answered = std::make_shared<bool>(false);
    const auto report = [process, answered, finished = std::move(finished)](int exitCode) {
        // A crash is told by errorOccurred and then by finished: the first one answers.
        if (std::exchange(*answered, true))
            return;
        // Runs inside a signal of the process itself, so deletion has to wait for the event loop.
        process->deleteLater();
        if (finished)
            finished(exitCode);
    };
    QObject::connect(process, &QProcess::finished, process, [report](int exitCode, QProcess::ExitStatus status) {
        report(status == QProcess::NormalExit ? exitCode : -1);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [report](QProcess::ProcessError error) {
        // A failed start emits no finished signal, so it must be answered here; other errors do
        // not mean that the process ended.
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            report(-1);
    });
    process->start();
}
