#pragma once

#include <functional>

#include <QDir>
#include <QLabel>
#include <QTest>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "Foundation/UserDefaults.h"
#include "Interface/EGOGradientView.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/WebcamTravelQueueController.h"
#include "TabletGrids/WebcamiPadCell.h"
#include "TabletGrids/WebcamiPadCellView.h"
#include "TabletGrids/WebcamiPadLoadMoreCell.h"
#include "TabletGrids/WebcamsGridView.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Device.h"
#include "UI/DeviceFrame.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "UI/Window.h"
#include "support/DirectoryFixtureServer.h"
#include "support/ScreenPicture.h"
#include "support/TestFolders.h"

namespace gridtab {

constexpr int kTimeout = 20000;

// No request waits in the fetch queue any more; its last outcome may still be on its way to the
// main thread, so what an outcome changes is waited for by itself.
inline bool settle()
{
    return QTest::qWaitFor([] {
        return WebcamTravelQueueController::sharedWebcamTravelQueueController().currentlyLoading().isEmpty();
    }, kTimeout);
}

// Every visible webcam tile of the grid shows its thumbnail.
inline bool tileThumbnailsShown(WebcamsGridView *grid)
{
    ImageQueueController::sharedImageQueueController()->waitForPendingWork();
    int shown = 0;
    for (GridViewCell *cell : grid->visibleCells()) {
        auto *tile = qobject_cast<WebcamiPadCell *>(cell);
        if (!tile)
            continue;
        tile->webcamCellView()->layoutIfNeeded();
        // A webcam the directory lists without a position shows the empty thumbnail.
        const auto webcam = tile->getWebcam();
        const bool removed = webcam->isRemoved() || webcam->active() == WebcamStateRemoved;
        if (tile->webcamCellView()->imageView()->image().isNull()
            || (tile->webcamCellView()->cachedImage().isNull() && !removed))
            return false;
        ++shown;
    }
    return shown > 0;
}

// A tablet grid tab as the program shows it: the screen at the root of a navigation stack in a
// tablet window, its tab current, the network reachable, the loopback directory configured.
template <class Screen>
struct GridTab {
    explicit GridTab(int tabIndex)
    {
        server.start();
        UserDefaults::standardUserDefaults().setArgumentValues(server.configuration());
        delegate.setCurrentViewIndex(tabIndex);
        window.setRootViewController(&navigation);
    }
    ~GridTab() { window.setRootViewController(nullptr); }
    bool show()
    {
        window.show();
        fitScreen();
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return screen.isAppeared(); });
    }
    // The whole tablet screen, also on a display too small to hold it (Qt's own offscreen screen,
    // when the test runs outside CTest).
    void fitScreen()
    {
        window.resize(DeviceFrame::screenSize(UserInterfaceIdiom::Pad, Device::currentDevice().statusBarOrientation()));
    }
    WebcamsGridView *grid() { return screen.gridView(); }
    // Tiles of webcams, without the load-more tile.
    int tiles()
    {
        WebcamsDataSource *list = screen.currentDataSource();
        const int items = grid()->numberOfItems();
        return list && list->isLoadMoreItem(items - 1) ? items - 1 : items;
    }
    WebcamiPadCell *tile(int index) { return qobject_cast<WebcamiPadCell *>(grid()->cellForItemAtIndex(index)); }
    WebcamiPadLoadMoreCell *loadMoreTile()
    {
        for (GridViewCell *cell : grid()->visibleCells()) {
            if (auto *tile = qobject_cast<WebcamiPadLoadMoreCell *>(cell))
                return tile;
        }
        return nullptr;
    }
    // Brings the last item into view and ends a scroll there, with momentum.
    void scrollToTheEnd()
    {
        grid()->scrollToItemAtIndex(grid()->numberOfItems() - 1, GridView::ScrollPosition::Top, false);
        screen.scrollViewDidScroll(grid());
        screen.scrollViewDidEndDragging(grid(), true);
        screen.scrollViewDidEndDecelerating(grid());
    }
    bool loading()
    {
        return screen.searchingLabel()->isVisible() && screen.searchingActivity()->isAnimating()
               && !screen.blankView()->isVisible() && !grid()->isVisible();
    }
    // The blank view with these texts, and nothing turning.
    bool blank(TextKey title, TextKey text)
    {
        return screen.blankView()->isVisible() && !grid()->isVisible() && !screen.searchingLabel()->isVisible()
               && !screen.searchingActivity()->isAnimating()
               && screen.emptyTitle()->text() == Bundle::localizedString(title)
               && screen.emptyText()->text() == Bundle::localizedString(text);
    }
    // Every visible webcam tile shows its thumbnail.
    bool thumbnailsShown() { return tileThumbnailsShown(grid()); }
    // The window in portrait, then turned to landscape and back; each picture once the screen stands
    // still and `loaded` holds.
    bool savePngs(const QString &name, const std::function<bool()> &loaded = {})
    {
        const QString dir = TestFolders::output() + QStringLiteral("/tabletgrids");
        const auto save = [&](const QString &orientation) {
            return screenpicture::save(&window, dir + QLatin1Char('/') + name + QLatin1Char('-') + orientation + QStringLiteral(".png"),
                                       loaded);
        };
        bool saved = save(QStringLiteral("portrait"));
        Device::currentDevice().setOrientation(InterfaceOrientation::LandscapeLeft);
        saved = QTest::qWaitFor([this] { return window.width() > window.height(); }) && saved;
        fitScreen();
        saved = save(QStringLiteral("landscape")) && saved;
        Device::currentDevice().setOrientation(InterfaceOrientation::Portrait);
        saved = QTest::qWaitFor([this] { return window.width() < window.height(); }) && saved;
        fitScreen();
        return saved;
    }

    Window window;
    DirectoryFixtureServer server;
    LocationsAppDelegate delegate;
    Screen screen;
    NavigationController navigation{&screen};
};

} // namespace gridtab
