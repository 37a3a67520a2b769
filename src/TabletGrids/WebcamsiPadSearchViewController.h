#pragma once

#include <memory>

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "CamLists/LocationsSearchSuggestDataSource.h"
#include "DataModel/WebcamListRequest.h"
#include "Interface/SFSegmentedControl.h"
#include "UI/NavigationController.h"
#include "UI/Popover.h"
#include "UI/SearchBar.h"
#include "UI/TableView.h"
#include "WebcamsiPadGridViewController.h"

class BarButtonItem;
class OperationQueue;
class WebcamsTravelDataSource;
class WebcamsiPadSearchMapSection;

// The tablet's search tab. It finds directory webcams by a typed text (one webcam by its ten-digit
// id), near a place or in a country chosen among the place suggestions, near a pin dropped on the
// map and inside the map's visible area; one result list feeds both the map and the grid of tiles,
// switched by the control on the left of the navigation bar.
//
// The search bar on the right opens, while it is edited, a popover that lists the places found for
// the text (asked 0.7 s after the last change) or the history of searches; a place row's detail
// button shows the place on a small map inside the popover.
//
// A search command is [query, display text, load-more]: the query is a text or id, a place's
// "longitude,latitude", or an ISO country code. The current search (countrySearch, geoSearch, else
// the bar's text) loads further pages, repeats after reconnection and feeds the viewer.
class WebcamsiPadSearchViewController : public WebcamsiPadGridViewController,
                                        public SearchBarDelegate,
                                        public TableViewDelegate,
                                        public LocationsSearchSuggestDelegate,
                                        public PopoverDelegate {
    Q_OBJECT

public:
    enum SearchSegment { SearchSegmentMap = 0, SearchSegmentGrid = 1 };
    enum SearchSuggestionMode { SuggestionModePlaces = 0, SuggestionModeHistory = 1 };

    static constexpr double kSuggestionDelay = 0.7;
    static constexpr double kHistoryDelay = 0.2;
    static constexpr int kSearchBarWidth = 290;
    static constexpr int kPopoverWidth = 320;
    static constexpr int kPopoverHeight = 460;

    explicit WebcamsiPadSearchViewController(QObject *parent = nullptr);
    ~WebcamsiPadSearchViewController() override;

    // ---- Search commands
    Q_INVOKABLE void doSearch(const QVariantList &command);
    Q_INVOKABLE void doNearbySearch(const QVariantList &command);
    Q_INVOKABLE void doCountrySearch(const QVariantList &command);
    // Brings the views in line with the search: `invoked` a request has just gone out; otherwise an
    // answer or failure arrived.
    void finishSearch(bool loadMore, bool invoked, bool allowAlert);
    // A text from a link: a ten-digit id is searched at once, anything else asks for the places
    // found for it.
    Q_INVOKABLE void searchString(const QString &text);
    // Opens the viewer on the results at the index, with the current search for further pages.
    Q_INVOKABLE void switchToScrollView(int index);
    // What the viewer pages on: the country, else the place, else the bar's text.
    WebcamListRequest viewerRequest() const;

    // ---- The current search
    Q_INVOKABLE QString searchText() const;
    Q_INVOKABLE QString geoSearch() const { return m_geoSearch; }
    Q_INVOKABLE QString countrySearch() const { return m_countrySearch; }
    void setGeoSearch(const QString &position) { m_geoSearch = position; }
    void setCountrySearch(const QString &code) { m_countrySearch = code; }
    // The webcams around a point ("longitude,latitude"), as a dropped pin or typed coordinates ask;
    // the bar shows it latitude first, as it is typed.
    void searchAround(const QString &coordinates);
    WebcamsTravelDataSource *dataStorage() const { return m_dataStorage; }
    WebcamsDataSource *currentDataSource() const override;
    QString successfullSearchText() const { return m_successfullSearchText; }
    // Whether the results come from the map-area search.
    bool mapSearchMode() const { return m_mapSearchMode; }
    void setMapSearchMode(bool on) { m_mapSearchMode = on; }
    // Results arrived while the grid was shown: the map fits them when it is shown next.
    bool mapAnnotationZoomRequired() const { return m_mapAnnotationZoomRequired; }
    void setMapAnnotationZoomRequired(bool on) { m_mapAnnotationZoomRequired = on; }

    // ---- Segments
    Q_INVOKABLE int getCurrentSegment() const { return m_currentSegment; }
    // Stores and selects the segment; renders nothing and logs nothing.
    Q_INVOKABLE void setCurrentSegment(int segment);
    SFSegmentedControl *sectionSegment() const { return m_sectionSegment; }
    void renderSegment(bool onlyIfEmpty);
    // The map/grid control's value changed.
    void toggleSegment();
    bool isGridSegment() const { return m_currentSegment == SearchSegmentGrid; }

    // ---- The map side, made with the screen's view
    WebcamsiPadSearchMapSection *mapSection();
    QWidget *mapSectionView();

    // ---- Search bar and suggestions popover
    SearchBar *searchBar() const { return m_searchBar; }
    TableView *searchLocations();
    LocationsSearchSuggestDataSource *suggestDataStorage() const { return m_suggestDataStorage; }
    // The popover's content screen, made on first use and kept.
    ViewController *locationsViewController() const { return m_locationsViewController; }
    SFSegmentedControl *searchSegmentedControl() const { return m_searchSegmentedControl; }
    NavigationController *popOverNavigationController() const { return m_popOverNavigationController; }
    Popover *popOver() const { return m_popOver; }
    bool popOverVisible() const { return m_popOverVisible; }
    int currentSearchType() const { return m_currentSearchType; }
    int currentSearchSegment() const { return m_currentSearchSegment; }
    // The popover's control changed its value.
    void toggleSearchSegment();
    void searchSuggestions();
    void delayedLoadHistorySearchLocations();
    void updateSearchResults(const Notification &notice);
    void cancelEditing();
    // Every visible tile redraws.
    Q_INVOKABLE void updateSearchCell();

    // ---- Grid
    void processLoadMore(WebcamiPadLoadMoreCell *cell) override;
    void didSelectItemAtIndex(GridView *grid, int index) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

    // SearchBarDelegate
    void searchBarTextDidBeginEditing(SearchBar *bar) override;
    void textDidChange(SearchBar *bar, const QString &text) override;
    void searchBarTextDidEndEditing(SearchBar *bar) override;
    void searchBarSearchButtonClicked(SearchBar *bar) override;
    void searchBarCancelButtonClicked(SearchBar *bar) override;

    // TableViewDelegate, for the suggestions
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView *table, const IndexPath &indexPath) override;

    // LocationsSearchSuggestDelegate
    void accessoryButtonTapped(QAbstractButton *button) override;

    // PopoverDelegate: the user tapped outside the popover.
    void popoverControllerDidDismissPopover(Popover *popover) override;

    // ScrollViewDelegate: both the grid and the suggestions table report here.
    void scrollViewDidScroll(ScrollView *scrollView) override;
    void scrollViewDidScrollToTop(ScrollView *scrollView) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override { renderSegment(true); }
    void scrollToFullscreenIndex() override;
    void updateAnnotationViews(const Notification &notice) override;

