/*
 * Runs the search tab around one result set, m_dataStorage, which appears either as a table or as
 * markers on a map. Searches go out through m_commands, the panel of suggestions belongs to
 * m_suggestions, and the map work is passed on to m_map, which exists once viewDidLoad has run.
 * Answers arrive in loadSuccess or loadFailed, which both end in finishSearch, while renderSegment
 * decides which of the stacked views is visible. m_countrySearch and m_geoSearch remember what
 * kind of search filled the list, so that loading more rows and opening the viewer repeat the same
 * query.
 */
#include "WebcamsSearchViewController.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QLabel>

#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/EGOGradientView.h"
#include "Interface/SFSegmentedControl.h"
#include "Interface/SFToolbar.h"
#include "Interface/ZRBarButtonItem.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Autoresizing.h"
#include "UI/BarButtonItem.h"
#include "UI/ImageView.h"
#include "UI/LongPressGestureRecognizer.h"
#include "UI/NavigationItem.h"
#include "WebcamsTableView.h"

namespace {

const QString kSearchMapArea = QStringLiteral("searchMapArea");
// Adding and removing the observer both use this string, so the two names cannot drift apart.
const QString kSearchListAvailable = QString::fromLatin1(LocationsList::kSearchListAvailableNotification);

// May give null: the callers below test the result and leave out the app-wide steps, or return,
// when there is no delegate.
LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

QLabel *makeLabel(QWidget *parent, const QRect &frame, int pixelSize, bool bold, const QColor &colour)
{
    auto *label = new QLabel(parent);
    // QLabel guesses the format by default, so a text with angle brackets could otherwise be read
    // as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(frame);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // palette() gives a copy to work on, like font() above, so the changed value has to be set
    // back on the label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // The label stretches with its parent's width and keeps its distance from the top.
    Autoresizing::setAutoresizingMask(label, Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    return label;
}

} // namespace

// WebcamsSearchSuggestions merely stores the reference it gets here, at a time when the members
// set in the body below are not ready yet.
WebcamsSearchViewController::WebcamsSearchViewController(QObject *parent)
    : WebcamsTableViewController(parent)
    , m_commands(std::make_unique<WebcamsSearchCommands>(*this))
    , m_suggestions(std::make_unique<WebcamsSearchSuggestions>(*this))
{
    setNavigationBarTitle(Bundle::localizedString("TitleSearchTab"_tk));
    navigationItem()->setTitle(QString());
    navigationItem()->setTitleView(nullptr);
    m_revealButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("reveal.png")),
                                                       kListMenuButtonStyle, this, [this] { popViewController(); });
    m_revealButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityMenu"_tk));
    m_revealButton->setParent(this);
    navigationItem()->setLeftBarButtonItem(m_revealButton);

    // The spaces become part of the title, four on each side, so a title of three letters is
    // eleven characters long.
    const auto padded = [](TextKey key) {
        return QStringLiteral("    %1    ").arg(Bundle::localizedString(key));
    };
    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(padded("SegmentMapTitle"_tk)),
                                               new ZRSegmentedLabel(padded("SegmentListTitle"_tk))});
    m_sectionSegment->setGeometry(0, 0, 260, 30);
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, &WebcamsSearchViewController::toggleSegment);
    m_sectionSegment->setSelectedSegmentIndex(m_currentSegment);

    m_searchBar = new SearchBar;
    m_searchBar->setAutocorrection(false);
    m_searchBar->setAutocapitalization(false);
    m_searchBar->setDelegate(this);
    m_searchBar->setShowsCancelButton(false);
    m_searchBar->setBarStyle(SearchBar::BarStyleDefault);
    m_searchBar->setBackgroundHidden(true);
    m_searchBar->setPlaceholder(Bundle::localizedString("SearchPlaceholder"_tk));
    // Turned on once the screen shows on its tab.
    m_searchBar->setUserInteractionEnabled(false);
    m_searchBar->sizeToFit();
    // The height is the one sizeToFit has just worked out; just the width is replaced, so the two
    // calls cannot be swapped.
    m_searchBar->resize(kNarrowSearchBarWidth, m_searchBar->height());
    m_searchBarItem = new BarButtonItem(m_searchBar, this);
    navigationItem()->setRightBarButtonItem(m_searchBarItem);

    m_dataStorage = new WebcamsTravelDataSource(this);
    m_dataStorage->setDataStorage(WebcamListTypeNearPlace);
    m_suggestDataStorage = new LocationsSearchSuggestDataSource(this);
    m_suggestDataStorage->setDelegate(this);
    m_suggestionOperationQueue = std::make_unique<OperationQueue>(QStringLiteral("PlaceSuggestions"), 1);
}

