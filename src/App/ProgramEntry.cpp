#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include "App/DataFolderCheck.h"
#include "App/DataFolderLock.h"
#include "DataModel/Configuration.h"
#include "DataModel/Logging.h"
#include "DataModel/ScreenTraits.h"
#include "Foundation/Bundle.h"
#include "Foundation/Paths.h"
#include "Foundation/TerminationSignals.h"
#include "Foundation/UrlUserInfo.h"
#include "Foundation/UserDefaults.h"
#include "App/LaunchHandOff.h"
#include "App/LaunchOptions.h"
#include "App/LaunchViewController.h"
#include "App/LocationsAppDelegate.h"
#include "App/MainInterface.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "Maps/MapView.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "App/ProgramHandOver.h"
#include "App/PlainStart.h"
#include "App/ProgramIdentity.h"
#include "App/ProgramWarmUp.h"
#include "App/ProgramLaunchServices.h"
#include "Services/CrashReporter.h"
#include "Services/Logger.h"
#include "UI/Device.h"
#include "UI/DeviceFrame.h"
#include "UI/LazyIconEngine.h"
#include "UI/Window.h"

namespace {

// The exit status of a start that found another program on its data folder.
constexpr int kAlreadyRunningStatus = 3;

// The exit status when the options end the run before it starts.
std::optional<int> finishedBeforeStart(const LaunchOptions &options)
{
    switch (options.action()) {
    case LaunchOptions::Action::ShowHelp:
    case LaunchOptions::Action::ShowVersion:
        std::fputs(options.text().toLocal8Bit().constData(), stdout);
        return 0;
    case LaunchOptions::Action::Refuse:
        std::fprintf(stderr, "dederu: %s\n", options.text().toLocal8Bit().constData());
        return 2;
    case LaunchOptions::Action::Run:
        break;
    }
    return std::nullopt;
}

// The bytes of a file given to import, read by the start it was given to: a regular file of at
// most the hand-over's limit. The reason in `problem` otherwise; `tooLarge` tells which.
std::optional<QByteArray> readImportFile(const QString &path, QString *problem, bool *tooLarge)
{
    *tooLarge = false;
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        *problem = Bundle::localizedString("ImportFileUnreadable"_tk).arg(QDir::toNativeSeparators(info.absoluteFilePath()));
        return std::nullopt;
    }
    // Read one byte past the limit rather than trust the size, which a growing file outruns.
    QByteArray bytes = file.read(ProgramHandOver::kFileLimit + 1);
    if (bytes.size() > ProgramHandOver::kFileLimit) {
        *tooLarge = true;
        *problem = Bundle::localizedString("ImportFileTooLarge"_tk).arg(QDir::toNativeSeparators(info.absoluteFilePath()));
        return std::nullopt;
    }
    return bytes;
}

// Said of a link that fails the program's link test, by a first start and by a later one.
constexpr const char *kNotActedOnLink =
    "not acted on (a link is dederu://?KEY=VALUE, KEY one of id, url, place, import, importfromwct, the value not "
    "empty and a number for id)";

// A link as the console shows it: without the logins of the addresses it carries, and short, as
// links carry bookmark lists of up to 128 KiB.
QString shownLink(const QUrl &link)
{
    constexpr qsizetype kShown = 120;
    const QString text = UrlUserInfo::redactedLink(link.toString());
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
}

// A file's bytes the import is asked about; an empty file holds no bookmark list.
bool isImportText(const QByteArray &bytes)
{
    return !bytes.isEmpty();
}

// The second start on a data folder: hands its argument to the program holding the folder.
int handOver(const LaunchOptions &options)
{
    const QString root = Paths::root();
    ProgramHandOver::Kind kind = ProgramHandOver::Kind::Raise;
    QByteArray payload;
    if (const std::optional<QUrl> link = options.link()) {
        kind = ProgramHandOver::Kind::Link;
        payload = link->toEncoded();
        if (payload.size() > ProgramHandOver::kLinkLimit) {
            std::fprintf(stderr, "dederu: the link is longer than %lld bytes\n", qint64(ProgramHandOver::kLinkLimit));
            return kAlreadyRunningStatus;
        }
    } else if (const std::optional<QString> path = options.file()) {
        kind = ProgramHandOver::Kind::File;
        QString problem;
        bool tooLarge = false;
        const std::optional<QByteArray> bytes = readImportFile(*path, &problem, &tooLarge);
        if (!bytes) {
            std::fprintf(stderr, "dederu: %s\n", problem.toLocal8Bit().constData());
            return tooLarge ? kAlreadyRunningStatus : 2;
        }
        payload = *bytes;
    }
    const std::optional<bool> answer = ProgramHandOver::send(root, kind, payload);
    const QByteArray folder = QDir::toNativeSeparators(DataFolderLock::canonicalFolder(root)).toLocal8Bit();
    if (!answer) {
        std::fprintf(stderr, "dederu: %s The program running there did not answer within %d s.\n",
                     DataFolderCheck::alreadyRunningMessage(root).toLocal8Bit().constData(),
                     ProgramHandOver::kTimeoutMs / 1000);
        return kAlreadyRunningStatus;
    }
    if (!*answer) {
        if (kind == ProgramHandOver::Kind::Link)
            std::fprintf(stderr, "dederu: the program running on %s did not act on the link: %s\n", folder.constData(),
                         kNotActedOnLink);
        else
            std::fprintf(stderr, "dederu: the program running on %s did not act on the file\n", folder.constData());
        return kAlreadyRunningStatus;
    }
    return 0;
}

