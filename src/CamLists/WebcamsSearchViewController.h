#pragma once

#include <memory>

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "DataModel/WebcamListRequest.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Details/CalloutMapAnnotationViewDelegate.h"
#include "Details/MyAnnotation.h"
#include "WebcamsSearchCommands.h"
#include "WebcamsSearchMap.h"
#include "WebcamsSearchSuggestions.h"
#include "LocationsSearchSuggestDataSource.h"
#include "Maps/MapView.h"
#include "UI/GestureRecognizer.h"
#include "UI/LongPressGestureRecognizer.h"
#include "UI/BarButtonItem.h"
#include "UI/SearchBar.h"
#include "WebcamsTableViewController.h"

class OperationQueue;

class TableView;
class WebcamsTravelDataSource;

// The phone's search tab. It finds webcams by a typed text (one webcam by its ten-digit directory
// id, else a free-text search), near a place chosen among the place suggestions (all webcams of a
// country when the place is one), near a pin dropped on the map, in the map's visible area while the
// bar is empty, or for a text a link hands over; and shows them as a list or on a map, one list for
// both segments.
//
// The search bar sits in the navigation bar. Editing widens it and covers the list area with the
// suggestion panel, whose switch chooses between the places found for the text (asked 0.7 s after
// the last change) and the history of free-text searches. While the user chooses, answers fill the
// list but the views stay as they are until the choosing ends.
//
// A search command is [query, display text, load-more]: the query is a text or id, a place's
// "longitude,latitude", or an ISO country code. The current search (countrySearch, geoSearch, else
// the bar's text) loads further pages, repeats after reconnection and feeds the viewer.
class WebcamsSearchViewController : public WebcamsTableViewController,
                                    public SearchBarDelegate,
                                    public LocationsSearchSuggestDelegate,
                                    public CalloutMapAnnotationViewDelegate {
    Q_OBJECT

public:
    enum SearchSegment { SearchSegmentMap = 0, SearchSegmentList = 1 };
    enum SearchSuggestionMode { SuggestionModePlaces = 0, SuggestionModeWebcams = 1 };

    static constexpr double kSuggestionDelay = 0.7;
    static constexpr double kSearchButtonSuggestionDelay = 0.1;
    static constexpr double kMapAreaSearchDelay = WebcamsSearchMap::kMapAreaSearchDelay;
    static constexpr double kLongPressSeconds = WebcamsSearchMap::kLongPressSeconds;
    static constexpr double kPinSearchDelay = WebcamsSearchMap::kPinSearchDelay;
    static constexpr double kCalloutDelay = WebcamsSearchMap::kCalloutDelay;
    static constexpr int kNarrowSearchBarWidth = 250;
    static constexpr int kToolbarHeight = 44;
    static constexpr int kSuggestionRowHeight = 44;

    explicit WebcamsSearchViewController(QObject *parent = nullptr);
    ~WebcamsSearchViewController() override;

    // ---- Search commands
    Q_INVOKABLE void doSearch(const QVariantList &command);
    // The webcams around a point ("longitude,latitude"), as a dropped pin or typed coordinates ask.
    void searchAround(const QString &coordinates);
    Q_INVOKABLE void doNearbySearch(const QVariantList &command);
    Q_INVOKABLE void doCountrySearch(const QVariantList &command);
    // Brings the views in line with the search: `invoked` a request has just gone out; otherwise an
    // answer or failure arrived. Nothing changes while the user chooses a suggestion.
    void finishSearch(bool loadMore, bool invoked, bool allowAlert)
    {
        m_commands->finishSearch(loadMore, invoked, allowAlert);
    }
    // A text from a link: a ten-digit id is searched at once, anything else offers the places found
    // for it. The bar's text stays.
    Q_INVOKABLE void searchString(const QString &text) { m_suggestions->searchString(text); }

    // ---- The current search, for the landscape pager
    Q_INVOKABLE QString searchText() const;
    Q_INVOKABLE QString countrySearch() const { return m_countrySearch; }
    Q_INVOKABLE QString geoSearch() const { return m_geoSearch; }
    Q_INVOKABLE WebcamsDataSource *dataStorage() const;
    WebcamsTravelDataSource *travelDataStorage() const { return m_dataStorage; }
    WebcamsDataSource *currentDataSource() const override;
    // What the viewer pages on: the country, else the place, else the bar's text; no page.
    WebcamListRequest viewerRequest() const;

    // ---- Segments
    int currentSegment() const { return m_currentSegment; }
    // Stores and selects the segment; renders nothing and logs nothing.
    Q_INVOKABLE void setCurrentSegment(int segment);
    void renderSegment(bool onlyIfEmpty);
    // The map/list control's value changed.
    void toggleSegment();
    // The suggestion switch's value changed.
    void toggleSearchSegment() { m_suggestions->toggleSearchSegment(); }
    int currentSearchType() const { return m_currentSearchType; }
    void switchToScrollView(int row);
    void automaticallyLoadMore();

    // ---- Search bar and suggestions
    void expandSearch() { m_suggestions->expandSearch(); }
    // Narrows the bar; whether a search outcome may be shown now.
    bool collapseSearch() { return m_suggestions->collapseSearch(); }
    void cancelEditing() { m_suggestions->cancelEditing(); }
    void searchSuggestions() { m_suggestions->searchSuggestions(); }
    bool searchModeActive() const { return m_searchModeActive; }
    QString successfullSearchText() const { return m_successfullSearchText; }
    // A touch ended on the screen outside its controls.
    void touchesEnded();

    // ---- Map
    // Puts the list's webcams on the map (one marker per position and title); with zoom, fits the map
    // to the markers. After a map-area search, markers outside the visible area go, with their rows.
    void addNearbyMarkers(bool zoom);
    void zoomToFitMapAnnotations();
    // Every webcam marker and the callout go; the pin stays.
    void removeAnnotationsExceptPin();
    void removeMapPin();
    void setMapPinAtLatitude(double latitude, double longitude);
    // The pin, when there is one.
    std::shared_ptr<MyAnnotation> mapPin() const;
    // Every marker and row go, and the visible area is searched again.
    void removeAnnotationsWithPinAndReload();
    // The markers that the image notice (or none) concerns redraw.
    void updateAnnotationViews(const Notification &notice) override;
    // The map-area search, 1.0 s from now; a call within that second starts the wait again.
    void loadMarkers();
    void invalidate();
    // Searches the visible area while the bar is empty.
    void searchMapArea();
    void handleLongPress(GestureRecognizer *recognizer);
    // A search near "longitude,latitude".
    void doPinSearch(const QString &text);
    void calloutTapAction() override;
    std::shared_ptr<MyAnnotation> calloutAnnotation() const;
    LongPressGestureRecognizer *longPressRecognizer() const;
    // 21 − round(log2(scale)) of the map's present region.
    int mapZoomLevel() const;
    bool mapAnnotationZoomRequired() const { return m_mapAnnotationZoomRequired; }
    bool mapSearchMode() const;
    WebcamsSearchMap *searchMap() const { return m_map; }

    // ---- Views, made with the screen's view
    SearchBar *searchBar();
    TableView *searchLocations();
    QWidget *searchLocationsView();
    SFSegmentedControl *searchSegmentedControl();
    SFSegmentedControl *sectionSegment() const { return m_sectionSegment; }
    EGOGradientView *noResultView();
    QLabel *noResultTitle();
    QLabel *noResultText();
    QWidget *mapSectionView();
    MapView *mapView();
    QWidget *transparentView();
    SFToolbar *toolbar();
    ZRBarButtonItem *revealButton() const { return m_revealButton; }
    LocationsSearchSuggestDataSource *suggestDataStorage() const { return m_suggestDataStorage; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;

    // SearchBarDelegate
    void searchBarTextDidBeginEditing(SearchBar *bar) override { m_suggestions->searchBarTextDidBeginEditing(bar); }
    void textDidChange(SearchBar *bar, const QString &text) override { m_suggestions->textDidChange(bar, text); }
    void searchBarTextDidEndEditing(SearchBar *bar) override { m_suggestions->searchBarTextDidEndEditing(bar); }
    void searchBarSearchButtonClicked(SearchBar *bar) override { m_suggestions->searchBarSearchButtonClicked(bar); }
    void searchBarCancelButtonClicked(SearchBar *bar) override { m_suggestions->searchBarCancelButtonClicked(bar); }

    // TableViewDelegate, for both tables
    qreal heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(TableView *table, const IndexPath &indexPath) override
    {
        m_suggestions->accessoryButtonTappedForRowWithIndexPath(table, indexPath);
    }
    void scrollViewWillBeginDragging(ScrollView *scrollView) override;
    void scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView *scrollView) override;
    void scrollViewDidScrollToTop(ScrollView *scrollView) override;

    // LocationsSearchSuggestDelegate
    void accessoryButtonTapped(QAbstractButton *button) override { m_suggestions->accessoryButtonTapped(button); }

    // The map's tile loads, as its delegate hears of them.
    void mapViewWillStartLoadingMap(MapView *map);
    void mapViewDidFinishLoadingMap(MapView *map);
    void mapViewDidFailLoadingMap(MapView *map, const QString &error);

    // The "latitude longitude" text of a place's "longitude,latitude"; "0 0" unless that is a place on
    // the earth.
    static QString positionTextOfCoordinates(const QString &coordinates)
    {
        return WebcamsSearchSuggestions::positionTextOfCoordinates(coordinates);
    }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void loadSuccess(const Notification &notice) override;
    void loadFailed(const QString &url) override;
    void refreshAfterWakeUp() override { renderSegment(true); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The screen's pieces: each works on the screen's state below.
    friend class WebcamsSearchCommands;
    friend class WebcamsSearchSuggestions;

    void showSearching();
    void hideSearching();
    void setTableShown(bool shown);
    bool isTableShown() const;
    // Which of the two tables answers a tap on the status bar.
    void suggestionsToTop(bool suggestions);
    void showEmptySearchTexts();
    bool isListSegment() const { return m_currentSegment == SearchSegmentList; }
    WebcamsSearchMap::Screen mapScreen();
    void removeEveryMarkerAndRecord();

    std::unique_ptr<WebcamsSearchCommands> m_commands;
    std::unique_ptr<WebcamsSearchSuggestions> m_suggestions;
    int m_currentSearchSegment = SuggestionModePlaces;
    int m_currentSearchType = SuggestionModePlaces;
    QPointer<ZRBarButtonItem> m_revealButton;
    int m_currentSegment = SearchSegmentMap;
    LocationsSearchSuggestDataSource *m_suggestDataStorage = nullptr;
    std::unique_ptr<OperationQueue> m_suggestionOperationQueue;
    bool m_blockSeachRequest = false;
    bool m_mapAnnotationZoomRequired = false;
    bool m_searchCancelPressed = false;
    bool m_searchModeActive = false;
    QPointer<SFSegmentedControl> m_searchSegmentedControl;
    QPointer<SearchBar> m_searchBar;
    QPointer<BarButtonItem> m_searchBarItem;
    QPointer<QWidget> m_searchLocationsView;
    QPointer<QWidget> m_transparentView;
    QPointer<QLabel> m_noPlacesNote;
    // The text whose place search last completed; empty while no such search stands for the panel.
    QString m_placesSearchedFor;
    QString m_countrySearch;
    QString m_geoSearch;
    QPointer<SFToolbar> m_toolbar;
    QPointer<TableView> m_searchLocations;
    QPointer<QLabel> m_noResultTitle;
    QPointer<EGOGradientView> m_noResultView;
    QPointer<QWidget> m_mapSectionView;
    WebcamsTravelDataSource *m_dataStorage = nullptr;
    QString m_successfullSearchText;
    QPointer<SFSegmentedControl> m_sectionSegment;
    QPointer<MapView> m_mapView;
    QPointer<QLabel> m_noResultText;
    // Made with the view; it counts the map's tile loads on the network activity indicator.
    QPointer<WebcamsSearchMap> m_map;
    QMetaObject::Connection m_reachabilityConnection;
};