// First cuts the links through which others could still call the screen, then deletes the map
// while the views it works on are alive.
WebcamsSearchViewController::~WebcamsSearchViewController()
{
    // The segment joins the toolbar only when the view loads; a screen never shown still owns it.
    if (m_sectionSegment && !m_sectionSegment->parent())
        delete m_sectionSegment;
    disconnect(m_reachabilityConnection);
    NotificationCenter::defaultCenter().removeObserver(this, kSearchListAvailable);
    // A place search under way finishes before the screen goes; its completion then finds no screen.
    m_suggestionOperationQueue->cancelAllOperations();
    // Blocks the calling thread until the queue is empty, which is why the cancelling comes first.
    m_suggestionOperationQueue->waitUntilAllOperationsAreFinished();
    if (m_searchLocations)
        m_searchLocations->setDataSource(nullptr);
    if (m_searchBar)
        m_searchBar->setDelegate(nullptr);
    // Before the views go: the map calls back into the screen until then.
    delete m_map.data();
}

// ---- Views

SearchBar *WebcamsSearchViewController::searchBar()
{
    return m_searchBar;
}

// The discarded view() call makes the view load if it has not yet, so that the pointer returned is
// set. The accessors below do the same; searchBar() has no need to, as the bar is made in the
// constructor.
TableView *WebcamsSearchViewController::searchLocations()
{
    view();
    return m_searchLocations;
}

QWidget *WebcamsSearchViewController::searchLocationsView()
{
    view();
    return m_searchLocationsView;
}

SFSegmentedControl *WebcamsSearchViewController::searchSegmentedControl()
{
    // Unlike the other views, this control is made in viewDidLoad, so it is still null while
    // loadView runs.
    view();
    return m_searchSegmentedControl;
}

EGOGradientView *WebcamsSearchViewController::noResultView()
{
    view();
    return m_noResultView;
}

QLabel *WebcamsSearchViewController::noResultTitle()
{
    view();
    return m_noResultTitle;
}

QLabel *WebcamsSearchViewController::noResultText()
{
    view();
    return m_noResultText;
}

QWidget *WebcamsSearchViewController::mapSectionView()
{
    view();
    return m_mapSectionView;
}

MapView *WebcamsSearchViewController::mapView()
{
    view();
    return m_mapView;
}

QWidget *WebcamsSearchViewController::transparentView()
{
    view();
    return m_transparentView;
}

SFToolbar *WebcamsSearchViewController::toolbar()
{
    view();
    return m_toolbar;
}

WebcamsDataSource *WebcamsSearchViewController::dataStorage() const
{
    return m_dataStorage;
}

// The table and the map share one source, so the answer does not depend on the chosen segment.
WebcamsDataSource *WebcamsSearchViewController::currentDataSource() const
{
    return m_dataStorage;
}

QString WebcamsSearchViewController::searchText() const
{
    return m_searchBar ? m_searchBar->text() : QString();
}

