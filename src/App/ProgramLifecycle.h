#pragma once

class LocationsAppDelegate;

// The program going to the background and back, and its end: what is stored on the way out
// (freeze, once until the next unfreeze), what is checked again on the way in, and the fetches
// that end before the program's objects go.
class ProgramLifecycle final {
public:
    explicit ProgramLifecycle(LocationsAppDelegate &delegate);

    // The delegate hears the application's background, foreground and end; once.
    void observeLifecycle();
    void freeze();
    void unfreeze();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    static void endBackgroundFetches();
    static void waitForListSaves();

private:
    LocationsAppDelegate &m_delegate;
};
