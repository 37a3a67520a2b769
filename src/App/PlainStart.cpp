/*
 * Reads the command line as options with values and gives up at the first argument that does not
 * fit. A result therefore means that each argument passed. The idiom found on the way is kept, and
 * it later wins over the settings file.
 */
#include "App/PlainStart.h"

#include "Foundation/Paths.h"
#include "Foundation/SettingsFile.h"
#include "UI/DeviceFrame.h"

std::optional<PlainStart> PlainStart::fromArguments(const QStringList &arguments)
{
    PlainStart start;
    bool quitAfter = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        // "--idiom=tablet" splits at index 7 into "--idiom" and "tablet"; without "=" the next
        // argument is the value.
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals > 0 && name.startsWith(QLatin1String("--"))) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        } else if (i + 1 < arguments.size()) {
            value = arguments.at(++i);
        } else {
            return std::nullopt;
        }
        value = value.trimmed().toLower();
        // An idiom already set fails this test, so a repeated option ends in the last branch and
        // is refused.
        if (name == QLatin1String("--idiom") && !start.m_idiom
            && (value == QLatin1String("phone") || value == QLatin1String("tablet"))) {
            start.m_idiom = DeviceFrame::idiomFromName(value);
        } else if (name == QLatin1String("--quit-after") && !quitAfter) {
            bool ok = false;
            // "abc" converts to 0, which only ok tells from a real zero.
            if (value.toInt(&ok) < 0 || !ok)
                return std::nullopt;
            quitAfter = true;
        } else {
            return std::nullopt;
        }
    }
    return start;
}

bool PlainStart::hasDisplay(const QStringList &arguments)
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || arguments.contains(QStringLiteral("-platform"));
}

UserInterfaceIdiom PlainStart::idiom() const
{
    if (m_idiom)
        return *m_idiom;
    SettingsFile settings(Paths::settingsFilePath());
    QStringList problems;
    settings.load(&problems, SettingsFile::NotText::LeaveAlone);
    return DeviceFrame::idiomFromName(settings.values().value(QStringLiteral("DeviceIdiom")).toString());
}