// Builds the views from back to front. Qt places a new child above its older siblings, so the
// order of creation is the stacking order: the suggestion panel covers the toolbar, and the
// transparent view lies above the panel.
void WebcamsSearchViewController::loadView()
{
    WebcamsTableViewController::loadView();
    QWidget *root = view();
    // Leaves a strip of kToolbarHeight free at the bottom, which the toolbar created further down
    // fills exactly.
    const QRect listArea(0, 0, root->width(), root->height() - kToolbarHeight);
    tableViewContainer()->setGeometry(listArea);
    blankView()->setGeometry(listArea);

    m_noResultView = new EGOGradientView(listArea, root);
    Autoresizing::setAutoresizingMask(m_noResultView, Autoresizing::FlexibleSize);
    // The frames are centred for a parent 320 wide: 20 + 280 leaves 20 on the right, and 30 + 260
    // leaves 30. The title ends at y = 140, so a gap of 8 remains before the text at 148.
    m_noResultTitle = makeLabel(m_noResultView, QRect(20, 110, 280, 30), 20, true, QColor(77, 77, 77));
    m_noResultText = makeLabel(m_noResultView, QRect(30, 148, 260, 120), 15, false, QColor(115, 115, 115));
    m_noResultView->hide();

    m_mapSectionView = new QWidget(root);
    m_mapSectionView->setGeometry(listArea);
    Autoresizing::setAutoresizingMask(m_mapSectionView, Autoresizing::FlexibleSize);
    m_mapView = new MapView(Configuration::stringForKey(Configuration::kMapTileURLTemplate), m_mapSectionView);
    m_mapView->setGeometry(m_mapSectionView->rect());
    Autoresizing::setAutoresizingMask(m_mapView, Autoresizing::FlexibleSize);
    m_mapSectionView->hide();

    m_toolbar = new SFToolbar(root);
    m_toolbar->setGeometry(0, root->height() - kToolbarHeight, root->width(), kToolbarHeight);
    Autoresizing::setAutoresizingMask(m_toolbar, Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);

    // Over everything but the bar while the user chooses: the toolbar slides away meanwhile.
    m_searchLocationsView = new QWidget(root);
    m_searchLocationsView->setGeometry(root->rect());
    m_searchLocationsView->setAutoFillBackground(true);
    Autoresizing::setAutoresizingMask(m_searchLocationsView, Autoresizing::FlexibleSize);
    m_searchLocations = new TableView(TableView::StylePlain, m_searchLocationsView);
    // The 44 at the top is room for the segmented control that viewDidLoad adds: 7 above it, its
    // height of 30 and 7 below.
    m_searchLocations->setGeometry(0, 44, root->width(), root->height() - 44);
    Autoresizing::setAutoresizingMask(m_searchLocations, Autoresizing::FlexibleSize);
    m_searchLocations->setRowHeight(kSuggestionRowHeight);
    m_searchLocations->setTableDelegate(this);
    // Created after the table, so it is drawn over it, 26 below the table's top edge. With a root
    // 320 wide the note is 280 wide and has 20 free on both sides.
    m_noPlacesNote = makeLabel(m_searchLocationsView, QRect(20, 70, root->width() - 40, 120), 15, false,
                               QColor(115, 115, 115));
    m_noPlacesNote->hide();
    m_searchLocationsView->hide();

    m_transparentView = new QWidget(root);
    m_transparentView->setGeometry(root->rect());
    Autoresizing::setAutoresizingMask(m_transparentView, Autoresizing::FlexibleSize);
    m_transparentView->hide();

    // These two belong to the base class and would otherwise lie beneath the views added above.
    searchingActivity()->raise();
    searchingLabel()->raise();
    // Lets eventFilter see mouse releases on the root view, which is how touchesEnded gets called.
    root->installEventFilter(this);
}

