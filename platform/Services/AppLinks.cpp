#include "AppLinks.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include "DesktopLauncher.h"

namespace {

const QString kOpenProgram = QStringLiteral("xdg-open");

QStringList environmentFolders(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// mimeapps.list and mimeinfo.cache files, in the order the desktop reads them.
QStringList associationFiles()
{
    const QString home = QDir::homePath();
    QStringList files;
    for (const QString &folder : environmentFolders("XDG_CONFIG_HOME", home + QStringLiteral("/.config"))
             + environmentFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        files << folder + QStringLiteral("/mimeapps.list");
    for (const QString &folder : environmentFolders("XDG_DATA_HOME", home + QStringLiteral("/.local/share"))
             + environmentFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))) {
        files << folder + QStringLiteral("/applications/mimeapps.list")
              << folder + QStringLiteral("/applications/mimeinfo.cache");
    }
    return files;
}

// The desktop entries a file names for the type in its association groups.
QStringList handlersIn(const QString &path, const QString &type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QStringList groups{QStringLiteral("[Default Applications]"), QStringLiteral("[Added Associations]"),
                                    QStringLiteral("[MIME Cache]")};
    QStringList handlers;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = groups.contains(line);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals < 0 || line.left(equals).trimmed().compare(type, Qt::CaseInsensitive) != 0)
            continue;
        handlers += line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return handlers;
}

bool hasSchemeHandler(const QString &scheme)
{
    const QString type = QStringLiteral("x-scheme-handler/") + scheme;
    for (const QString &path : associationFiles()) {
        for (const QString &entry : handlersIn(path, type)) {
            if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry.trimmed()).isEmpty())
                return true;
        }
    }
    return false;
}

} // namespace

bool AppLinks::canOpenURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.isLocalFile())
        return false;
    if (DesktopLauncher::shared().findProgram(kOpenProgram).isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    return hasSchemeHandler(scheme);
}

bool AppLinks::openURL(const QUrl &url)
{
    if (!canOpenURL(url))
        return false;
    DesktopLauncher &launcher = DesktopLauncher::shared();
    return launcher.startDetached(launcher.findProgram(kOpenProgram), {QString::fromLatin1(url.toEncoded())});
}

void AppLinks::openURL(const QUrl &url, QObject *context, std::function<void()> failed)
{
    QPointer<QObject> guard(context);
    const auto fail = [guard, failed = std::move(failed)] {
        if (guard && failed)
            failed();
    };
    if (!canOpenURL(url)) {
        QMetaObject::invokeMethod(context, fail, Qt::QueuedConnection);
        return;
    }
    DesktopLauncher &launcher = DesktopLauncher::shared();
    launcher.start(launcher.findProgram(kOpenProgram), {QString::fromLatin1(url.toEncoded())}, [fail](int exitCode) {
        if (exitCode != 0)
            fail();
    });
}
