#include "App/StartupSteps.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>
#include <utility>

#include "App/LaunchServices.h"
#include "App/LaunchViewController.h"
#include "App/LocationsAppDelegate.h"
#include "App/ProgramLifecycle.h"
#include "CamLists/LandscapeNavigation.h"
#include "CamLists/RearViewController.h"
#include "CamLists/WebcamsFeaturedViewController.h"
#include "CamLists/WebcamsRandomViewController.h"
#include "DataModel/BookmarkImport.h"
#include "DataModel/KeychainLeftovers.h"
#include "DataModel/Global.h"
#include "DataModel/LocationsList.h"
#include "DataModel/Logging.h"
#include "DataModel/ModelFiles.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/FreedMemory.h"
#include "Foundation/UserDefaults.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "Net/Reachability.h"
#include "Networking/BookmarkUpdateReader.h"
#include "Networking/ImageCacheCleaner.h"
#include "Services/Logger.h"
#include "Services/MailComposer.h"
#include "UI/Application.h"
#include "UI/Device.h"
#include "UI/TabBarController.h"

static LogLevel s_startupStepsLog{"LocationsAppDelegate"};

namespace {

constexpr double kStartupMaintenanceDelay = 0.1;
// How long the second step waits for the launch screen's first frame: a window that is shown but
// never painted (minimised at start) does not hold the program back for longer.
constexpr double kLaunchScreenPaintBound = 5.0;
constexpr double kLandscapeSwitchDelay = 0.01;
constexpr double kCorruptFileQuestionDelay = 1.0;
constexpr int kStartupCleaningNiceness = 10;

// The About section's credits.
const std::pair<const char *, const char *> kCreditTexts[] = {
    {"translationChineseKey", "Chinese: the Dederu+ translators"},
    {"translationCroatianKey", "Croatian: the Dederu+ translators"},
    {"translationDutchKey", "Dutch: the Dederu+ translators"},
    {"translationFrenchKey", "French: the Dederu+ translators"},
    {"translationFinnishKey", "Finnish: the Dederu+ translators"},
    {"translationPolishKey", "Polish: the Dederu+ translators"},
    {"translationPortugueseKey", "Portuguese: the Dederu+ translators"},
    {"translationRussianKey", "Russian: the Dederu+ translators"},
    {"translationSpanishKey", "Spanish: the Dederu+ translators"},
    {"translationSwedishKey", "Swedish: the Dederu+ translators"},
    {"betaTesterLine1Key", "Thanks to everyone who tried the test builds"},
    {"betaTesterLine2Key", "and told us what broke,"},
    {"betaTesterLine3Key", "what was missing"},
    {"betaTesterLine4Key", "and what they liked."},
    {"iconDesignKey", "Icons: the Dederu+ team"},
};

} // namespace

StartupSteps::StartupSteps(LocationsAppDelegate &delegate) : m_delegate(delegate) {}