// Connects the views made by loadView to their data and creates the map helper. The base
// viewDidLoad runs late, after the sources, texts and toolbar are in place.
void WebcamsSearchViewController::viewDidLoad()
{
    m_searchModeActive = false;
    navigationItem()->setHidesBackButton(true);

    showDataSource(m_dataStorage);
    WebcamsTableView *table = tableView();
    table->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    m_searchLocations->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    m_searchLocations->setSeparatorColor(QColor::fromRgbF(0.81960785, 0.81960785, 0.81960785));
    m_searchLocations->setDataSource(m_suggestDataStorage);

    m_searchSegmentedControl = new SFSegmentedControl(
        {new ZRSegmentedLabel(Bundle::localizedString("SegmentSearchPlace"_tk)),
         new ZRSegmentedLabel(Bundle::localizedString("EditManualWebcamTitle"_tk))},
        m_searchLocationsView);
    // Centred with whole-number division: for a panel 320 wide, (320 - 267) / 2 gives 26 on the
    // left and leaves 27 on the right.
    m_searchSegmentedControl->setGeometry((m_searchLocationsView->width() - 267) / 2, 7, 267, 30);
    Autoresizing::setAutoresizingMask(m_searchSegmentedControl,
                                      Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    connect(m_searchSegmentedControl, &SFSegmentedControl::valueChanged, this,
            &WebcamsSearchViewController::toggleSearchSegment);
    m_searchSegmentedControl->setSelectedSegmentIndex(0);
    m_currentSearchType = SuggestionModePlaces;
    // With both of these empty, viewerRequest and automaticallyLoadMore fall back to a plain text
    // search.
    m_geoSearch.clear();
    m_countrySearch.clear();

    // Shows above the first suggestion while the list is pulled down.
    const int height = table->height();
    auto *stripes = new ImageView(Bundle::imageNamed(QStringLiteral("bg_stripes.png")), m_searchLocations->contentView());
    // The negative y puts the bottom edge of the image at the top of the content: a height of 400
    // covers -400 to 0. The height is taken from the results table.
    stripes->setGeometry(0, -height, 320, height);

    m_successfullSearchText = QStringLiteral("");
    searchingLabel()->setText(Bundle::localizedString("SearchActivity"_tk));
    showEmptySearchTexts();
    // The no-result view has labels of its own, so the texts just given to the blank view are set
    // here a second time.
    m_noResultTitle->setText(Bundle::localizedString("TitleEmptySearch"_tk));
    m_noResultText->setText(Bundle::localizedString("TextEmptySearch"_tk));

    // Needs m_mapView from loadView. From here on the map methods further down have something to
    // pass their calls to.
    m_map = new WebcamsSearchMap(m_mapView, m_dataStorage, mapScreen());

    auto *flexible = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this);
    auto *segmentItem = new BarButtonItem(m_sectionSegment, this);
    auto *flexibleEnd = new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this);
    // The flexible spaces on both sides share the free width equally and so keep the segments in
    // the middle.
    m_toolbar->setItems({flexible, segmentItem, flexibleEnd});
    m_toolbar->setToolbarImage(true);

    WebcamsTableViewController::viewDidLoad();
    // Copied after the base viewDidLoad, so that both empty states have the same look.
    m_noResultView->setColors(blankView()->colors());

    // Covers results that were already in the source before the view loaded: they are presented
    // now, unless the table is visible anyway.
    if (m_dataStorage->count() > 0 && !searchText().isEmpty() && !isTableShown())
        finishSearch(false, false, false);
}

void WebcamsSearchViewController::setTableShown(bool shown)
{
    tableViewContainer()->setVisible(shown);
}

bool WebcamsSearchViewController::isTableShown() const
{
    // isVisibleTo asks whether the container would show if the root view did, so the answer holds
    // while the whole screen is off display; isVisible would then say false. The casts are needed
    // because the accessors are not const.
    return const_cast<WebcamsSearchViewController *>(this)->tableViewContainer()->isVisibleTo(
        const_cast<WebcamsSearchViewController *>(this)->view());
}

void WebcamsSearchViewController::showSearching()
{
    searchingLabel()->show();
    // Raised anew at each start, since renderSegment may have lifted the blank view in the
    // meantime.
    searchingLabel()->raise();
    searchingActivity()->show();
    searchingActivity()->raise();
    searchingActivity()->startAnimating();
}

void WebcamsSearchViewController::hideSearching()
{
    searchingLabel()->hide();
    searchingActivity()->stopAnimating();
    searchingActivity()->hide();
}

// Keeps the flag on exactly one of the two tables, so that a scroll to the top has a single
// target.
void WebcamsSearchViewController::suggestionsToTop(bool suggestions)
{
    m_searchLocations->setScrollsToTop(suggestions);
    tableView()->setScrollsToTop(!suggestions);
}

void WebcamsSearchViewController::showEmptySearchTexts()
{
    setEmptyTexts("TitleEmptySearch"_tk, "TextEmptySearch"_tk);
}

// ---- Segments

