#pragma once

class LocationsAppDelegate;

// The program's start in its two steps: the launch step (logging, the cache folder, the stored
// settings and texts, the crash reports, the launch screen) and, a moment later, the second step
// that loads the model and puts the root screens on the remembered tab and segments.
class StartupSteps final {
public:
    explicit StartupSteps(LocationsAppDelegate &delegate);

    void launchApplication();
    // The second step 0.1 s from now, unless the delegate went.
    void scheduleStartupMaintenance();
    // Runs once however often it is scheduled.
    void startupMaintenanceDone();

private:
    void registerAboutTexts();
    void showRootOfTablet();
    void showRootOfPhone();

    LocationsAppDelegate &m_delegate;
};
