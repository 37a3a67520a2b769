#include "App/ProgramLaunchServices.h"

#include <algorithm>

#include <QPointer>

#include "DataModel/Database.h"
#include "DataModel/Logging.h"
#include "Services/Logger.h"
#include "DataModel/StringHelpers.h"
#include "Foundation/DelayedCall.h"
#include "App/LocationsAppDelegate.h"
#include "Settings/FBRequestWrapper.h"

static LogLevel s_logLevel{"LocationsAppDelegate"};

namespace {

const QString kIdKey = QStringLiteral("id");
const QString kUrlKey = QStringLiteral("url");
const QString kPlaceKey = QStringLiteral("place");
const QString kImportKey = QStringLiteral("import");
const QString kImportFromWCTKey = QStringLiteral("importfromwct");

// In the order the keys are tried.
const QStringList kKeys{kIdKey, kUrlKey, kPlaceKey, kImportKey, kImportFromWCTKey};

} // namespace

bool ProgramLaunchServices::isProgramScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("dederu") || scheme == QLatin1String("zuvarivovu");
}

bool ProgramLaunchServices::handlesLink(const QUrl &url) const
{
    QString rest = url.toString(QUrl::FullyEncoded).toLower();
    rest.remove(QStringLiteral("dederu://"));
    rest.remove(QStringLiteral("zuvarivovu://"));
    for (const QString &key : kKeys) {
        if (rest.startsWith(QStringLiteral("?%1=").arg(key)))
            return true;
    }
    return false;
}

bool ProgramLaunchServices::openLink(const QUrl &url)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate || !isProgramScheme(url))
        return false;
    if (delegate->isLandscape()) {
        DDLogInfo(s_logLevel, QStringLiteral("A link came while the landscape pager is shown; not acted on"));
        return false;
    }
    const QMap<QString, QString> query = StringHelpers::queryDictionary(url);
    const auto found = std::find_if(kKeys.cbegin(), kKeys.cend(), [&query](const QString &key) { return query.contains(key); });
    if (found == kKeys.cend())
        return false;
    const QString key = *found;
    const QString value = StringHelpers::URLDecodedString(query.value(key));
    if (value.isNull())
        return false;

    // The key only: values may carry addresses and bookmark lists.
    DDLogEvent(s_logLevel, QStringLiteral("Link: %1").arg(key));
    QPointer<LocationsAppDelegate> target(delegate);
    const auto switchTo = [delegate, target](int index) {
        DelayedCall::perform(delegate, kListSwitchDelay, [target, index] {
            if (target)
                target->autoSwitchToMainList(index);
        });
    };
    const auto later = [delegate, target](double delay, void (LocationsAppDelegate::*action)(const QString &),
                                          const QString &text) {
        DelayedCall::perform(delegate, delay, [target, action, text] {
            if (target)
                (target.data()->*action)(text);
        });
    };
    if (key == kIdKey) {
        if (StringHelpers::isInteger(value)) {
            switchTo(MainTabIndexSearch);
            later(kIdSearchDelay, &LocationsAppDelegate::searchString, value);
        }
        return true;
    }
    if (key == kPlaceKey) {
        switchTo(MainTabIndexSearch);
        later(kActionDelay, &LocationsAppDelegate::searchString, value);
        return true;
    }
    switchTo(MainTabIndexBookmarks);
    if (key == kUrlKey)
        later(kActionDelay, &LocationsAppDelegate::addURL, value);
    else if (key == kImportKey)
        later(kActionDelay, &LocationsAppDelegate::importBookmarks, value);
    else
        later(kActionDelay, &LocationsAppDelegate::importBookmarksFromWCT, value);
    return true;
}

void ProgramLaunchServices::importLegacyBookmarks()
{
    Database::sharedDatabase();
}

void ProgramLaunchServices::resetDatabase()
{
    if (Database *database = Database::existingDatabase())
        database->resetDatabase();
}

void ProgramLaunchServices::logOutSocialNetwork()
{
    FBRequestWrapper::defaultManager()->setIsLoggedIn(false);
}

void ProgramLaunchServices::moveSocialNetworkToken()
{
    FBRequestWrapper::moveStoredToken();
}