void WebcamsSearchViewController::setCurrentSegment(int segment)
{
    m_currentSegment = segment;
    if (m_sectionSegment)
        m_sectionSegment->setSelectedSegmentIndex(segment);
}

// Hides the result views first and then shows what fits the connection, the segment and the number
// of results. An open suggestion panel stays open, except when offline.
void WebcamsSearchViewController::renderSegment(bool onlyIfEmpty)
{
    view();
    // With 12 results, renderSegment(true) gives false here and shows what is there, while
    // renderSegment(false) gives true and goes the way of an empty list, which calls loadMarkers.
    const bool empty = !onlyIfEmpty || m_dataStorage->count() == 0;
    blankView()->hide();
    setTableShown(false);
    m_transparentView->hide();
    m_noResultView->hide();
    m_mapSectionView->hide();
    suggestionsToTop(false);

    LocationsAppDelegate *delegate = appDelegate();
    // Being offline goes before everything else and closes even the suggestion panel. Without a
    // delegate the screen counts as online.
    if (delegate && delegate->isOnline() == 0) {
        m_searchLocationsView->hide();
        hideSearching();
        showOfflineState();
        return;
    }
    // Whatever an offline moment left in the blank view.
    showEmptySearchTexts();
    const bool choosing = m_searchLocationsView->isVisibleTo(view());
    if (isListSegment()) {
        WebcamsTableView *table = tableView();
        // The table is brought up to date beneath the open panel, ready for when the panel closes.
        if (choosing) {
            setTableShown(true);
            table->reloadData();
            table->updateCaches();
        } else if (empty) {
            blankView()->show();
            // The blank view's frame ends where the toolbar begins, so lifting it over its
            // siblings leaves the segments reachable.
            blankView()->raise();
            loadMarkers();
        } else {
            setTableShown(true);
            if (const IndexPath selected = table->indexPathForSelectedRow(); selected.isValid())
                table->deselectRowAtIndexPath(selected, false);
            updateView(false);
        }
        return;
    }
    // On the map segment nothing is shown under the open panel; the map has to wait for a later
    // renderSegment.
    if (choosing)
        return;
    m_mapSectionView->show();
    if (empty) {
        loadMarkers();
        return;
    }
    // Reached only with results in hand and the map section switched on, so a zoom that was still
    // due can be done now.
    if (m_mapAnnotationZoomRequired)
        zoomToFitMapAnnotations();
    updateAnnotationViews(Notification());
}

// Takes over the segment the user picked and tells the app delegate. Drawing happens only while
// the search tab is current; otherwise viewDidAppear draws the new segment when the screen shows
// on its tab.
void WebcamsSearchViewController::toggleSegment()
{
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->setSearchSegmentIndex(m_currentSegment);
    if (isListSegment()) {
        delegate->logEvent(QStringLiteral("Search"));
    } else {
        delegate->logEvent(QStringLiteral("SearchMap"));
        updateAnnotationViews(Notification());
    }
    if (delegate->getCurrentTabIndex() == MainTabIndexSearch) {
        delegate->resetScrollTo();
        renderSegment(true);
    }
}

// Describes the search behind the current list. A country goes before a place and a place before
// the typed text, the same order as in automaticallyLoadMore; the two must agree, or the viewer
// would get a different query from the one the list loads more of.
WebcamListRequest WebcamsSearchViewController::viewerRequest() const
{
    WebcamListRequest request;
    if (!m_countrySearch.isEmpty()) {
        request.type = WebcamListTypeCountry;
        request.queryString = m_countrySearch;
    } else if (!m_geoSearch.isEmpty()) {
        request.type = WebcamListTypeNearPlace;
        request.queryString = m_geoSearch;
    } else {
        request.type = WebcamListTypeSearch;
        request.queryString = searchText();
    }
    return request;
}

void WebcamsSearchViewController::switchToScrollView(int row)
{
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    // The viewer works on the same source as the list, so the row number is valid as its index.
    delegate->switchToScrollImages(row, m_dataStorage);
    delegate->setFullscreenLoadWebcamsDictionary(viewerRequest());
}

