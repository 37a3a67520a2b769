#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "DataModel/Configuration.h"
#include "DataModel/Logging.h"
#include "DataModel/ScreenTraits.h"
#include "Foundation/Bundle.h"
#include "Interface/CustomNavigationController.h"
#include "Interface/SFNavigationBar.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRSegmentedLabel.h"
#include "Interface/ZRViewController.h"
#include "LocationsAppDelegate.h"
#include "UI/BarButtonItem.h"
#include "UI/Device.h"
#include "UI/Window.h"

namespace {

// Until start-up is built, the window shows one styled screen.
NavigationController *makeRootNavigation(QObject *owner)
{
    auto *root = new ZRViewController(owner);
    root->view()->setStyleSheet(QStringLiteral("background: #eef1f5;"));
    root->setNavigationBarTitle(QStringLiteral("Dederu+"));
    auto *segments = new SFSegmentedControl({new ZRSegmentedLabel(Bundle::localizedString(QStringLiteral("New"))),
                                             new ZRSegmentedLabel(Bundle::localizedString(QStringLiteral("Recent"))),
                                             new ZRSegmentedLabel(Bundle::localizedString(QStringLiteral("Popular")))});
    segments->setSelectedSegmentIndex(0);
    root->setToolbarItems({new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace), new BarButtonItem(segments),
                           new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace)});

    auto *navigation = new CustomNavigationController(root, owner);
    navigation->setNavigationBar(new SFNavigationBar);
    auto *toolbar = new SFToolbar;
    toolbar->setToolbarImage(true);
    navigation->setToolbar(toolbar);
    navigation->setToolbarHidden(false);
    return navigation;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dederu+"));
    QApplication::setOrganizationName(QStringLiteral("Dederu"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("idiom"), QStringLiteral("Screen form: phone or tablet."), QStringLiteral("idiom")});
    parser.addOption({QStringLiteral("quit-after"), QStringLiteral("Quit after this many milliseconds."),
                      QStringLiteral("ms")});
    parser.addOption(Configuration::commandLineOption());
    parser.process(app);

    QString configurationError;
    if (!Configuration::setup(parser.values(QStringLiteral("set")), &configurationError)) {
        qCritical("%s", qPrintable(configurationError));
        return 2;
    }
    Logging::setupLogging();
    LocationsAppDelegate delegate;
    delegate.restoreChangeTimestamps();
    delegate.reloadSettings();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &LocationsAppDelegate::freeze);

    Bundle::installTranslations(QStringLiteral("dederu"));
    Device &device = Device::currentDevice();
    device.setUserInterfaceIdiom(Device::idiomFromArguments(QApplication::arguments()));
    // The data layer sizes images and picks thumbnail addresses by these, without knowing widgets.
    const auto applyScreenTraits = [&device] {
        ScreenTraits::setScreenTraits(device.isPad() ? ScreenTraits::Tablet : ScreenTraits::Phone, device.screenScale());
    };
    applyScreenTraits();
    QObject::connect(&device, &Device::idiomChanged, &app, applyScreenTraits);

    Window window;
    window.setRootViewController(makeRootNavigation(&window));
    window.makeKeyAndVisible();

    if (parser.isSet(QStringLiteral("quit-after"))) {
        bool ok = false;
        const int milliseconds = parser.value(QStringLiteral("quit-after")).toInt(&ok);
        if (ok && milliseconds >= 0)
            QTimer::singleShot(milliseconds, &app, &QApplication::quit);
    }
    return QApplication::exec();
}