QIcon programIcon()
{
    QMap<int, QString> files;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        files.insert(size, QStringLiteral(":/icons/dederu-%1.png").arg(size));
    return QIcon(new LazyIconEngine(files));
}

} // namespace

// The program's main, in the module the launcher loads: on the launcher's application, lock and
// painted launch screen when it handed them on.
extern "C" Q_DECL_EXPORT int dederuProgramMain(int argc, char *argv[], LaunchHandOff *handOff)
{
    ProgramIdentity::apply();

    // Options are read before Qt opens a display: help, version and refusals need none. Qt's own
    // options (-platform, -style, ...) are known only once the application took them out.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    LaunchOptions options = LaunchOptions::parse(arguments);
    const bool display = PlainStart::hasDisplay(arguments);
    if (options.action() != LaunchOptions::Action::Refuse || !display) {
        if (const std::optional<int> status = finishedBeforeStart(options))
            return *status;
    }
    if (!display) {
        std::fputs("dederu: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); to run headless, set "
                   "QT_QPA_PLATFORM=offscreen\n",
                   stderr);
        return 1;
    }

    MoviePlaybackLoader::chooseMediaBackend();
    // The launcher's, when it painted the launch screen.
    std::optional<QApplication> ownApplication;
    if (!QCoreApplication::instance()) {
        // The web view module's engine shares its OpenGL contexts with the program's windows, which
        // it can only when they are made so before the application.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        ownApplication.emplace(argc, argv);
    }
    QCoreApplication &app = *QCoreApplication::instance();
    options = LaunchOptions::parse(QApplication::arguments());
    if (const std::optional<int> status = finishedBeforeStart(options))
        return *status;
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("net.dederu.Dederu"));
    Bundle::installTranslations(QStringLiteral("dederu"));

    // Before anything opens a file in the data folder: a second start hands over and ends.
    DataFolderLock dataFolderLock(Paths::root());
    if (handOff && handOff->lockFd >= 0)
        dataFolderLock.adopt(std::exchange(handOff->lockFd, -1));
    const DataFolderLock::Outcome lockOutcome = dataFolderLock.tryLock();
    if (lockOutcome == DataFolderLock::Outcome::HeldByAnother)
        return handOver(options);
    if (lockOutcome == DataFolderLock::Outcome::Unavailable)
        std::fprintf(stderr, "dederu: cannot lock %s; a second program on the same data folder would go unnoticed\n",
                     DataFolderLock::lockFilePathFor(Paths::root()).toLocal8Bit().constData());
    // What a later start's hand-over would refuse, a first start refuses before it starts.
    if (const std::optional<QUrl> link = options.link(); link && !ProgramLaunchServices::actsOnLink(*link)) {
        std::fprintf(stderr, "dederu: %s: %s\n", shownLink(*link).toLocal8Bit().constData(),
                     kNotActedOnLink);
        return 2;
    }
    std::optional<QByteArray> launchImport;
    if (const std::optional<QString> path = options.file()) {
        QString problem;
        bool tooLarge = false;
        launchImport = readImportFile(*path, &problem, &tooLarge);
        if (!launchImport) {
            std::fprintf(stderr, "dederu: %s\n", problem.toLocal8Bit().constData());
            return 2;
        }
        if (!isImportText(*launchImport)) {
            std::fprintf(stderr, "dederu: %s holds no bookmark list\n", path->toLocal8Bit().constData());
            return 2;
        }
    }

    const QString dataFolderProblem = DataFolderCheck::problemWithFolder(Paths::root());
    if (!dataFolderProblem.isEmpty())
        Logging::reportProblem(dataFolderProblem);

    // Settings written on the way to the launch screen are saved once it is painted (the main
    // interface's loading), or on an earlier quit: a save waits for the disk.
    UserDefaults::standardUserDefaults().holdSaves();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { UserDefaults::standardUserDefaults().releaseSaves(); });
    QString configurationError;
    if (!Configuration::setup(options.assignments(), &configurationError)) {
        std::fprintf(stderr, "dederu: %s\n", configurationError.toLocal8Bit().constData());
        return 2;
    }
    // Before anything logs; the launch step's own call finds it done.
    Logging::setupLogging();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { Logger::shared().flush(); });

    // A termination signal takes the path of closing the window.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &app, [](int number) {
        static LogLevel level("LocationsAppDelegate");
        DDLogEvent(level, QStringLiteral("Quitting on signal %1").arg(number));
        QCoreApplication::quit();
    });

    Device &device = Device::currentDevice();
    if (options.idiom())
        device.setUserInterfaceIdiom(DeviceFrame::idiomFromName(*options.idiom()));
    else
        device.setUserInterfaceIdiom(Device::idiomFromArguments(QApplication::arguments()));
    // The data layer sizes images and picks thumbnail addresses by these, without knowing widgets.
    const auto applyScreenTraits = [&device] {
        ScreenTraits::setScreenTraits(device.isPad() ? ScreenTraits::Tablet : ScreenTraits::Phone,
                                      device.screenScale());
    };
    applyScreenTraits();
    QObject::connect(&device, &Device::idiomChanged, &app, applyScreenTraits);
    // The launch screen's image: the one the launcher painted when it is the same, else decoded
    // beside the rest of the start, not on the way to its paint.
    if (handOff)
        Bundle::adoptImageNamed(handOff->launchImageName, handOff->launchImage);
    Bundle::preloadImageNamed(LaunchViewController::launchImageName());

    // The orderly end, after everything else: a run that ends any other way left its crash marker.
    const auto crashMarker = qScopeGuard([] { CrashReporter::shared().stop(); });

    // Last before the application goes, after the screens: whatever they started in their end ends
    // too, so no worker runs while the statics are torn down.
    const auto endFetches = qScopeGuard([] { LocationsAppDelegate::endBackgroundFetches(); });

    // What the main interface file makes: the window, the delegate and, a moment later, the screens.
    // The offline directory serves until the program ends, after the screens are gone.
    std::unique_ptr<OfflineDirectoryServer> offlineDirectory;
    Window window;
    LocationsAppDelegate delegate;
    delegate.setWindow(&window);
    // Links, and the legacy bookmarks import.
    delegate.setLaunchServices(std::make_unique<ProgramLaunchServices>());
    // Made while the launch screen shows. The offline directory comes first: it sets the directory
    // settings before a screen reads them.
    delegate.setMainInterfaceLoader([&offlineDirectory, &delegate, &window] {
        UserDefaults::standardUserDefaults().releaseSaves();
        offlineDirectory = OfflineDirectorySetup::startIfUnconfigured();
        // The offline map names the towns of the offline directory's webcams.
        if (offlineDirectory) {
            QList<MapView::PlaceLabel> towns;
            for (const OfflineDirectory::Place &town : OfflineDirectory::towns())
                towns.append({town.name, {town.lat.toDouble(), town.lng.toDouble()}});
            MapView::setOfflineMapPlaceLabels(towns);
        }
        MainInterface::load(delegate, window);
        ProgramWarmUp::drawFirstTexts();
    });
    // Links and files of later starts on this data folder come here; the delegate holds them until
    // the model is loaded.
    const auto openImportText = [&delegate](const QByteArray &bytes) {
        return isImportText(bytes) && delegate.openImportFile(bytes);
    };
    ProgramHandOver handOverServer(Paths::root());
    if (lockOutcome == DataFolderLock::Outcome::Taken) {
        const bool listening = handOverServer.listen([&](ProgramHandOver::Kind kind, const QByteArray &payload) {
            window.show();
            window.raise();
            window.activateWindow();
            switch (kind) {
            case ProgramHandOver::Kind::Raise:
                return true;
            case ProgramHandOver::Kind::Link: {
                const QUrl link(QString::fromUtf8(payload), QUrl::StrictMode);
                return ProgramLaunchServices::isProgramScheme(link) && delegate.openURL(link);
            }
            case ProgramHandOver::Kind::File:
                return openImportText(payload);
            }
            return false;
        });
        if (!listening)
            std::fprintf(stderr, "dederu: later starts cannot reach this program: %s\n",
                         handOverServer.errorString().toLocal8Bit().constData());
    }

    // Where the launcher's launch screen stands, which this window's replaces once painted.
    const QPointer<QWidget> launchWindow = handOff ? handOff->launchWindow : nullptr;
    if (launchWindow)
        window.move(launchWindow->pos());
    const std::optional<QUrl> launchLink = options.link();
    if (delegate.didFinishLaunchingWithOptions(launchLink.value_or(QUrl())))
        delegate.openURL(*launchLink);
    // The second step waits a moment after the launch step: what it needs first loads meanwhile.
    ProgramWarmUp::start(Configuration::hasPlaceholderDirectory());
    if (launchWindow) {
        if (LaunchViewController *launch = delegate.launchViewController()) {
            QObject::connect(launch, &LaunchViewController::launchScreenPainted, launchWindow, [launchWindow] {
                static LogLevel level("LocationsAppDelegate");
                DDLogEvent(level, QStringLiteral("Launch screen taken over from the launcher"));
                launchWindow->deleteLater();
            });
            QObject::connect(launch, &QObject::destroyed, launchWindow, &QObject::deleteLater);
        } else {
            launchWindow->deleteLater();
        }
    }
    if (!dataFolderProblem.isEmpty())
        DataFolderCheck::showAlert(dataFolderProblem, &window);
    if (launchImport)
        openImportText(*launchImport);

    if (options.quitAfterMilliseconds())
        QTimer::singleShot(*options.quitAfterMilliseconds(), &app, &QApplication::quit);
    return QApplication::exec();
}

static_assert(std::is_same_v<decltype(&dederuProgramMain), ProgramMain>, "the launcher calls it as a ProgramMain");