void WebcamsSearchViewController::automaticallyLoadMore()
{
    // A map-area list is the map's: loading more would run an older text, place or country search.
    if (mapSearchMode())
        return;
    // The lambda reads the search fields when it runs, not when it is made. The third value is
    // true for a further page, while searchAround passes false for a new search.
    loadMoreAtTheEnd(m_dataStorage, [this] {
        if (!m_countrySearch.isEmpty())
            doCountrySearch({m_countrySearch, QStringLiteral(""), true});
        else if (!m_geoSearch.isEmpty())
            doNearbySearch({m_geoSearch, QStringLiteral(""), true});
        else
            doSearch({searchText(), QStringLiteral(""), true});
    });
}

// ---- Search commands

void WebcamsSearchViewController::doSearch(const QVariantList &command)
{
    // The three search kinds share runCommand and differ in the Command value. The list holds the
    // query, the text for the bar and whether this is a further page.
    m_commands->runCommand(WebcamsSearchCommands::Command::Text, command);
}

void WebcamsSearchViewController::doNearbySearch(const QVariantList &command)
{
    m_commands->runCommand(WebcamsSearchCommands::Command::Nearby, command);
}

void WebcamsSearchViewController::doCountrySearch(const QVariantList &command)
{
    m_commands->runCommand(WebcamsSearchCommands::Command::Country, command);
}

void WebcamsSearchViewController::loadSuccess(const Notification &notice)
{
    // Answers that belong to another source end here, before they can change what the screen
    // shows.
    if (acceptListAnswer(notice) != m_dataStorage)
        return;
    finishSearch(false, false, true);
    updateLandscapePager();
}

void WebcamsSearchViewController::loadFailed(const QString &url)
{
    // Without this the source would go on claiming that a further page is on its way after the
    // request has failed.
    m_dataStorage->setCurrentlyLoadingMore(false);
    // The no-result view and its alert say the search failed rather than that nothing was found.
    if (m_dataStorage->count() == 0) {
        setListFailedTexts(url);
        // Copied from the blank view's labels, so setListFailedTexts has to run first, and
        // finishSearch after both. When rows are already listed, the texts stay as they were.
        m_noResultTitle->setText(emptyTitle()->text());
        m_noResultText->setText(emptyText()->text());
    }
    finishSearch(false, false, true);
}

// ---- Search bar and suggestions

void WebcamsSearchViewController::touchesEnded()
{
    // Taps on the root view matter only during editing; at other times there is nothing to cancel.
    if (m_searchBar->isFirstResponder())
        cancelEditing();
}

bool WebcamsSearchViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The release is observed, not swallowed: the base filter still gets the event. A release that
    // a child widget accepts does not get here, because the watched object must be the root view.
    if (watched == view() && event->type() == QEvent::MouseButtonRelease)
        touchesEnded();
    return WebcamsTableViewController::eventFilter(watched, event);
}

// ---- Tables

qreal WebcamsSearchViewController::heightForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (table == m_searchLocations)
        return kSuggestionRowHeight;
    return WebcamsTableViewController::heightForRowAtIndexPath(table, indexPath);
}

void WebcamsSearchViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // Choosing a row in either table ends the map-area mode. m_map needs no null test, as rows can
    // be tapped only after viewDidLoad has made it.
    m_map->setMapSearchMode(false);
    if (table == m_searchLocations) {
        m_suggestions->chooseSuggestion(indexPath.row());
        return;
    }
    if (table == tableView())
        openWebcamRow(table, indexPath, m_dataStorage, viewerRequest());
}

void WebcamsSearchViewController::scrollViewWillBeginDragging(ScrollView *scrollView)
{
    // Gives up the focus without cancelling the search, so the user can go on looking through the
    // suggestions.
    if (scrollView == m_searchLocations && m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
}

void WebcamsSearchViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    // The suggestion list reports its scrolling here too, and must not make the results load more.
    if (scrollView != tableView())
        return;
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDragging(scrollView, willDecelerate);
}

void WebcamsSearchViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    if (scrollView != tableView())
        return;
    // A drag let go without momentum ends in scrollViewDidEndDragging alone, while a flick comes
    // to rest here, perhaps further down the list. That is why both ask for more.
    automaticallyLoadMore();
    WebcamsTableViewController::scrollViewDidEndDecelerating(scrollView);
}

