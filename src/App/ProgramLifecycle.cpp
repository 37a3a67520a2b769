/*
 * Carries the program through its way to the background, back, and its end, on behalf of the
 * delegate. The application's three signals reach slots of the delegate, and the state, including
 * the frozen flag, lives there too, so this class keeps nothing but a reference. Freezing waits
 * for the list files, quiets the services and writes the tab and segment indexes to the settings;
 * unfreezing clears the flag and starts things again. The end freezes if that has not happened
 * yet, then stops the fetches and waits for list files once more.
 */
#include "App/ProgramLifecycle.h"

#include <QPointer>

#include "App/LaunchServices.h"
#include "App/LocationsAppDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/Reachability.h"
#include "Networking/ImageCacheCleaner.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "Services/Logger.h"
#include "UI/Application.h"
#include "UI/Device.h"

static LogLevel s_programLifecycleLog{"LocationsAppDelegate"};

namespace {

constexpr double kResetAwokeDelay = 1.0;
// A cancelled fetch ends at once; decoding and writing what arrived take a moment more.
constexpr int kEndOfFetchesTimeoutMs = 10000;

} // namespace

// Held by reference, so the delegate has to outlive this object.
ProgramLifecycle::ProgramLifecycle(LocationsAppDelegate &delegate) : m_delegate(delegate) {}

void ProgramLifecycle::observeLifecycle()
{
    // Qt makes a second connection when the same connect runs twice, and each slot would then run
    // twice per signal.
    if (m_delegate.m_lifecycleObserved)
        return;
    m_delegate.m_lifecycleObserved = true;
    Application &application = Application::sharedApplication();
    QObject::connect(&application, &Application::didEnterBackground, &m_delegate, &LocationsAppDelegate::applicationDidEnterBackground);
    QObject::connect(&application, &Application::willEnterForeground, &m_delegate, &LocationsAppDelegate::applicationWillEnterForeground);
    QObject::connect(&application, &Application::willTerminate, &m_delegate, &LocationsAppDelegate::applicationWillTerminate);
}

void ProgramLifecycle::freeze()
{
    // Going to the background and then terminating calls this twice; the second call stops here
    // and leaves the stored values of the first as they are.
    if (m_delegate.m_frozen)
        return;
    m_delegate.m_frozen = true;
    DDLogEvent(s_programLifecycleLog, QStringLiteral("Freeze"));
    LocationsList *model = LocationsList::sharedLocationsList();
    // The lists reach their files, and the change time stored below is the one they carry.
    waitForListSaves();
    model->iCloudOnFreeze();
    ImageCacheCleaner::shared().cleanDBCaches();
    m_delegate.stopLocationDetection();
    model->setDidCrashInLastSession(false);
    m_delegate.m_launchServices->closeAndUploadAnalytics();

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(m_delegate.getLastBookmarkChangeTimestamp(), LocationsAppDelegate::kBookmarkChangeKey);
    // Before the tabs are shown, the index read at startup is written back: with a startup index
    // of 2 and no tabs yet, 2 is stored again and the last choice survives an early end.
    defaults.setInteger(m_delegate.m_tabShown ? m_delegate.getCurrentTabIndex() : m_delegate.m_startupTabIndex, LocationsAppDelegate::kLastMainTabIndexKey);
    defaults.setInteger(m_delegate.m_startupSearchSegmentIndex, LocationsAppDelegate::kLastSearchSegmentIndexKey);
    defaults.setInteger(m_delegate.m_startupNearbySegmentIndex, LocationsAppDelegate::kLastNearbySegmentIndexKey);
    defaults.setInteger(m_delegate.m_startupRandomSegmentIndex, LocationsAppDelegate::kLastRandomSegmentIndexKey);
    defaults.setInteger(m_delegate.m_startupFeaturedSegmentIndex, LocationsAppDelegate::kLastFeaturedSegmentIndexKey);
    if (!defaults.synchronize())
        DDLogError(s_programLifecycleLog, QStringLiteral("Could not write the list state to the settings"));
}