void StartupSteps::launchApplication()
{
    m_delegate.m_launched = true;
    Logging::setupLogging();
    m_delegate.setCurrentLocation(QString());
    Device &device = Device::currentDevice();
    if (!device.isPad())
        device.beginGeneratingDeviceOrientationNotifications();
    // Reachable until the first report; the monitor and the orientation changes are observed from
    // the delegate's construction on.
    m_delegate.m_isOnline = 1;
    Reachability::shared();
    ProgramLifecycle(m_delegate).observeLifecycle();

    const QString cacheFolder = Global::stringWithCacheDirectory();
    // A link in the folder's place leads to files that are not ours: the cache reads and writes
    // nothing through it, so it goes (the link itself) and the folder is made anew.
    if (QFileInfo(cacheFolder).isSymLink())
        QFile::remove(cacheFolder);
    if (!QFileInfo::exists(cacheFolder) && QDir().mkpath(cacheFolder)) {
        QFile::setPermissions(cacheFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    m_delegate.restoreChangeTimestamps();
    MailComposer::removeLeftAttachments();
    if (!m_delegate.m_updateListElements) {
        m_delegate.m_bookmarkUpdateReader = std::make_unique<BookmarkUpdateReader>();
        m_delegate.setUpdateListElements([reader = m_delegate.m_bookmarkUpdateReader.get()](const LocationsAppDelegate::Bookmarks &copies) {
            reader->updateListElements(copies);
        });
    }
    registerAboutTexts();
    // The remembered filter may name a collection: the settings find it only once it is loaded, or
    // they take the filter for a stale one and store "all" in its place. A reset the settings ask
    // for deletes what was loaded.
    LocationsList::sharedLocationsList()->loadCustomCollections();
    m_delegate.reloadSettings();
    m_delegate.m_launchServices->startCrashReporter();
    m_delegate.createEditableCopyOfDatabaseIfNeeded();

    auto *launch = new LaunchViewController(&m_delegate);
    m_delegate.m_launchViewController = launch;
    QObject::connect(launch, &LaunchViewController::launchScreenPainted, &m_delegate, [] {
        // How soon a person sees the program is read off the log (and measured by the start-up bench).
        DDLogEvent(s_startupStepsLog, QStringLiteral("Launch screen painted"));
    });
    QObject::connect(launch, &LaunchViewController::launchScreenPainted, &m_delegate, &LocationsAppDelegate::loadMainInterface);
    if (m_delegate.m_window) {
        m_delegate.m_window->setRootViewController(launch);
        m_delegate.m_window->makeKeyAndVisible();
        m_delegate.installSupportShortcut();
    }

    m_delegate.m_checkiCloudCorruptFile = false;
    m_delegate.m_startupMaintenanceDoneExecuted = false;
    if (m_delegate.m_launchServices->didCrashInLastSessionInICloud() && m_delegate.m_launchServices->countCloudCrash()) {
        LocationsList::sharedLocationsList()->setIsiCloudActivated(false);
        UserDefaults::standardUserDefaults().setBool(false, LocationsAppDelegate::kActivateiCloudKey);
        m_delegate.m_checkiCloudCorruptFile = true;
    }
    // The second step loads the bookmarks first thing; their file is read while it waits.
    LocationsList::sharedLocationsList()->prefetchBookmarks();
    if (!m_delegate.m_launchServices->didCrashInLastSessionOnStartup() && !m_delegate.m_launchServices->didCrashInLastSessionInICloud())
        scheduleStartupMaintenance();
}

void StartupSteps::scheduleStartupMaintenance()
{
    QPointer<LocationsAppDelegate> self(&m_delegate);
    DelayedCall::perform(&m_delegate, kStartupMaintenanceDelay, [self] {
        if (!self)
            return;
        // On a busy machine the delay can end before the launch screen's first frame. Taking it
        // down unpainted would leave the launcher's window, which hands over to it, with nothing of
        // the program's in its place, and the start's first frame unreported.
        LaunchViewController *launch = self->m_launchViewController;
        if (launch && !launch->isPainted() && self->m_window && self->m_window->isVisible()) {
            QObject::connect(launch, &LaunchViewController::launchScreenPainted, self, [self] {
                if (self)
                    self->startupMaintenanceDone();
            }, Qt::SingleShotConnection);
            DelayedCall::perform(self, kLaunchScreenPaintBound, [self] {
                if (self)
                    self->startupMaintenanceDone();
            });
            return;
        }
        self->startupMaintenanceDone();
    });
}

void StartupSteps::registerAboutTexts()
{
    QVariantMap texts{{LocationsAppDelegate::kCopyrightKey, QStringLiteral("\u00a9 2026 the Dederu+ authors")}};
    const QString version = QCoreApplication::applicationVersion();
    texts.insert(LocationsAppDelegate::kVersionKey, QStringLiteral("%1 (Build %2)").arg(version, version));
    for (const auto &[key, text] : kCreditTexts)
        texts.insert(QString::fromLatin1(key), QString::fromUtf8(text));
    // The program's own texts, not the person's settings: they answer as defaults and stay out of
    // the settings file. Copies that earlier versions wrote there would hide a newer version's.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.registerDefaults(texts);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (defaults.hasStoredValue(it.key()))
            defaults.removeObjectForKey(it.key());
    }
}

void StartupSteps::startupMaintenanceDone()
{
    // Two callbacks may both have scheduled it; the test and the mark belong together, here.
    if (m_delegate.m_startupMaintenanceDoneExecuted)
        return;
    m_delegate.m_startupMaintenanceDoneExecuted = true;
    DDLogInfo(s_startupStepsLog, QStringLiteral("Start-up maintenance"));
    m_delegate.loadMainInterface();

    // The legacy database's first use imports it when present; in every case the model then loads
    // its files.
    m_delegate.m_launchServices->importLegacyBookmarks();
    ModelFiles::removeLeftTemporaryFiles();
    LocationsList::sharedLocationsList()->initialLoadBookmarks();
    // An import stopped half-way by an earlier run's end gets its missing part now.
    BookmarkImport::completePendingImport();
    // Logins of cameras a stopped removal left behind; the search and the removals run on workers.
    KeychainLeftovers::removeLater();
    m_delegate.m_startupCleaningOperationQueue.addOperation([] {
        // The first list is fetched, drawn and stored meanwhile: the pass over every cache file
        // takes the processor time the screens leave (its queue's thread is its own).
        ::setpriority(PRIO_PROCESS, ::gettid(), kStartupCleaningNiceness);
        ImageCacheCleaner::shared().cleanDBCachesOnStartup();
    });

    m_delegate.m_launchServices->initializeGroundControl(LocationsAppDelegate::kGroundControlCheckIntervalDays);

    m_delegate.m_scrollTo = -1;
    m_delegate.m_fullScreen = false;
    m_delegate.m_landscape = false;
    m_delegate.m_allowRotation = true;
    m_delegate.m_histeresisExcited = false;
    delete m_delegate.m_scrollImagesViewController.data();
    m_delegate.m_scrollImagesViewController = new PhotoViewController(&m_delegate);
    const bool pad = Device::currentDevice().isPad();
    if (!pad && !m_delegate.m_landscapeNavigation)
        m_delegate.m_landscapeNavigation = new LandscapeNavigation(m_delegate.m_window ? static_cast<QObject *>(m_delegate.m_window.data()) : &m_delegate);

    m_delegate.setCurrentLocation(QString());
    if (m_delegate.m_launchViewController) {
        if (m_delegate.m_window && m_delegate.m_window->rootViewController() == m_delegate.m_launchViewController)
            m_delegate.m_window->setRootViewController(nullptr);
        m_delegate.m_launchViewController->deleteLater();
        m_delegate.m_launchViewController = nullptr;
    }
    m_delegate.showStatusBar();
    Application::sharedApplication().setStatusBarStyle(Application::StatusBarStyle::Default);
    if (pad)
        showRootOfTablet();
    else
        showRootOfPhone();

    m_delegate.m_launchServices->startAnalyticsSession();
    // What the screens of every day use is loaded now; a library a heavy screen brings later has
    // its pages dropped once that screen closed.
    FreedMemory::markEverydayLibraries();
    if (m_delegate.m_checkiCloudCorruptFile) {
        m_delegate.m_checkiCloudCorruptFile = false;
        QPointer<LocationsAppDelegate> self(&m_delegate);
        DelayedCall::perform(&m_delegate, kCorruptFileQuestionDelay, [self] {
            if (self)
                self->m_launchServices->showAlertAskingForiCloudCorruptFile();
        });
    }

    // Links that came while the model was not loaded yet.
    const QList<QUrl> links = std::exchange(m_delegate.m_waitingLinks, {});
    for (const QUrl &link : links)
        m_delegate.m_launchServices->openLink(link);
    const QList<QByteArray> files = std::exchange(m_delegate.m_waitingImportFiles, {});
    for (const QByteArray &file : files)
        m_delegate.m_launchServices->openImport(file);
}

void StartupSteps::showRootOfTablet()
{
    auto *tabBar = qobject_cast<TabBarController *>(m_delegate.m_tabBarController.data());
    if (tabBar)
        tabBar->setSelectedIndex(m_delegate.m_startupTabIndex);
    m_delegate.m_tabShown = true;
    const auto giveSegment = [](QObject *screen, int segment) {
        if (screen && screen->metaObject()->indexOfMethod("setCurrentSegment(int)") >= 0)
            QMetaObject::invokeMethod(screen, "setCurrentSegment", Qt::DirectConnection, Q_ARG(int, segment));
    };
    giveSegment(m_delegate.m_searchiPadViewController, m_delegate.m_startupSearchSegmentIndex);
    giveSegment(m_delegate.m_randomiPadViewController, m_delegate.m_startupRandomSegmentIndex);
    giveSegment(m_delegate.m_featurediPadViewController, m_delegate.m_startupFeaturedSegmentIndex);
    m_delegate.m_appOrientation = int(InterfaceOrientation::Portrait);
    if (m_delegate.m_window && m_delegate.m_tabBarController)
        m_delegate.m_window->setRootViewController(m_delegate.m_tabBarController);
}

void StartupSteps::showRootOfPhone()
{
    if (m_delegate.m_startupTabIndex < MainTabIndexBookmarks || m_delegate.m_startupTabIndex > MainTabIndexFeatured)
        m_delegate.m_startupTabIndex = MainTabIndexFeatured;
    m_delegate.m_currentViewIndex = m_delegate.m_startupTabIndex;
    m_delegate.m_tabShown = true;
    if (auto *random = qobject_cast<WebcamsRandomViewController *>(m_delegate.m_randomViewController.data()))
        random->setCurrentSegment(m_delegate.m_startupRandomSegmentIndex);
    if (auto *featured = qobject_cast<WebcamsFeaturedViewController *>(m_delegate.m_featuredViewController.data()))
        featured->setCurrentSegment(m_delegate.m_startupFeaturedSegmentIndex);
    if (m_delegate.m_searchViewController && m_delegate.m_searchViewController->metaObject()->indexOfMethod("setCurrentSegment(int)") >= 0)
        QMetaObject::invokeMethod(m_delegate.m_searchViewController, "setCurrentSegment", Qt::DirectConnection,
                                  Q_ARG(int, m_delegate.m_startupSearchSegmentIndex));
    if (auto *menu = qobject_cast<RearViewController *>(m_delegate.m_rearViewController.data()))
        menu->selectMenuItem(m_delegate.m_startupTabIndex, false);
    if (m_delegate.m_window && m_delegate.m_revealNavigationController)
        m_delegate.m_window->setRootViewController(m_delegate.m_revealNavigationController);

    const InterfaceOrientation held = Device::currentDevice().orientation();
    if (::isLandscape(held)) {
        m_delegate.m_appOrientation = int(held);
        if (m_delegate.m_tabBarController && m_delegate.m_tabBarController->isViewLoaded())
            m_delegate.m_tabBarController->view()->lower();
        if (LandscapeNavigation *pager = m_delegate.landscapePager(); pager && pager->isViewLoaded())
            pager->view()->raise();
        QPointer<LocationsAppDelegate> self(&m_delegate);
        DelayedCall::perform(&m_delegate, kLandscapeSwitchDelay, [self] {
            if (self)
                self->switchToLandscape();
        });
    } else {
        m_delegate.m_appOrientation = int(InterfaceOrientation::Portrait);
    }
}
