#pragma once

#include <limits>

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include "DataModel/CloudBlockHold.h"
#include "UI/AlertView.h"
#include "UI/GestureRecognizer.h"
#include "UI/Popover.h"
#include "UI/SearchBar.h"
#include "WebcamsiPadBookmarksDragTile.h"
#include "WebcamsiPadGridViewController.h"

class BarButtonItem;
class LongPressGestureRecognizer;
class NavigationController;
class QVariantAnimation;
class WebcamsBookmarksDataSource;
class WebcamsiPadBookmarksOpeners;
class WebcamsiPadBookmarksTiles;
class ZRBarButtonItem;
class ZRButton;

// The tablet's bookmarks tab: the bookmarks under the current filter as a grid of tiles, a search
// bar in the grid's header that narrows them by text, and on the navigation bar adding a webcam of
// the user's own, exporting the bookmarks by mail and choosing the filter. With no bookmarks at all
// a blank view (and, when the other edition is installed, its import button) stands in.
//
// In edit mode tiles are selected, deleted and assigned to collections. A tile pressed and dragged
// (a long press outside edit mode, which enters it; a short one inside) reorders the bookmarks, or
// the members of the collection shown: a lifted copy follows the finger while a gap travels to the
// slot under it, the grid scrolls at its edges, and the drop stores the new order at once before
// the copy snaps into the gap. No drag begins while a copy still snaps back. Cloud merging waits
// from the start of editing until it ends.
class WebcamsiPadBookmarksViewController : public WebcamsiPadGridViewController,
                                           public SearchBarDelegate,
                                           public GestureRecognizerDelegate,
                                           public PopoverDelegate {
    Q_OBJECT

public:
    static constexpr unsigned kNoIndex = std::numeric_limits<int>::max();
    static constexpr int kSearchBarWidth = 480;
    static constexpr int kSearchBarGap = 20;
    // With this many bookmarks or more the search bar starts scrolled away.
    static constexpr int kHideSearchBarCount = 13;
    static constexpr QSize kPopoverSize{320, 420};
    static constexpr double kLongPressDuration = 0.75;
    static constexpr double kShortPressDuration = 0.2;
    static constexpr double kLiftDuration = 0.2;
    static constexpr double kSnapDuration = 0.5;
    static constexpr double kDragScale = 1.2;
    static constexpr double kDragAlpha = 0.7;
    static constexpr double kEdgeScrollInterval = 0.3;
    static constexpr int kEdgeScrollStep = 150;
    static constexpr double kEditingReloadDelay = 0.3;
    static constexpr double kSearchCacheDelay = 0.2;
    // The part of a tile a drag may start from, in the tile's coordinates.
    static constexpr QRect kDragArea{10, 6, 187, 190};

    explicit WebcamsiPadBookmarksViewController(QObject *parent = nullptr);
    ~WebcamsiPadBookmarksViewController() override;

    WebcamsBookmarksDataSource *dataStorage() const { return m_dataStorage; }
    WebcamsDataSource *currentDataSource() const override;
    SearchBar *searchBar() { view(); return m_searchBar; }
    ZRButton *importButton() { view(); return m_importButton; }

    ZRBarButtonItem *addButton() const { return m_addButton; }
    ZRBarButtonItem *exportButton() const { return m_exportButton; }
    ZRBarButtonItem *collectionsButton() const { return m_collectionsButton; }
    ZRBarButtonItem *editButton() const { return m_editButton; }
    ZRBarButtonItem *doneButton() const { return m_doneButton; }
    ZRBarButtonItem *selectAllButton() const { return m_selectAllButton; }
    ZRBarButtonItem *selectNoneButton() const { return m_selectNoneButton; }
    ZRBarButtonItem *assignCollectionButton() const { return m_assignCollectionButton; }
    ZRBarButtonItem *deleteButton() const { return m_deleteButton; }
    const QList<BarButtonItem *> &leftButtons() const { return m_leftButtons; }
    const QList<BarButtonItem *> &leftEditButtons() const { return m_leftEditButtons; }
    const QList<BarButtonItem *> &rightButtons() const { return m_rightButtons; }
    const QList<BarButtonItem *> &rightEditAllButtons() const { return m_rightEditAllButtons; }
    const QList<BarButtonItem *> &rightEditNoneButtons() const { return m_rightEditNoneButtons; }

    // The later screens; not owned. None opens nothing.
    void setOpeners(WebcamsiPadBookmarksOpeners *openers) { m_openers = openers; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Called by name by the application delegate.
    Q_INVOKABLE void refreshAfterWakeUp() override;
    Q_INVOKABLE void updateBookmarkCells();
    Q_INVOKABLE void updateWithiCloudData();
    Q_INVOKABLE void manualAddURL(const QString &address);
    // From the collection picker (the filter changed) and the editor (a new webcam was stored).
    Q_INVOKABLE void updateBookmarksView();
    Q_INVOKABLE void addManualCamDone();

    void updateTitle();
    void manualAddAction();
    void exportBookmarks();
    void importFromFreeAction();
    void hideSearchBar();
    void scrollToFullscreenIndex() override;

    // Editing.
    void invokeEditing();
    Q_INVOKABLE void finishEditing();
    void updateViewAfterEditing();
    void updateEditButtonState();
    void selectAll();
    void selectNone();
    // Asks first when a camera of one's own is among the selected.
    void deleteSelectedItems();
    // The question before a camera of one's own is deleted, while shown.
    AlertView *deleteQuestion() const { return m_deleteQuestion; }

    // The one popover: the collection picker or the collection assigner.
    void selectCollection();
    void assignCollectionToSelectedItems();
    void dismissCollections();
    bool isPopOverCollectionsVisible() const { return m_popOverCollectionsVisible; }
    Popover *popOverCollections() const { return m_popOverCollections; }
    void popoverControllerDidDismissPopover(Popover *popover) override;

    // GridViewDelegate.
    void didSelectItemAtIndex(GridView *grid, int index) override;
    void didDeselectItemAtIndex(GridView *grid, int index) override;
    void scrollViewDidScroll(ScrollView *scrollView) override;

    // SearchBarDelegate.
    void searchBarTextDidBeginEditing(SearchBar *bar) override;
    void searchBarTextDidEndEditing(SearchBar *bar) override;
    void textDidChange(SearchBar *bar, const QString &text) override;
    void searchBarCancelButtonClicked(SearchBar *bar) override;
    void searchBarSearchButtonClicked(SearchBar *bar) override;

    // Dragging a tile.
    LongPressGestureRecognizer *longPressRecognizer() const { return m_longPress; }
    LongPressGestureRecognizer *shortPressRecognizer() const { return m_shortPress; }
    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override;
    void moveActionGestureRecognizerStateChanged(GestureRecognizer *recognizer);
    void scrollGrid();
    // The floating copy, from the start of a drag until its snap has ended.
    WebcamsiPadBookmarksDragTile *draggingCell() const { return m_draggingCell; }
    unsigned dragOriginIndex() const { return m_dragOriginIndex; }
    // Where a finger at this point of the grid (in the grid's own coordinates) puts the gap: the slot
    // under it, the last slot anywhere after the last tile, else none (above the first row).
    unsigned dropIndexAt(const QPointF &gridPoint);

protected:
    void viewDidLoad() override;

private:
    void doDeleteSelectedItems();
    bool hasBookmarks() const;
    bool canOpenImportAddress() const;
    void reloadGrid();
    // Says over the grid when the filter or the search shows nothing while bookmarks remain.
    void updateFilteredEmptyText();
    void setBarItems(const QList<BarButtonItem *> &left, const QList<BarButtonItem *> &right);
    void enableBrowsingItems(bool enabled);
    void showCollectionsPopover(ViewController *content, BarButtonItem *item);
    QRect anchorOf(BarButtonItem *item);

    void dragBegan(GestureRecognizer *recognizer);
    void dragChanged(GestureRecognizer *recognizer);
    void dragEnded(GestureRecognizer *recognizer);
    void dragCancelled();
    // Moves the gap to the slot in one batch, the tiles between closing up.
    void moveGap(unsigned to);
    // Stores the move from the drag's origin to the slot; false when the model refused it.
    bool storeOrder(unsigned to);
    void snapToPlace();
    void snapBack();
    void animateCopy(const QPointF &center, qreal scale, qreal alpha, double seconds, bool snap);
    void finishedSnap();

    WebcamsBookmarksDataSource *m_dataStorage = nullptr;
    WebcamsiPadBookmarksTiles *m_tiles = nullptr;
    WebcamsiPadBookmarksOpeners *m_openers = nullptr;
    SearchBar *m_searchBar = nullptr;
    ZRButton *m_importButton = nullptr;

    ZRBarButtonItem *m_addButton = nullptr;
    ZRBarButtonItem *m_exportButton = nullptr;
    ZRBarButtonItem *m_collectionsButton = nullptr;
    ZRBarButtonItem *m_editButton = nullptr;
    ZRBarButtonItem *m_doneButton = nullptr;
    ZRBarButtonItem *m_deleteButton = nullptr;
    QPointer<AlertView> m_deleteQuestion;
    ZRBarButtonItem *m_assignCollectionButton = nullptr;
    ZRBarButtonItem *m_selectAllButton = nullptr;
    ZRBarButtonItem *m_selectNoneButton = nullptr;
    QList<BarButtonItem *> m_leftButtons;
    QList<BarButtonItem *> m_leftEditButtons;
    QList<BarButtonItem *> m_rightButtons;
    QList<BarButtonItem *> m_rightEditAllButtons;
    QList<BarButtonItem *> m_rightEditNoneButtons;

    QPointer<Popover> m_popOverCollections;
    QPointer<NavigationController> m_popOverNavigationController;
    bool m_popOverCollectionsVisible = false;
    bool m_scrollToAfterRelaunchSet = false;

    LongPressGestureRecognizer *m_longPress = nullptr;
    LongPressGestureRecognizer *m_shortPress = nullptr;
    QPointer<WebcamsiPadBookmarksDragTile> m_draggingCell;
    QPointer<QVariantAnimation> m_copyAnimation;
    unsigned m_dragOriginIndex = kNoIndex;
    QPointF m_dragOriginCellOrigin;
    // The model refused the drop: the whole grid is read again once the copy is back.
    bool m_reloadAfterSnap = false;
    // Held while the bookmarks are edited.
    CloudBlockHold m_cloudBlock;
};
