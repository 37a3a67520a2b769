/*
 * Carries the stored settings into the delegate and the shared model, and acts on the reset
 * switches found among them. reloadSettings() does this in a fixed order: cloud sync, then the
 * resets, then the bookmark filter, then the social network login. Each switch is cleared in the
 * store once seen, so the next reload does not repeat its work. The delegate's m_forceResetDBFile
 * links the reset to createEditableCopyOfDatabaseIfNeeded(), which deletes the bookmarks and
 * clears it.
 */
#include "App/SettingsReload.h"

#include <QVariant>

#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "DataModel/Global.h"
#include "DataModel/LocationsList.h"
#include "Foundation/UserDefaults.h"
#include "Networking/ImageCacheCleaner.h"
#include "Services/Logger.h"

static LogLevel s_settingsReloadLog{"LocationsAppDelegate"};

namespace {

// A stored 0 comes back as 0; a missing value or one that does not convert, such as "abc", gives
// the caller's default.
int integerForKey(const QString &key, int absent)
{
    const QVariant value = UserDefaults::standardUserDefaults().objectForKey(key);
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? number : absent;
}

} // namespace

SettingsReload::SettingsReload(LocationsAppDelegate &delegate) : m_delegate(delegate) {}

void SettingsReload::reloadSettings()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    LocationsList *model = LocationsList::sharedLocationsList();
    m_delegate.m_startupTabIndex = integerForKey(LocationsAppDelegate::kLastMainTabIndexKey, MainTabIndexFeatured);
    m_delegate.m_startupNearbySegmentIndex = integerForKey(LocationsAppDelegate::kLastNearbySegmentIndexKey, 0);

    // The old state is read before it is overwritten, because only the change from off to on loads
    // the bookmarks. A key that was never stored counts as on.
    const bool wasCloudOn = model->isiCloudActivated();
    const bool cloudOn = defaults.hasStoredValue(LocationsAppDelegate::kActivateiCloudKey) ? defaults.boolForKey(LocationsAppDelegate::kActivateiCloudKey) : true;
    model->setIsiCloudActivated(cloudOn);
    if (!wasCloudOn && cloudOn) {
        if (model->canDoiCloud()) {
            model->initialLoadBookmarks();
        } else {
            // Both the model and the store go back to off, or the next reload would read the
            // setting as on again.
            model->setIsiCloudActivated(false);
            defaults.setBool(false, LocationsAppDelegate::kActivateiCloudKey);
        }
    }

    m_delegate.m_startupSearchSegmentIndex = integerForKey(LocationsAppDelegate::kLastSearchSegmentIndexKey, 0);
    m_delegate.m_startupRandomSegmentIndex = integerForKey(LocationsAppDelegate::kLastRandomSegmentIndexKey, 0);
    m_delegate.m_startupFeaturedSegmentIndex = integerForKey(LocationsAppDelegate::kLastFeaturedSegmentIndexKey, 2);

    m_delegate.m_forceResetDBFile = defaults.boolForKey(ApplicationDelegate::kAutoSettingsResetDBFileKey);
    if (m_delegate.m_forceResetDBFile) {
        DDLogEvent(s_settingsReloadLog, QStringLiteral("Resetting the bookmarks, collections and image cache"));
        resetBookmarksAndCaches();
        defaults.setBool(false, ApplicationDelegate::kAutoSettingsResetDBFileKey);
        defaults.synchronize();
    }
    if (defaults.boolForKey(LocationsAppDelegate::kSettingsResetSearchHistoryKey)) {
        model->forgetSyncedLists(false, true);
        model->deleteSearchHistoryElements();
        defaults.setBool(false, LocationsAppDelegate::kSettingsResetSearchHistoryKey);
        defaults.synchronize();
    }

    // Runs after the resets, so the filter is restored against what they left.
    model->restoreBookmarkFilter();

    // The token is moved before the switch is read, so a requested logout comes after the move.
    m_delegate.m_launchServices->moveSocialNetworkToken();
    if (defaults.boolForKey(LocationsAppDelegate::kFacebookResetKey)) {
        defaults.setBool(false, LocationsAppDelegate::kFacebookResetKey);
        m_delegate.m_launchServices->logOutSocialNetwork();
    }
    defaults.synchronize();
}

void SettingsReload::resetBookmarksAndCaches()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    // This machine only: the shared lists are no removals, and come back with cloud sync.
    model->forgetSyncedLists(true, false);
    model->deleteCustomCollections();
    // The lists in memory go too, or the next save would write the old ones back.
    model->removeAllCollections();
    model->removeAllLocations();
    ImageCacheCleaner::shared().cleanDBCaches();
    m_delegate.m_launchServices->resetDatabase();
    // Coming from reloadSettings() the flag is still set, so this deletes the bookmarks and clears
    // it; the later call in the launch step then does nothing.
    createEditableCopyOfDatabaseIfNeeded();
    // The old filter could name a collection that was just deleted.
    model->setBookmarksCollectionType(BookmarkCollectionAll);
    model->setBookmarksCollectionFilterString(QStringLiteral(""));
}

void SettingsReload::createEditableCopyOfDatabaseIfNeeded()
{
    if (m_delegate.m_forceResetDBFile)
        LocationsList::sharedLocationsList()->deleteBookmarks();
    m_delegate.m_forceResetDBFile = false;
}

void SettingsReload::restoreChangeTimestamps()
{
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(LocationsAppDelegate::kBookmarkChangeKey);
    // A bookmark change that was never stored counts as time 0, while the other two times are not
    // read from the store at all.
    m_delegate.setLastBookmarkChangeTimestamp(stored.isValid() ? stored.toDouble() : 0.0);
    m_delegate.setLastCollectionsChangeTimestamp(ApplicationDelegate::kNeverChangedTimestamp);
    m_delegate.setLastSearchHistoryChangeTimestamp(ApplicationDelegate::kNeverChangedTimestamp);
}
