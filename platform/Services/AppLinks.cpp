/*
 * Decides whether the desktop can open an address and hands it to xdg-open. For schemes other than
 * http and https the decision reads the desktop's association files and looks for an installed
 * desktop entry. The plain openURL starts the opener detached and learns nothing more; the one
 * with a callback watches the exit status and reports a problem through PendingOpen.
 */
#include "AppLinks.h"

#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

#include "DesktopLauncher.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Logger.h"

static LogLevel s_appLinksLog{"AppLinks"};

namespace {

const QString kOpenProgram = QStringLiteral("xdg-open");

// An empty variable counts as unset and gets the fallback. Empty parts are dropped, so "/a::/b"
// gives "/a" and "/b".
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
    // Many of the candidate files don't exist on a given desktop, so one that can't be opened just
    // names no handlers.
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
            // Each header sets the flag anew, so entries under another group, such as "[Removed
            // Associations]", are not taken as handlers.
            inGroup = groups.contains(line);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals < 0 || line.left(equals).trimmed().compare(type, Qt::CaseInsensitive) != 0)
            continue;
        // The value is a list: "x-scheme-handler/mailto=a.desktop;b.desktop;" yields two entries,
        // the closing semicolon adding none.
        handlers += line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return handlers;
}

// xdg-utils' exit statuses, in the person's words.
QString openerProblem(int exitCode)
{
    constexpr int kNoTool = 3;
    constexpr int kActionFailed = 4;
    if (exitCode == kNoTool)
        return Bundle::localizedString("OpenProblemNoHandler"_tk);
    if (exitCode == kActionFailed)
        return Bundle::localizedString("OpenProblemHandlerFailed"_tk);
    if (exitCode < 0)
        return Bundle::localizedString("OpenProblemOpenerCrashed"_tk);
    return Bundle::localizedString("OpenProblemOpenerFailed"_tk).arg(exitCode);
}

// One open's answer, given once and only to an asker that still lives.
struct PendingOpen {
    QPointer<QObject> asker;
    AppLinks::Failed failed;
    bool answered = false;
};

void answer(const std::shared_ptr<PendingOpen> &pending, const QString &problem)
{
    // The exchange comes first, so an empty problem also uses up the one answer, silently. A null
    // or destroyed asker, or an empty callback, ends here as well.
    if (std::exchange(pending->answered, true) || problem.isEmpty() || !pending->asker || !pending->failed)
        return;
    // Queued on the asker, so the callback never runs inside openURL, even when the problem is
    // known at once, and is dropped if the asker dies before its event loop gets to it.
    QMetaObject::invokeMethod(
        pending->asker.data(), [failed = pending->failed, problem] { failed(problem); }, Qt::QueuedConnection);
}

} // namespace

bool AppLinks::hasSchemeHandler(const QString &scheme)
{
    const QString type = QStringLiteral("x-scheme-handler/") + scheme;
    for (const QString &path : associationFiles()) {
        for (const QString &entry : handlersIn(path, type)) {
            // An association can outlive the program it names, so an entry counts only if its
            // desktop file is found in an applications folder.
            if (!QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry.trimmed()).isEmpty())
                return true;
        }
    }
    return false;
}

bool AppLinks::canOpenURL(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.isLocalFile())
        return false;
    if (DesktopLauncher::shared().findProgram(kOpenProgram).isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // Web addresses skip the association search; for them a present opener is enough.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    return hasSchemeHandler(scheme);
}

bool AppLinks::openURL(const QUrl &url)
{
    if (!canOpenURL(url))
        return false;
    DesktopLauncher &launcher = DesktopLauncher::shared();
    // The encoded form is pure ASCII, so fromLatin1 loses nothing.
    return launcher.startDetached(launcher.findProgram(kOpenProgram), {QString::fromLatin1(url.toEncoded())});
}

void AppLinks::openURL(const QUrl &url, QObject *context, Failed failed)
{
    auto pending = std::make_shared<PendingOpen>();
    pending->asker = context;
    pending->failed = std::move(failed);
    DesktopLauncher &launcher = DesktopLauncher::shared();
    const QString opener = launcher.findProgram(kOpenProgram);
    // Tested before canOpenURL, which also answers false without an opener; the other order would
    // report a missing handler instead.
    if (opener.isEmpty()) {
        answer(pending, Bundle::localizedString("OpenProblemNoOpener"_tk));
        return;
    }
    if (!canOpenURL(url)) {
        answer(pending, Bundle::localizedString("OpenProblemNoHandler"_tk));
        return;
    }
    const QString address = QString::fromLatin1(url.toEncoded());
    const double started = Clock::secondsSince1970();
    // The lambda's shared pointer keeps the pending answer alive until the opener exits, long
    // after this function has returned.
    launcher.start(opener, {address}, [pending, address, started](int exitCode) {
        if (exitCode != 0)
            DDLogWarn(s_appLinksLog, QStringLiteral("%1 could not open %2 (exit status %3)")
                                         .arg(kOpenProgram, address.section(QLatin1Char('?'), 0, 0))
                                         .arg(exitCode));
        // With the limit at 10 seconds, status 4 after 2 seconds is reported as a failed handler,
        // while the same status after 12 seconds gives an empty problem and the asker hears
        // nothing. The warning above is logged in both cases.
        const bool settled = Clock::secondsSince1970() - started >= kOpenSettleSeconds;
        answer(pending, exitCode == 0 || settled ? QString() : openerProblem(exitCode));
    });
}