void WebcamsSearchViewController::scrollViewDidScrollToTop(ScrollView *scrollView)
{
    if (scrollView == tableView())
        WebcamsTableViewController::scrollViewDidScrollToTop(scrollView);
}

// ---- Map

void WebcamsSearchViewController::searchAround(const QString &coordinates)
{
    // A country goes before a place in viewerRequest, so one left over would make further pages
    // and the viewer repeat the old country search.
    m_countrySearch.clear();
    m_geoSearch = coordinates;
    // The bar shows latitude first, as it is typed.
    doNearbySearch({coordinates, SearchLocationElement::typedTextOfCoordinates(coordinates), false});
}

// Gives the map helper its way back to the screen as a set of callbacks. They capture this, so the
// map must not outlive the screen; the destructor deletes it explicitly.
WebcamsSearchMap::Screen WebcamsSearchViewController::mapScreen()
{
    WebcamsSearchMap::Screen screen;
    screen.object = this;
    screen.searchText = [this] { return searchText(); };
    screen.setSearchText = [this](const QString &text) { m_searchBar->setText(text); };
    screen.resultsChanged = [this] { tableView()->reloadData(); };
    screen.pinSearch = [this](const QString &position) { searchAround(position); };
    screen.openViewer = [this](int index) { switchToScrollView(index); };
    return screen;
}

// This and the map methods below pass the call on to m_map. Before viewDidLoad there is no map:
// the actions then do nothing, and the getters answer 0 or null, or true for mapSearchMode.
void WebcamsSearchViewController::removeEveryMarkerAndRecord()
{
    if (m_map)
        m_map->removeEveryMarkerAndRecord();
}

int WebcamsSearchViewController::mapZoomLevel() const
{
    return m_map ? m_map->mapZoomLevel() : 0;
}

void WebcamsSearchViewController::addNearbyMarkers(bool zoom)
{
    if (m_map)
        m_map->addNearbyMarkers(zoom);
}

void WebcamsSearchViewController::zoomToFitMapAnnotations()
{
    if (m_map)
        m_map->zoomToFitMapAnnotations();
}

void WebcamsSearchViewController::removeAnnotationsExceptPin()
{
    if (m_map)
        m_map->removeAnnotationsExceptPin();
}

void WebcamsSearchViewController::removeMapPin()
{
    if (m_map)
        m_map->removeMapPin();
}

std::shared_ptr<MyAnnotation> WebcamsSearchViewController::mapPin() const
{
    return m_map ? m_map->mapPin() : nullptr;
}

void WebcamsSearchViewController::setMapPinAtLatitude(double latitude, double longitude)
{
    if (m_map)
        m_map->setMapPinAtLatitude(latitude, longitude);
}

void WebcamsSearchViewController::removeAnnotationsWithPinAndReload()
{
    if (m_map)
        m_map->removeAnnotationsWithPinAndReload();
}

void WebcamsSearchViewController::updateAnnotationViews(const Notification &notice)
{
    if (m_map)
        m_map->updateAnnotationViews(notice);
}

void WebcamsSearchViewController::loadMarkers()
{
    if (m_map)
        m_map->loadMarkers();
}

void WebcamsSearchViewController::invalidate()
{
    if (m_map)
        m_map->invalidate();
}

void WebcamsSearchViewController::searchMapArea()
{
    if (m_map)
        m_map->searchMapArea();
}

void WebcamsSearchViewController::handleLongPress(GestureRecognizer *recognizer)
{
    if (m_map)
        m_map->handleLongPress(recognizer);
}

void WebcamsSearchViewController::doPinSearch(const QString &text)
{
    if (m_map)
        m_map->doPinSearch(text);
}

void WebcamsSearchViewController::calloutTapAction()
{
    if (m_map)
        m_map->calloutTapAction();
}

std::shared_ptr<MyAnnotation> WebcamsSearchViewController::calloutAnnotation() const
{
    return m_map ? m_map->calloutAnnotation() : nullptr;
}

