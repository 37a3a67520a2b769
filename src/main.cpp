#include <cstdio>
#include <optional>

#include <QApplication>
#include <QIcon>
#include <QScopeGuard>
#include <QTimer>

#include "DataFolderCheck.h"
#include "DataFolderLock.h"
#include "DataModel/Configuration.h"
#include "DataModel/Logging.h"
#include "DataModel/ScreenTraits.h"
#include "Foundation/Bundle.h"
#include "Foundation/Paths.h"
#include "Foundation/TerminationSignals.h"
#include "LaunchOptions.h"
#include "LocationsAppDelegate.h"
#include "MainInterface.h"
#include "OfflineDirectory/OfflineDirectoryServer.h"
#include "OfflineDirectory/OfflineDirectorySetup.h"
#include "ProgramLaunchServices.h"
#include "Services/Logger.h"
#include "UI/AlertView.h"
#include "UI/Device.h"
#include "UI/Window.h"

namespace {

// Qt would abort with a hint to reinstall; say what is missing instead.
bool hasDisplay(const QStringList &arguments)
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || arguments.contains(QStringLiteral("-platform"));
}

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

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/dederu-%1.png").arg(size));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Dederu+"));
    QCoreApplication::setOrganizationName(QStringLiteral("Dederu"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DEDERU_VERSION));

    // Options are read before Qt opens a display: help, version and refusals need none. Qt's own
    // options (-platform, -style, ...) are known only once the application took them out.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    LaunchOptions options = LaunchOptions::parse(arguments);
    const bool display = hasDisplay(arguments);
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

    QApplication app(argc, argv);
    options = LaunchOptions::parse(QApplication::arguments());
    if (const std::optional<int> status = finishedBeforeStart(options))
        return *status;
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("net.dederu.Dederu"));
    Bundle::installTranslations(QStringLiteral("dederu"));

    // Before anything opens a file in the data folder.
    DataFolderLock dataFolderLock(Paths::root());
    switch (dataFolderLock.tryLock()) {
    case DataFolderLock::Outcome::Taken:
        break;
    case DataFolderLock::Outcome::HeldByAnother: {
        std::fprintf(stderr, "dederu: %s\n", DataFolderLock::alreadyRunningMessage(Paths::root()).toLocal8Bit().constData());
        Window window;
        window.makeKeyAndVisible();
        AlertView *alert = DataFolderLock::showAlreadyRunningAlert(Paths::root(), &window);
        QObject::connect(alert, &AlertView::didDismissWithButtonIndex, &app, &QApplication::quit);
        if (options.quitAfterMilliseconds())
            QTimer::singleShot(*options.quitAfterMilliseconds(), &app, &QApplication::quit);
        QApplication::exec();
        return kAlreadyRunningStatus;
    }
    case DataFolderLock::Outcome::Unavailable:
        std::fprintf(stderr, "dederu: cannot lock %s; a second program on the same data folder would go unnoticed\n",
                     DataFolderLock::lockFilePathFor(Paths::root()).toLocal8Bit().constData());
        break;
    }

    const QString dataFolderProblem = DataFolderCheck::problemWithFolder(Paths::root());
    if (!dataFolderProblem.isEmpty())
        Logging::reportProblem(dataFolderProblem);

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
        device.setUserInterfaceIdiom(Device::idiomFromName(*options.idiom()));
    else
        device.setUserInterfaceIdiom(Device::idiomFromArguments(QApplication::arguments()));
    // The data layer sizes images and picks thumbnail addresses by these, without knowing widgets.
    const auto applyScreenTraits = [&device] {
        ScreenTraits::setScreenTraits(device.isPad() ? ScreenTraits::Tablet : ScreenTraits::Phone,
                                      device.screenScale());
    };
    applyScreenTraits();
    QObject::connect(&device, &Device::idiomChanged, &app, applyScreenTraits);

    // Last before the application goes, after the screens: whatever they started in their end ends
    // too, so no worker runs while the statics are torn down.
    const auto endFetches = qScopeGuard([] { LocationsAppDelegate::endBackgroundFetches(); });

    // What the main interface file makes: the window, the delegate and, a moment later, the screens.
    // The offline directory serves until the program ends, after the screens are gone.
    std::unique_ptr<OfflineDirectoryServer> offlineDirectory;
    Window window;
    LocationsAppDelegate delegate;
    delegate.setWindow(&window);
    delegate.setLaunchServices(std::make_unique<ProgramLaunchServices>());
    // Made while the launch screen shows. The offline directory comes first: it sets the directory
    // settings before a screen reads them.
    delegate.setMainInterfaceLoader([&offlineDirectory, &delegate, &window] {
        offlineDirectory = OfflineDirectorySetup::startIfUnconfigured();
        MainInterface::load(delegate, window);
    });
    delegate.didFinishLaunchingWithOptions();
    if (!dataFolderProblem.isEmpty())
        DataFolderCheck::showAlert(dataFolderProblem, &window);

    if (options.quitAfterMilliseconds())
        QTimer::singleShot(*options.quitAfterMilliseconds(), &app, &QApplication::quit);
    return QApplication::exec();
}