private:
    enum class Command { Text, Nearby, Country };
    void runCommand(Command kind, const QVariantList &command);
    void wentOnline(int status);
    void dismissPopover(bool animated);
    void makeLocationsViewController();
    void setGridShown(bool shown);
    void showNoResultAlert();
    void repeatSearch(const QString &display, bool loadMore);
    bool isSuggestionTable(ScrollView *scrollView) const;

    bool m_popOverVisible = false;
    int m_currentSearchSegment = SuggestionModePlaces;
    int m_currentSearchType = SuggestionModePlaces;
    bool m_blockSeachRequest = false;
    QPointer<ViewController> m_locationsViewController;
    LocationsSearchSuggestDataSource *m_suggestDataStorage = nullptr;
    std::unique_ptr<OperationQueue> m_suggestionOperationQueue;
    QString m_previousSearchString;
    int m_currentSegment = SearchSegmentMap;
    bool m_mapSearchMode = true;
    bool m_mapAnnotationZoomRequired = false;
    QPointer<SearchBar> m_searchBar;
    QPointer<BarButtonItem> m_searchBarItem;
    QPointer<NavigationController> m_popOverNavigationController;
    QPointer<Popover> m_popOver;
    QString m_successfullSearchText;
    QPointer<TableView> m_searchLocations;
    QPointer<SFSegmentedControl> m_searchSegmentedControl;
    QPointer<SFSegmentedControl> m_sectionSegment;
    WebcamsTravelDataSource *m_dataStorage = nullptr;
    WebcamsiPadSearchMapSection *m_mapSection = nullptr;
    QString m_geoSearch;
    QString m_countrySearch;
    QMetaObject::Connection m_reachabilityConnection;
};