LongPressGestureRecognizer *WebcamsSearchViewController::longPressRecognizer() const
{
    return m_map ? m_map->longPressRecognizer() : nullptr;
}

// Answering true without a map makes automaticallyLoadMore return early, so nothing further is
// loaded until the map helper exists.
bool WebcamsSearchViewController::mapSearchMode() const
{
    return m_map ? m_map->mapSearchMode() : true;
}

void WebcamsSearchViewController::mapViewWillStartLoadingMap(MapView *map)
{
    if (m_map)
        m_map->mapViewWillStartLoadingMap(map);
}

void WebcamsSearchViewController::mapViewDidFinishLoadingMap(MapView *map)
{
    if (m_map)
        m_map->mapViewDidFinishLoadingMap(map);
}

void WebcamsSearchViewController::mapViewDidFailLoadingMap(MapView *map, const QString &error)
{
    if (m_map)
        m_map->mapViewDidFailLoadingMap(map, error);
}

// ---- Lifecycle

void WebcamsSearchViewController::viewWillAppear(bool animated)
{
    if (LocationsAppDelegate *delegate = appDelegate()) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
    }
    // Drops a connection left from an earlier appearance; with two of them, one change of the
    // network would call wentOnline twice.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       [this](int status) { m_commands->wentOnline(status); });
    m_sectionSegment->sizeToFit();
    if (m_map)
        m_map->setSwitchToFullscreen(false);
    navigationItem()->setBackBarButtonItem(nullptr);
    m_searchSegmentedControl->setParent(m_searchLocationsView);
    // QWidget::setParent hides a widget when its parent changes, so it has to be shown again
    // afterwards.
    m_searchSegmentedControl->show();
    // The control has two segments: search type 0 selects the first, and other types select the
    // second.
    m_searchSegmentedControl->setSelectedSegmentIndex(m_currentSearchType != 0 ? 1 : 0);
    m_blockSeachRequest = false;
    auto &center = NotificationCenter::defaultCenter();
    // Removed before it is added, so that appearing twice in a row does not leave two observers
    // that both reload the list.
    center.removeObserver(this, kSearchListAvailable);
    center.addObserver(this, kSearchListAvailable, [this](const Notification &) {
        m_searchLocations->reloadData();
        m_suggestions->updateNoPlacesNote();
    });
    WebcamsTableViewController::viewWillAppear(animated);
}

void WebcamsSearchViewController::viewDidAppear(bool animated)
{
    WebcamsTableViewController::viewDidAppear(animated);
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->setAllowRotation(true);
    // While another tab is current the rest is skipped, so the search bar takes no input until the
    // screen appears on its own tab.
    if (delegate->getCurrentTabIndex() != MainTabIndexSearch)
        return;
    if (!skipLogEvent())
        delegate->logEvent(isListSegment() ? QStringLiteral("Search") : QStringLiteral("SearchMap"));
    // Skipping the log works once: the mark is cleared here whether or not an event was logged.
    // The early returns above leave it set for the next appearance.
    setSkipLogEvent(false);
    if (!isListSegment())
        updateAnnotationViews(Notification());
    m_searchBar->setUserInteractionEnabled(true);
    renderSegment(true);
    // A search that was open when the screen went away is widened again, after renderSegment has
    // laid out the views behind it.
    if (m_searchModeActive)
        expandSearch();
}

void WebcamsSearchViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = appDelegate())
        delegate->setTableListView(false);
    WebcamsTableViewController::viewWillDisappear(animated);
    // Network changes are followed only between viewWillAppear and this point; the next appearance
    // connects again and renders the current state itself.
    disconnect(m_reachabilityConnection);
    rememberRowOnLeaving();
}

void WebcamsSearchViewController::viewDidDisappear(bool animated)
{
    // Removed only after the screen has gone, so suggestions that arrive while it is leaving still
    // reach the list.
    NotificationCenter::defaultCenter().removeObserver(this, kSearchListAvailable);
    WebcamsTableViewController::viewDidDisappear(animated);
}

bool WebcamsSearchViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return orientation == InterfaceOrientation::Portrait;
}
