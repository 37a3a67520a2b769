/*
 * Finds the settings page by matching the running desktop against a table and checking that both
 * the program and its page are installed, then starts it detached.
 */
#include "LocationSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

struct DesktopSettings {
    const char *desktop;     // as XDG_CURRENT_DESKTOP names it
    const char *program;
    const char *panelEntry;  // the page's desktop entry, installed when this version has the page
    const char *panel;
};

// A further desktop needs only a row here; command() takes the first row that passes its checks.
constexpr DesktopSettings kDesktops[] = {
    {"GNOME", "gnome-control-center", "gnome-location-panel.desktop", "location"},
};

} // namespace

std::optional<LocationSettings::Command> LocationSettings::command()
{
    // The variable may hold several names: "ubuntu:GNOME" splits into "ubuntu" and "GNOME", and
    // the second matches.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const DesktopSettings &settings : kDesktops) {
        if (!desktops.contains(QLatin1String(settings.desktop), Qt::CaseInsensitive))
            continue;
        const QString program = QStandardPaths::findExecutable(QLatin1String(settings.program));
        if (program.isEmpty())
            continue;
        if (QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QLatin1String(settings.panelEntry)).isEmpty())
            continue;
        return Command{program, {QLatin1String(settings.panel)}};
    }
    return std::nullopt;
}

bool LocationSettings::open()
{
    // Looked up afresh, so this can fail even after canOpen() said true.
    const std::optional<Command> settings = command();
    return settings && QProcess::startDetached(settings->program, settings->arguments);
}
