/*
 * Opens web addresses in Chrome or Chromium, whatever the desktop's default browser is. The
 * program is looked up again through DesktopLauncher at each call, and no result is kept here.
 */
#include "BrowserOpener.h"

#include "DesktopLauncher.h"

const QStringList &BrowserOpener::chromeProgramNames()
{
    static const QStringList names{QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"),
                                   QStringLiteral("chromium"), QStringLiteral("chromium-browser")};
    return names;
}

BrowserOpener &BrowserOpener::sharedInstance()
{
    static BrowserOpener opener;
    return opener;
}

QString BrowserOpener::chromeProgram() const
{
    // The order is the preference: the first name found wins, so Chrome goes before Chromium when
    // both are installed.
    for (const QString &name : chromeProgramNames()) {
        const QString path = DesktopLauncher::shared().findProgram(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool BrowserOpener::isChromeInstalled() const
{
    return !chromeProgram().isEmpty();
}

bool BrowserOpener::openInChrome(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses with a host reach the browser's command line; others are
    // refused before any lookup.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const QString program = chromeProgram();
    return !program.isEmpty() &&
           DesktopLauncher::shared().startDetached(program, {QString::fromLatin1(url.toEncoded())});
}
