#pragma once

class LocationsAppDelegate;

// The settings in the user-defaults store applied to the delegate and the model: the remembered
// tab and segments, cloud sync, the reset switches, the remembered bookmark filter; and the change
// times read back at launch.
class SettingsReload final {
public:
    explicit SettingsReload(LocationsAppDelegate &delegate);

    void reloadSettings();
    // With the reset switch on, the bookmarks file goes; the switch is cleared.
    void createEditableCopyOfDatabaseIfNeeded();
    void restoreChangeTimestamps();

private:
    void resetBookmarksAndCaches();

    LocationsAppDelegate &m_delegate;
};