void ProgramLifecycle::unfreeze()
{
    // There is no check that a freeze came before; clearing the flag is what lets the next freeze
    // store its state.
    m_delegate.m_frozen = false;
    DDLogEvent(s_programLifecycleLog, QStringLiteral("Unfreeze"));
    m_delegate.m_launchServices->resumeAndUploadAnalytics();
    m_delegate.setCurrentLocation(QString());
    // Freezing stopped the detection whatever the tab; it starts again here only when the nearby
    // tab is the current one.
    if (m_delegate.getCurrentTabIndex() == MainTabIndexNearby)
        m_delegate.startupLocationDetection();
    m_delegate.createEditableCopyOfDatabaseIfNeeded();
    LocationsList::sharedLocationsList()->iCloudOnUnfreeze();
    m_delegate.m_launchServices->initializeGroundControl(LocationsAppDelegate::kGroundControlCheckIntervalDays);
    if (PhotoViewController *viewer = m_delegate.photoViewController(); viewer && m_delegate.m_fullScreen)
        viewer->refreshAfterWakeUp();
    // The delegate may be gone when the delay is over, so the call holds a guarded pointer, which
    // turns null, and not the reference.
    QPointer<LocationsAppDelegate> self(&m_delegate);
    DelayedCall::perform(&m_delegate, kResetAwokeDelay, [self] {
        if (self)
            self->resetAwoke();
    });
}

void ProgramLifecycle::applicationDidEnterBackground()
{
    // Freezing returns early when already frozen, without writing; this call writes pending
    // settings in that case as well.
    UserDefaults::standardUserDefaults().synchronize();
    freeze();
}

void ProgramLifecycle::applicationWillEnterForeground()
{
    unfreeze();
}

void ProgramLifecycle::applicationWillTerminate()
{
    // Closing the window sent the program to the background first: it froze once already.
    freeze();
    // Stands outside the freeze so that it also runs when the freeze returned at its guard.
    m_delegate.m_launchServices->closeAndUploadAnalytics();
    Device &device = Device::currentDevice();
    if (!device.isPad()) {
        device.endGeneratingDeviceOrientationNotifications();
        QObject::disconnect(&device, &Device::orientationChanged, &m_delegate, &LocationsAppDelegate::didRotate);
    }
    QObject::disconnect(&Reachability::shared(), &Reachability::reachabilityChanged, &m_delegate, &LocationsAppDelegate::reachabilityChanged);
    ImageCacheCleaner::shared().cleanDBCaches();
    endBackgroundFetches();
    // What the ended fetches saved.
    waitForListSaves();
}

void ProgramLifecycle::waitForListSaves()
{
    // The wait is bounded and a timeout is only logged, so a slow write cannot hold up the caller
    // for good.
    if (!LocationsList::sharedLocationsList()->waitForSaves(LocationsList::kSaveWaitMs))
        DDLogError(s_programLifecycleLog, QStringLiteral("A list file was still being written at the end"));
}

void ProgramLifecycle::endBackgroundFetches()
{
    // The three waits run one after the other, each with its own limit: if all were used up, 3 x
    // 10000 ms would make 30 seconds. A failed wait is logged and the next one still starts.
    if (!WebcamTravelQueueController::sharedWebcamTravelQueueController().endFetches(kEndOfFetchesTimeoutMs))
        DDLogError(s_programLifecycleLog, QStringLiteral("A webcam directory fetch still ran at the end"));
    if (!ImageQueueController::sharedImageQueueController()->endWork(kEndOfFetchesTimeoutMs))
        DDLogError(s_programLifecycleLog, QStringLiteral("An image download still ran at the end"));
    if (!LocationsList::sharedLocationsList()->endSync(kEndOfFetchesTimeoutMs))
        DDLogError(s_programLifecycleLog, QStringLiteral("A sync round still ran at the end"));
}
