#pragma once

#include <memory>

#include <QPointer>

#include "DataModel/CloudBlockHold.h"
#include "Interface/ZRButton.h"
#include "UI/ActionSheet.h"
#include "UI/BarButtonItem.h"
#include "UI/SearchBar.h"
#include "WebcamsBookmarksOpeners.h"
#include "WebcamsTableViewController.h"

class QLabel;
class SFToolbar;
class WebcamsBookmarksDataSource;
class WebcamsBookmarksTableRows;
class ZRBarButtonItem;

// The phone's bookmarks tab: the bookmarks as the model filters them, the filter's name as the
// title button, a search bar above the first row that narrows the list by text, and a bottom bar
// to add a user-defined webcam and to export the bookmarks by mail. With no bookmarks at all a
// blank view (and, when the other edition is installed, its import button) stands in. The first
// visible row is remembered across runs. In edit mode rows are selected, deleted, removed from the
// collection shown, assigned to collections and reordered; the cloud hears of the changes once,
// when editing ends.
class WebcamsBookmarksViewController : public WebcamsTableViewController, public SearchBarDelegate {
    Q_OBJECT

public:
    static constexpr const char *kLastScrollBookmarkPositionKey = "LastScrollBookmarkPosition";
    static constexpr const char *kImportAddress = "rozizidod://?exporttoplus=yes";
    // The bottom content inset while the keyboard is up, with the search bar's height taken off.
    static constexpr int kKeyboardInset = 215;
    static constexpr double kEditingReloadDelay = 0.3;
    static constexpr double kSearchCacheDelay = 0.3;
    static constexpr int kBlankViewFadeMs = 350;
    enum SheetTag { ExportSheetTag = 0, DeleteSheetTag = 1 };

    explicit WebcamsBookmarksViewController(QObject *parent = nullptr);
    ~WebcamsBookmarksViewController() override;

    WebcamsBookmarksDataSource *dataStorage() const { return m_dataStorage; }
    WebcamsDataSource *currentDataSource() const override;
    SearchBar *searchBar() { view(); return m_searchBar; }
    SFToolbar *toolbar() { view(); return m_toolbar; }
    SFToolbar *editingToolbar() { view(); return m_editingToolbar; }
    QLabel *addManualText() { view(); return m_addManualText; }
    ZRButton *collectionButton() const { return m_collectionButton; }
    ZRBarButtonItem *editButton() const { return m_editButton; }
    ZRBarButtonItem *doneButton() const { return m_doneButton; }
    BarButtonItem *revealButton() const { return m_revealButton; }
    ZRBarButtonItem *deleteSelectedButton() const { return m_deleteSelectedButton; }
    ZRBarButtonItem *selectAllButton() const { return m_selectAllButton; }
    ZRBarButtonItem *selectNoneButton() const { return m_selectNoneButton; }
    ZRBarButtonItem *assignCollection() const { return m_assignCollection; }
    ZRBarButtonItem *importButton() const { return m_importButton; }
    BarButtonItem *addManualButton() const { return m_addManualButton; }
    BarButtonItem *exportButton() const { return m_exportButton; }

    // The later screens; not owned. None opens nothing.
    void setOpeners(WebcamsBookmarksOpeners *openers) { m_openers = openers; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // The title: while editing an empty one; plain (the tab's name) or the filter's name as a button
    // that opens the collection picker.
    void updateBookmarkButton(bool plain);
    // With an empty filtered list, the import button at the right when the other edition can be
    // asked; else nothing there.
    void showWCTImportButtonOrEditButton();
    void importFromFreeAction();
    void manualAddAction();
    Q_INVOKABLE void manualAddURL(const QString &address);
    void selectCollection();
    // The collection picker changed the filter, or was closed.
    void updateBookmarksView();
    void dismissingModalView();
    Q_INVOKABLE void updateWithiCloudData();
    Q_INVOKABLE void updateBookmarkCells();
    Q_INVOKABLE void refreshAfterWakeUp() override;
    void switchToScrollImages(int row);

    // Export.
    void exportActionSheet();
    void exportBookmarks();
    ActionSheet *visibleSheet() const { return m_sheet; }

    // Editing.
    void invokeEditing();
    Q_INVOKABLE void finishEditing();
    void updateViewAfterEditing();
    void updateEditButtonState();
    void selectAll();
    void selectNone();
    void deleteSelectedItems();
    void doDeleteSelectedItems();
    void doUnAssignSelectedItems();
    void deleteAllItems();
    void assignCollectionToSelectedItems();

    // TableViewDelegate.
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void didDeselectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;
    void scrollViewDidScrollToTop(ScrollView *scrollView) override;

    // SearchBarDelegate.
    void searchBarTextDidBeginEditing(SearchBar *bar) override;
    void searchBarTextDidEndEditing(SearchBar *bar) override;
    void textDidChange(SearchBar *bar, const QString &text) override;
    void searchBarCancelButtonClicked(SearchBar *bar) override;
    void searchBarSearchButtonClicked(SearchBar *bar) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    bool hasBookmarks() const;
    bool canOpenImportAddress() const;
    void openImportAddress();
    void setEditingMode(bool editing, bool animated);
    void reloadTable();
    void reloadRows();
    void placeSearchToolbar();
    void storeScrollPosition();
    void showBlankView(bool fade);
    void showList();
    void actionSheetDismissed(int tag, ActionSheet *sheet, int buttonIndex);
    QList<int> selectedRows() const;

    WebcamsBookmarksDataSource *m_dataStorage = nullptr;
    WebcamsBookmarksTableRows *m_rows = nullptr;
    WebcamsBookmarksOpeners *m_openers = nullptr;
    ZRBarButtonItem *m_editButton = nullptr;
    ZRBarButtonItem *m_doneButton = nullptr;
    QPointer<BarButtonItem> m_revealButton;
    ZRBarButtonItem *m_deleteSelectedButton = nullptr;
    ZRBarButtonItem *m_selectAllButton = nullptr;
    ZRBarButtonItem *m_selectNoneButton = nullptr;
    ZRBarButtonItem *m_assignCollection = nullptr;
    BarButtonItem *m_addManualButton = nullptr;
    ZRBarButtonItem *m_importButton = nullptr;
    BarButtonItem *m_flexibleWidth = nullptr;
    BarButtonItem *m_exportButton = nullptr;
    bool m_scrollToAfterRelaunchSet = false;
    SFToolbar *m_editingToolbar = nullptr;
    SearchBar *m_searchBar = nullptr;
    QLabel *m_addManualText = nullptr;
    SFToolbar *m_toolbar = nullptr;
    QPointer<ZRButton> m_collectionButton;
    QPointer<ActionSheet> m_sheet;
    // Held while the bookmarks are edited.
    CloudBlockHold m_cloudBlock;
};
