/*
 * Runs a tablet screen that searches webcams and shows one result list either as a grid or on a
 * map. The text, nearby and country commands meet in runCommand, which sends the request and calls
 * finishSearch to clear the old results; the answer or failure calls finishSearch again to show
 * the outcome. While the user types, a popover lists suggestions from the shared LocationsList,
 * filled on an operation queue and announced by notification. m_countrySearch and m_geoSearch
 * remember the chosen country or place, so that later pages and retries repeat the right search.
 * Callers set them before they issue a country or nearby command.
 */
#include "WebcamsiPadSearchViewController.h"

#include <QAbstractButton>

#include "DataModel/LocationsList.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamListType.h"
#include "CamLists/WebcamsSearchViewController.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/NotificationCenter.h"
#include "Interface/EGOGradientView.h"
#include "Interface/ZRSegmentedLabel.h"
#include "App/LocationsAppDelegate.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "App/ProgramScreens.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/AlertView.h"
#include "UI/Autoresizing.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationItem.h"
#include "WebcamiPadCell.h"
#include "WebcamiPadLoadMoreCell.h"
#include "WebcamsGridView.h"
#include "WebcamsiPadSearchMapSection.h"

namespace {

// These two names identify pending delayed calls. Cancelling by name before scheduling again
// leaves only the latest call waiting, so a burst of keystrokes ends in a single lookup.
const QString kSearchSuggestions = QStringLiteral("searchSuggestions");
const QString kLoadHistory = QStringLiteral("delayedLoadHistorySearchLocations");
const QString kSearchListAvailable = QString::fromLatin1(LocationsList::kSearchListAvailableNotification);

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

// The result may be null, so callers test it before use. With no delegate the screen behaves as if
// it were online, because the offline branches need both a delegate and isOnline() == 0.
LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

// The display text of a command: absent when the command has none or it is not a text.
std::optional<QString> displayOf(const QVariantList &command)
{
    // A command is a positional list: query, display text, load-more flag. {"Rome"} has size 1 and
    // gives an absent text, while {"Rome", ""} gives a present but empty one; runCommand treats
    // these two differently.
    if (command.size() < 2 || !command.at(1).canConvert<QString>() || command.at(1).isNull())
        return std::nullopt;
    return command.at(1).toString();
}

} // namespace

WebcamsiPadSearchViewController::WebcamsiPadSearchViewController(QObject *parent)
    : WebcamsiPadGridViewController(parent)
{
    setTitle(Bundle::localizedString("TitleSearchTab"_tk));
    const auto padded = [](TextKey key) {
        return QStringLiteral("      %1      ").arg(Bundle::localizedString(key));
    };
    m_sectionSegment = new SFSegmentedControl({new ZRSegmentedLabel(padded("SegmentMapTitle"_tk)),
                                               new ZRSegmentedLabel(padded("SegmentListTitle"_tk))});
    m_sectionSegment->setGeometry(0, 0, 100, 30);
    connect(m_sectionSegment, &SFSegmentedControl::valueChanged, this, &WebcamsiPadSearchViewController::toggleSegment);
    m_sectionSegment->setSelectedSegmentIndex(m_currentSegment);
    m_sectionSegment->sizeToFit();
    navigationItem()->setLeftBarButtonItem(new BarButtonItem(m_sectionSegment, this));

    m_dataStorage = new WebcamsTravelDataSource(this);
    m_dataStorage->setDataStorage(WebcamListTypeNearPlace);
    m_suggestDataStorage = new LocationsSearchSuggestDataSource(this);
    m_suggestDataStorage->setDelegate(this);
    m_suggestionOperationQueue = std::make_unique<OperationQueue>(QStringLiteral("TabletPlaceSuggestions"), 1);
    m_mapSection = new WebcamsiPadSearchMapSection(this);
}

WebcamsiPadSearchViewController::~WebcamsiPadSearchViewController()
{
    disconnect(m_reachabilityConnection);
    // The observer's lambda holds a plain pointer to this screen, so it has to go here too, in
    // case the screen is destroyed without having passed through viewDidDisappear.
    NotificationCenter::defaultCenter().removeObserver(this, kSearchListAvailable);
    // A place search under way finishes before the screen goes; its completion then finds no screen.
    m_suggestionOperationQueue->cancelAllOperations();
    m_suggestionOperationQueue->waitUntilAllOperationsAreFinished();
    // The delegate is cleared before the popover is deleted, so its closing cannot call
    // popoverControllerDidDismissPopover on a screen that is being torn down. Deleting it here
    // also does it while the members still exist, rather than later in the QObject destructor.
    if (m_popOver)
        m_popOver->setDelegate(nullptr);
    delete m_popOver;
    // The table and the bar sit in widget trees and may outlive the screen, while the suggestion
    // source is a child of the screen. Cutting the links keeps them from using either afterwards.
    // Both are null if the view never loaded.
    if (m_searchLocations)
        m_searchLocations->setDataSource(nullptr);
    if (m_searchBar)
        m_searchBar->setDelegate(nullptr);
}

// ---- Views

WebcamsiPadSearchMapSection *WebcamsiPadSearchViewController::mapSection()
{
    return m_mapSection;
}

QWidget *WebcamsiPadSearchViewController::mapSectionView()
{
    // The map section object exists from the constructor on, but its widget is made in loadView.
    // Calling view() first makes sure of that; mapSection() gives the object without loading
    // anything.
    view();
    return m_mapSection->view();
}

TableView *WebcamsiPadSearchViewController::searchLocations()
{
    view();
    return m_searchLocations;
}

WebcamsDataSource *WebcamsiPadSearchViewController::currentDataSource() const
{
    return m_dataStorage;
}

QString WebcamsiPadSearchViewController::searchText() const
{
    // Before viewDidLoad has made the bar, the result is a null string, which also counts as
    // empty, so callers need no check of their own.
    return m_searchBar ? m_searchBar->text() : QString();
}

void WebcamsiPadSearchViewController::loadView()
{
    WebcamsiPadGridViewController::loadView();
    QWidget *root = view();
    QWidget *section = m_mapSection->makeView(root, root->rect());
    Autoresizing::setAutoresizingMask(section, Autoresizing::FlexibleSize);
    section->hide();
    // A new child widget stacks above its earlier siblings, so the map would cover these three.
    // Raising them keeps the empty and searching messages visible on both segments.
    blankView()->raise();
    searchingActivity()->raise();
    searchingLabel()->raise();
}

void WebcamsiPadSearchViewController::viewDidLoad()
{
    m_popOverVisible = false;
    m_currentSearchType = SuggestionModePlaces;

    m_searchLocations = new TableView(TableView::StylePlain);
    m_searchLocations->resize(kPopoverWidth, kPopoverHeight);
    m_searchLocations->setTableDelegate(this);
    m_searchLocations->setSeparatorStyle(TableView::SeparatorStyleSingleLine);
    m_searchLocations->setSeparatorColor(QColor::fromRgbF(0.81960785, 0.81960785, 0.81960785));
    m_searchLocations->setDataSource(m_suggestDataStorage);
    // The popover's frame would show through below the last row.
    m_searchLocations->setAutoFillBackground(true);
    QPalette palette = m_searchLocations->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_searchLocations->setPalette(palette);
    // The table waits hidden in the screen's own view until makeLocationsViewController moves it
    // into the popover's content.
    m_searchLocations->setParent(view());
    m_searchLocations->hide();

    m_geoSearch.clear();
    m_countrySearch.clear();
    m_successfullSearchText = QStringLiteral("");
    searchingLabel()->setText(Bundle::localizedString("SearchActivity"_tk));
    setEmptyTexts("TitleEmptySearch"_tk, "TextEmptySearch"_tk);
    m_mapSection->viewDidLoad();

    WebcamsiPadGridViewController::viewDidLoad();
    showDataSource(m_dataStorage);

    m_searchBar = new SearchBar;
    m_searchBar->setAutocorrection(false);
    m_searchBar->setAutocapitalization(false);
    m_searchBar->setDelegate(this);
    m_searchBar->setShowsCancelButton(false);
    m_searchBar->setBarStyle(SearchBar::BarStyleDefault);
    m_searchBar->setBackgroundHidden(true);
    m_searchBar->setPlaceholder(Bundle::localizedString("SearchPlaceholder"_tk));
    m_searchBar->sizeToFit();
    m_searchBar->resize(kSearchBarWidth, m_searchBar->height());
    m_searchBarItem = new BarButtonItem(m_searchBar, this);
    navigationItem()->setRightBarButtonItem(m_searchBarItem);

    if (m_dataStorage->count() > 0 && !searchText().isEmpty() && !gridView()->isVisibleTo(view()))
        finishSearch(false, false, false);
}

void WebcamsiPadSearchViewController::setGridShown(bool shown)
{
    gridView()->setVisible(shown);
}

// ---- Segments

void WebcamsiPadSearchViewController::setCurrentSegment(int segment)
{
    m_currentSegment = segment;
    if (m_sectionSegment)
        m_sectionSegment->setSelectedSegmentIndex(segment);
}

void WebcamsiPadSearchViewController::toggleSegment()
{
    m_currentSegment = m_sectionSegment->selectedSegmentIndex();
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate)
        return;
    delegate->setSearchSegmentIndex(m_currentSegment);
    if (isGridSegment()) {
        delegate->logEvent(QStringLiteral("Search"));
    } else {
        delegate->logEvent(QStringLiteral("SearchMap"));
        updateAnnotationViews(Notification());
    }
    // Only the visible search tab is redrawn at once. On another tab the choice is just stored,
    // and viewDidAppear renders it when the screen comes up.
    if (delegate->getCurrentTabIndex() == MainTabIndexSearch) {
        delegate->resetScrollTo();
        renderSegment(true);
    }
}

// Draws the current segment from the list, searching only when needed. With onlyIfEmpty true, a
// list of 30 entries is merely shown again, while an empty one goes to loadMarkers; with false a
// search is made whatever the list holds. Offline, neither grid nor map is shown, only the offline
// state.
void WebcamsiPadSearchViewController::renderSegment(bool onlyIfEmpty)
{
    view();
    const bool searchNeeded = !onlyIfEmpty || m_dataStorage->count() == 0;
    QWidget *section = m_mapSection->view();
    LocationsAppDelegate *delegate = appDelegate();
    if (delegate && delegate->isOnline() == 0) {
        section->hide();
        showOfflineState();
        return;
    }
    // Everything is hidden first, so that each branch below has to show just its own view and
    // nothing of the other segment stays behind.
    hideListViews();
    section->hide();
    if (!isGridSegment()) {
        section->show();
        if (searchNeeded) {
            m_mapSection->loadMarkers();
        } else {
            // finishSearch sets this flag when an answer arrives while the grid is showing, since
            // the map has then not been fitted to those results.
            if (m_mapAnnotationZoomRequired)
                m_mapSection->zoomToFitMapAnnotations();
            updateAnnotationViews(Notification());
        }
    } else if (searchNeeded) {
        showEmptyState();
        m_mapSection->loadMarkers();
    } else {
        updateView(false);
    }
}

void WebcamsiPadSearchViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation,
                                                                               double duration)
{
    if (m_searchBar) {
        // sizeToFit may change the width as well as the height. The new height is kept and the
        // fixed width put back.
        m_searchBar->sizeToFit();
        m_searchBar->resize(kSearchBarWidth, m_searchBar->height());
    }
    m_mapSection->setLandscape(isLandscape(orientation));
    WebcamsiPadGridViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void WebcamsiPadSearchViewController::updateAnnotationViews(const Notification &notice)
{
    m_mapSection->updateAnnotationViews(notice);
}

void WebcamsiPadSearchViewController::updateSearchCell()
{
    for (GridViewCell *cell : gridView()->visibleCells()) {
        // The cast gives null for cells of another class, so only webcam tiles are repainted.
        if (auto *tile = qobject_cast<WebcamiPadCell *>(cell))
            tile->update();
    }
}

// ---- Searches

void WebcamsiPadSearchViewController::doSearch(const QVariantList &command)
{
    runCommand(Command::Text, command);
}

void WebcamsiPadSearchViewController::doNearbySearch(const QVariantList &command)
{
    runCommand(Command::Nearby, command);
}

void WebcamsiPadSearchViewController::doCountrySearch(const QVariantList &command)
{
    runCommand(Command::Country, command);
}

// Common path of the three commands: settle the bar text, choose the page, send the request, then
// let finishSearch prepare the screen. Only a text command clears the remembered country and
// place; the other two rely on their callers having set them. An empty command does this first
// clean-up and sends nothing.
void WebcamsiPadSearchViewController::runCommand(Command kind, const QVariantList &command)
{
    view();
    // A command replaces a map-area list, so this mode ends here. While it is set, processLoadMore
    // refuses to fetch more.
    m_mapSearchMode = false;
    if (kind == Command::Text) {
        m_countrySearch.clear();
        m_geoSearch.clear();
        m_mapSection->removeMapPin();
    }
    if (command.isEmpty())
        return;
    const QString query = command.value(0).toString();
    const std::optional<QString> display = displayOf(command);
    const bool loadMore = command.value(2).toBool();

    // A nearby command replaces a differing bar text, so "Rom" becomes "Rome" when that place is
    // chosen. The other kinds fill the bar only if it is empty. An empty display text, as
    // load-more passes, leaves what the user typed untouched.
    if (kind == Command::Nearby) {
        if (display && !display->isEmpty() && *display != searchText())
            m_searchBar->setText(*display);
    } else if (searchText().isEmpty() && display && (kind == Command::Text || !display->isEmpty())) {
        // A bar emptied by Cancel takes the text as an untouched one does: left empty, the map's fit
        // to the results would start an area search over them.
        m_searchBar->setText(*display);
    }

    LocationsAppDelegate *delegate = appDelegate();
    if (delegate && delegate->isOnline() == 0) {
        m_mapSection->view()->hide();
        showOfflineState();
        // Nothing went out: the tile offers the page again once the network is back.
        if (loadMore)
            m_dataStorage->setCurrentlyLoadingMore(false);
        return;
    }
    setEmptyTexts("TitleNoResultsSearch"_tk, "TextNoResultsSearch"_tk);

    int page = 1;
    // A further page is asked for only when more than 24 entries are loaded; the integer division
    // then gives the page after the full ones, so two full pages lead to page 3. A load-more with
    // 10 entries takes the other branch and asks for page 1. Resetting the scroll target keeps the
    // grid where it is, while a target of 0 sends it to the top.
    if (loadMore && m_dataStorage->count() > 24) {
        page = m_dataStorage->count() / WebcamsTravelDataSource::kPageSize + 1;
        if (delegate)
            delegate->resetScrollTo();
    } else {
        if (delegate)
            delegate->setScrollTo(0);
        if (kind != Command::Text)
            m_mapSection->removeMapPin();
        // The previous pin is already gone at this point. A new one is set only if the query can
        // be read as coordinates; otherwise the search goes on without a pin.
        if (kind == Command::Nearby) {
            if (const auto position = SearchLocationElement::positionOfCoordinates(query))
                m_mapSection->setMapPinAtLatitude(position->latitude, position->longitude);
        }
    }

    WebcamListRequest request;
    request.type = kind == Command::Text     ? WebcamListTypeSearch
                   : kind == Command::Nearby ? WebcamListTypeNearPlace
                                             : WebcamListTypeCountry;
    request.queryString = query;
    request.page = page;
    m_dataStorage->setIgnoreListCount(false);
    m_dataStorage->loadWebcams(request);
    if (m_dataStorage->currentURL().isEmpty()) {
        // Nothing went out (an unusable country code or place): no answer will end the search.
        m_dataStorage->setCurrentlyLoadingMore(false);
        // Old results belong to the previous query and would pass for an answer to this one. For a
        // load-more they are still right, so they stay.
        if (!loadMore) {
            m_dataStorage->cleanList();
            m_mapSection->removeAnnotationsExceptPin();
        }
        finishSearch(loadMore, false, true);
        return;
    }
    finishSearch(loadMore, true, false);
}

// Works in two phases. With invoked true the request has just gone out: a new search clears the
// list and the annotations other than the pin, and a load-more leaves all as it is. With invoked
// false the search is over, whether answered, failed or never sent, and the view is chosen from
// the list's count and the segment. allowAlert permits the no-result alert on the map.
void WebcamsiPadSearchViewController::finishSearch(bool loadMore, bool invoked, bool allowAlert)
{
    view();
    QWidget *section = m_mapSection->view();
    WebcamsGridView *grid = gridView();
    if (invoked) {
        if (loadMore)
            return;
        if (isGridSegment()) {
            setGridShown(false);
            showLoadingState();
        }
        m_mapSection->removeAnnotationsExceptPin();
        m_dataStorage->cleanList();
        return;
    }

    m_mapAnnotationZoomRequired = isGridSegment();
    searchingLabel()->hide();
    searchingActivity()->stopAnimating();
    searchingActivity()->hide();
    // This is the text cancelEditing puts back while the list has entries. An empty bar does not
    // overwrite it.
    if (!searchText().isEmpty())
        m_successfullSearchText = searchText();

    const bool empty = m_dataStorage->count() == 0;
    const bool withText = !searchText().isEmpty();
    if (empty) {
        if (isGridSegment()) {
            section->hide();
            // The grid has its blank view to say that nothing was found. The map has no such
            // place, so it uses an alert, and only if there was a text to search for.
            showEmptyState();
        } else if (withText && allowAlert) {
            showNoResultAlert();
        }
    } else if (isGridSegment()) {
        section->hide();
        showLoadedState();
        grid->reloadData();
    }

    if (!empty && isGridSegment()) {
        m_mapSection->addNearbyMarkers(false);
        LocationsAppDelegate *delegate = appDelegate();
        // A negative target means that no scrolling was asked for. A target of 0 with 25 tiles
        // scrolls to the top; a target of 40 with 25 tiles is skipped. In both cases it is reset,
        // so a later answer does not scroll again.
        if (delegate && delegate->getScrollTo() >= 0) {
            if (delegate->getScrollTo() < grid->numberOfItems())
                grid->scrollToItemAtIndex(delegate->getScrollTo(), GridView::ScrollPosition::Top, false);
            delegate->resetScrollTo();
        }
        QPointer<WebcamsGridView> guarded = grid;
        // The staggered delays keep an order: caches at 0.2 seconds, then thumbnails at 0.3
        // seconds.
        DelayedCall::perform(grid, 0.2, [guarded] { guarded->updateCaches(); });
        DelayedCall::perform(grid, 0.3, [guarded] { guarded->showThumbnails(); });
        DelayedCall::perform(this, kCacheUpdateDelay, [this] { automaticallyLoadMore(); });
    } else if (!empty) {
        m_mapSection->addNearbyMarkers(!m_mapSearchMode);
        // The grid is reloaded although the map is showing, so that a switch to the list finds the
        // tiles matching the new results.
        grid->reloadData();
        if (!loadMore && grid->numberOfItems() > 0)
            grid->scrollToItemAtIndex(0, GridView::ScrollPosition::Top, true);
    } else if (withText) {
        // With a text in the bar the pin still marks the searched place, so it stays. With an
        // empty bar the pin goes too.
        m_mapSection->removeAnnotationsExceptPin();
    } else {
        m_mapSection->removeAllAnnotations();
    }
}

void WebcamsiPadSearchViewController::showNoResultAlert()
{
    // The wording is read from the empty view's labels when the alert opens, so the texts have to
    // be set before finishSearch is called, as runCommand and loadFailed do.
    auto *alert = new AlertView(emptyTitle()->text(), emptyText()->text(), Bundle::localizedString("Ok"_tk), {}, this);
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
}

void WebcamsiPadSearchViewController::loadSuccess(const Notification &notice)
{
    // Answers that belong to another data source are ignored, so they cannot end this screen's
    // search.
    if (acceptListAnswer(notice) != m_dataStorage)
        return;
    finishSearch(false, false, true);
}

void WebcamsiPadSearchViewController::loadFailed(const QString &url)
{
    // Only the own request's failures reach here: the tile offers the page again, and the blank
    // view says the search failed rather than that nothing was found.
    m_dataStorage->setCurrentlyLoadingMore(false);
    if (m_dataStorage->count() == 0)
        setListFailedTexts(url);
    finishSearch(false, false, true);
}

// The country is tested before the place, and this order matters: choosing a country row leaves an
// older m_geoSearch in place, while choosing a place clears m_countrySearch. wentOnline and
// viewerRequest test the country first for the same reason.
void WebcamsiPadSearchViewController::repeatSearch(const QString &display, bool loadMore)
{
    if (!m_countrySearch.isEmpty())
        doCountrySearch({m_countrySearch, display, loadMore});
    else if (!m_geoSearch.isEmpty())
        doNearbySearch({m_geoSearch, display, loadMore});
    else
        doSearch({searchText(), display, loadMore});
}

void WebcamsiPadSearchViewController::processLoadMore(WebcamiPadLoadMoreCell *cell)
{
    // A map-area list has no further pages: loading more would run an older search.
    if (m_mapSearchMode)
        return;
    loadMoreFrom(m_dataStorage, cell, [this] { repeatSearch(QStringLiteral(""), true); });
}

// Resumes the current search once the network is back. The commands go out as load-more: a list of
// more than 24 entries gets its next page, a shorter or empty one asks for page 1. With no
// country, no place and an empty bar, nothing is sent.
void WebcamsiPadSearchViewController::wentOnline(int status)
{
    if (status == Reachability::NotReachable)
        return;
    const QString text = searchText();
    if (!m_countrySearch.isEmpty())
        doCountrySearch({m_countrySearch, text, true});
    else if (m_geoSearch.isEmpty() && !text.isEmpty())
        doSearch({text, text, true});
    else if (!m_geoSearch.isEmpty())
        doNearbySearch({m_geoSearch, text, true});
}

void WebcamsiPadSearchViewController::searchString(const QString &text)
{
    view();
    if (text.isEmpty())
        return;
    // A webcam id names its target exactly, so it is searched at once instead of being looked up
    // as a place.
    if (WebcamsTravelDataSource::isWebcamIdQuery(text)) {
        m_dataStorage->setIgnoreListCount(false);
        doSearch({text, text, false});
        return;
    }
    m_suggestionOperationQueue->cancelAllOperations();
    // The lookup may finish after the screen is gone, hence the guarded pointer. It is tested only
    // on the main queue, where the table, being a widget, has to be touched anyway.
    QPointer<WebcamsiPadSearchViewController> screen(this);
    m_suggestionOperationQueue->addOperation([screen, text] {
        model().doLocationSearch(text, [screen] {
            dispatchAsyncOnQueue(MainQueue::shared(), [screen] {
                if (screen && screen->m_searchLocations)
                    screen->m_searchLocations->reloadData();
            });
        });
    });
}

// ---- The viewer

WebcamListRequest WebcamsiPadSearchViewController::viewerRequest() const
{
    // Describes the page after those already loaded, so the viewer can carry on the same search:
    // with two full pages in the list, page is 3. Country, place and bar text are tried in the
    // same order as in repeatSearch.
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
    request.page = m_dataStorage->count() / WebcamsTravelDataSource::kPageSize + 1;
    return request;
}

void WebcamsiPadSearchViewController::switchToScrollView(int index)
{
    // The popover closes even if the index turns out to be out of range and no viewer opens.
    dismissPopover(false);
    LocationsAppDelegate *delegate = appDelegate();
    if (!delegate || index < 0 || index >= m_dataStorage->count())
        return;
    delegate->switchToScrollImages(index, m_dataStorage);
    delegate->setFullscreenLoadWebcamsDictionary(viewerRequest());
}

void WebcamsiPadSearchViewController::didSelectItemAtIndex(GridView *grid, int index)
{
    grid->deselectItemAtIndex(index, true);
    // The load-more tile loads more; it has no webcam to show.
    if (m_dataStorage->isLoadMoreItem(index)) {
        processLoadMore(qobject_cast<WebcamiPadLoadMoreCell *>(grid->cellForItemAtIndex(index)));
        return;
    }
    switchToScrollView(index);
}

void WebcamsiPadSearchViewController::scrollToFullscreenIndex()
{
    if (!isGridSegment())
        return;
    scrollToRememberedTile(true);
}

// ---- The suggestions popover

void WebcamsiPadSearchViewController::makeLocationsViewController()
{
    // The content and its navigation controller are built once and reused, while the popover
    // around them is made anew each time it opens.
    if (m_locationsViewController)
        return;
    auto *content = new ViewController(this);
    content->setTitle(Bundle::localizedString("TitleSearchTab"_tk));
    content->setView(m_searchLocations);
    m_searchLocations->show();
    content->setContentSizeForViewInPopover(QSize(kPopoverWidth, kPopoverHeight));
    m_searchSegmentedControl = new SFSegmentedControl(
        {new ZRSegmentedLabel(Bundle::localizedString("SegmentSearchPlace"_tk)),
         new ZRSegmentedLabel(Bundle::localizedString("EditManualWebcamTitle"_tk))});
    m_searchSegmentedControl->setGeometry(26, 7, 267, 30);
    // The index is set before the signal is connected, so this first setting cannot run
    // toggleSearchSegment.
    m_searchSegmentedControl->setSelectedSegmentIndex(m_currentSearchType != SuggestionModePlaces ? 1 : 0);
    connect(m_searchSegmentedControl, &SFSegmentedControl::valueChanged, this,
            &WebcamsiPadSearchViewController::toggleSearchSegment);
    content->navigationItem()->setTitleView(m_searchSegmentedControl);
    m_locationsViewController = content;
    m_popOverNavigationController = new NavigationController(content, this);
}

void WebcamsiPadSearchViewController::dismissPopover(bool animated)
{
    if (m_popOver) {
        // Without a delegate, closing does not reach popoverControllerDidDismissPopover, which
        // would put an earlier text back into the bar. So a dismissal by the program keeps the bar
        // as it is, and only one by the user goes through that method. deleteLater is used because
        // the call may come from a tap on a row inside the popover.
        m_popOver->setDelegate(nullptr);
        m_popOver->dismissPopoverAnimated(animated);
        m_popOver->deleteLater();
    }
    m_popOver = nullptr;
    m_popOverVisible = false;
}

void WebcamsiPadSearchViewController::searchBarTextDidBeginEditing(SearchBar *)
{
    // Kept so that popoverControllerDidDismissPopover can put back what stood in the bar before
    // editing.
    m_previousSearchString = searchText();
    if (!m_popOver) {
        m_blockSeachRequest = false;
        // The list is shared and may still hold rows of an earlier search; emptying it before the
        // reload opens the popover without them.
        model().removeAllSearchLocations();
        makeLocationsViewController();
        // A place map left open last time goes; the popover opens on the list.
        m_popOverNavigationController->popToRootViewController(false);
        m_searchLocations->reloadData();
        m_popOver = new Popover(m_popOverNavigationController, this);
        m_popOver->setDelegate(this);
        m_popOver->presentFromBarButtonItem(m_searchBarItem, Popover::ArrowDirectionUp, true);
        m_popOverVisible = true;
    }
    if (m_currentSearchType == SuggestionModePlaces) {
        // Cancelling first restarts the wait, so suggestions are looked up only after the typing
        // has paused for kSuggestionDelay.
        DelayedCall::cancelPreviousPerformRequests(this, kSearchSuggestions);
        DelayedCall::perform(this, kSuggestionDelay, [this] { searchSuggestions(); }, kSearchSuggestions);
    } else {
        DelayedCall::cancelPreviousPerformRequests(this, kLoadHistory);
        DelayedCall::perform(this, kHistoryDelay, [this] { delayedLoadHistorySearchLocations(); }, kLoadHistory);
    }
}

void WebcamsiPadSearchViewController::textDidChange(SearchBar *, const QString &text)
{
    // Tested before the block flag, so a change to an empty text shows the history and does not
    // use up the flag.
    if (text.isEmpty() || m_currentSearchType != SuggestionModePlaces) {
        model().setHistorySearchLocations(m_currentSearchSegment);
        return;
    }
    // The flag swallows a single change: the one made when cancelling or dismissing rewrites the
    // bar. Otherwise putting back the old text would start a suggestion lookup.
    if (m_blockSeachRequest) {
        m_blockSeachRequest = false;
        return;
    }
    DelayedCall::cancelPreviousPerformRequests(this, kSearchSuggestions);
    DelayedCall::perform(this, kSuggestionDelay, [this] { searchSuggestions(); }, kSearchSuggestions);
}

void WebcamsiPadSearchViewController::searchSuggestions()
{
    // The text is read when the delay has run out, not when the call was scheduled, so the lookup
    // uses the latest typing.
    const QString text = searchText();
    if (text.isEmpty()) {
        model().setHistorySearchLocations(SuggestionModePlaces);
        return;
    }
    m_suggestionOperationQueue->cancelAllOperations();
    // The operation holds only a copy of the text and nothing of the screen. Its completion is
    // empty because updateSearchResults reloads the table when the list's notification arrives.
    m_suggestionOperationQueue->addOperation([text] { model().doLocationSearch(text, [] {}); });
}

void WebcamsiPadSearchViewController::delayedLoadHistorySearchLocations()
{
    model().setHistorySearchLocations(m_currentSearchSegment);
}

void WebcamsiPadSearchViewController::toggleSearchSegment()
{
    m_currentSearchSegment = m_searchSegmentedControl->selectedSegmentIndex();
    // Segment 0 is the place search and any other index the history. A typed text is looked up
    // only on the place segment; the history is shown in the remaining cases.
    m_currentSearchType = m_currentSearchSegment != 0 ? SuggestionModeHistory : SuggestionModePlaces;
    if (!searchText().isEmpty() && m_currentSearchType == SuggestionModePlaces) {
        DelayedCall::cancelPreviousPerformRequests(this, kSearchSuggestions);
        DelayedCall::perform(this, kSuggestionDelay, [this] { searchSuggestions(); }, kSearchSuggestions);
    } else {
        model().setHistorySearchLocations(m_currentSearchSegment);
    }
}

void WebcamsiPadSearchViewController::updateSearchResults(const Notification &)
{
    if (m_searchLocations)
        m_searchLocations->reloadData();
}

void WebcamsiPadSearchViewController::cancelEditing()
{
    // If results for "Rome" are listed and the user has typed "Par", the bar returns to "Rome";
    // with an empty list it is emptied. The text has to be set before the bar gives up focus,
    // because searchBarTextDidEndEditing drops the list when it finds the bar empty.
    m_searchBar->setText(m_dataStorage->count() > 0 ? m_successfullSearchText : QStringLiteral(""));
    m_searchBar->resignFirstResponder();
    if (m_dataStorage->count() == 0 && searchText().isEmpty())
        renderSegment(true);
}

void WebcamsiPadSearchViewController::searchBarCancelButtonClicked(SearchBar *)
{
    // Set before cancelEditing changes the bar, so that textDidChange ignores that change.
    m_blockSeachRequest = true;
    cancelEditing();
    dismissPopover(true);
}

void WebcamsiPadSearchViewController::searchBarTextDidEndEditing(SearchBar *)
{
    // In map-area mode the list does not come from the bar's text, so an empty bar is no reason to
    // drop it.
    if (searchText().isEmpty() && !m_mapSearchMode) {
        m_mapSection->removeAllAnnotations();
        m_dataStorage->cleanList();
    }
}

void WebcamsiPadSearchViewController::popoverControllerDidDismissPopover(Popover *)
{
    m_blockSeachRequest = true;
    // A user who empties the bar and then closes the popover gives up the old results. Dropping
    // the list first makes cancelEditing see a count of 0 and leave the bar empty, whereas the
    // Cancel button keeps the list and puts its text back.
    if (!m_previousSearchString.isEmpty() && searchText().isEmpty() && m_dataStorage->count() > 0) {
        m_mapSection->removeAllAnnotations();
        m_dataStorage->cleanList();
    }
    cancelEditing();
    m_popOverVisible = false;
    // The change made in cancelEditing may have used up the flag, and the setText below can cause
    // another, so it is set again.
    m_blockSeachRequest = true;
    // cancelEditing puts back the last searched text, which may differ from the one before
    // editing: with "Paris" in the bar and "Rome" before, "Rome" wins.
    if (!m_previousSearchString.isNull() && !searchText().isEmpty() && searchText() != m_previousSearchString)
        m_searchBar->setText(m_previousSearchString);
    if (m_popOver)
        m_popOver->deleteLater();
    m_popOver = nullptr;
}

void WebcamsiPadSearchViewController::searchAround(const QString &coordinates)
{
    // A remembered country would win over the place in repeatSearch, so it is cleared here.
    // doNearbySearch does not store the coordinates itself, hence the assignment before the call.
    m_countrySearch.clear();
    m_geoSearch = coordinates;
    doNearbySearch({coordinates, SearchLocationElement::typedTextOfCoordinates(coordinates), false});
}

void WebcamsiPadSearchViewController::searchBarSearchButtonClicked(SearchBar *)
{
    m_searchBar->resignFirstResponder();
    m_dataStorage->setIgnoreListCount(false);
    dismissPopover(true);
    // Reading the text after the popover has closed works because dismissPopover leaves the bar
    // alone. The text is tried as a webcam id, then as typed coordinates, and last as free text;
    // only free text is added to the history from here.
    const QString text = searchText();
    if (WebcamsTravelDataSource::isWebcamIdQuery(text)) {
        doSearch({text, text, false});
    } else if (const std::optional<QString> coordinates = SearchLocationElement::coordinatesOfTypedText(text)) {
        searchAround(*coordinates);
    } else if (!text.isEmpty()) {
        auto entry = std::make_shared<SearchLocationElement>();
        entry->setName(text);
        entry->setCoordinates(QStringLiteral(""));
        entry->setCountry(QStringLiteral(""));
        entry->setTextSearch(SearchLocationElement::KindText);
        model().addSearchHistoryElement(entry);
        doSearch({text, text, false});
    } else {
        m_mapSection->loadMarkers();
    }
}

void WebcamsiPadSearchViewController::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (table != m_searchLocations)
        return;
    table->deselectRowAtIndexPath(indexPath, true);
    const int row = indexPath.row();
    // The shared list can change after the table has drawn its rows, so the row is checked against
    // the present count.
    if (row >= model().getCount(WebcamListTypePlaceResults))
        return;
    m_mapSearchMode = false;
    if (m_searchBar->isFirstResponder())
        m_searchBar->resignFirstResponder();
    dismissPopover(true);
    blankView()->hide();
    searchingLabel()->show();
    searchingActivity()->show();
    searchingActivity()->startAnimating();

    const LocationsList::SearchEntry entry = model().getSearchElement(row);
    if (!entry)
        return;
    model().addSearchHistoryElement(entry);
    const QString name = entry->name();
    m_searchBar->setText(name);
    // A history row is searched by its name as text. A place row with a country code becomes a
    // country search: code "IT" sends {"IT", name, false}. A place row without a code searches
    // around its coordinates.
    if (m_currentSearchType != SuggestionModePlaces) {
        m_geoSearch.clear();
        m_countrySearch.clear();
        doSearch({name, name, false});
    } else if (!entry->countryCode().isEmpty()) {
        m_countrySearch = entry->countryCode();
        doCountrySearch({entry->countryCode(), name, false});
    } else {
        m_geoSearch = entry->coordinates();
        m_countrySearch.clear();
        doNearbySearch({entry->coordinates(), name, false});
    }
}

void WebcamsiPadSearchViewController::accessoryButtonTapped(QAbstractButton *button)
{
    if (!button || !m_searchLocations)
        return;
    QWidget *content = m_searchLocations->contentView();
    // The button knows nothing of its row, so its centre is converted through global coordinates
    // into those of the table's content, and the row is the one found at that point.
    const QPoint centre = content->mapFromGlobal(button->mapToGlobal(button->rect().center()));
    const IndexPath row = m_searchLocations->indexPathForRowAtPoint(centre);
    if (row.isValid())
        accessoryButtonTappedForRowWithIndexPath(m_searchLocations, row);
}

void WebcamsiPadSearchViewController::accessoryButtonTappedForRowWithIndexPath(TableView *table,
                                                                                const IndexPath &indexPath)
{
    if (table != m_searchLocations || !m_popOverNavigationController)
        return;
    const LocationsList::SearchEntry entry = model().getSearchElement(indexPath.row());
    if (!entry)
        return;
    ViewController *map = ProgramScreens::makePositionMap(
        WebcamsSearchViewController::positionTextOfCoordinates(entry->coordinates()), entry->name());
    if (!map)
        return;
    // The screen owns the map while it is open. Deletion waits for the event loop, since the
    // closed signal comes from the map itself.
    map->setParent(this);
    connect(map, &ViewController::closed, map, &QObject::deleteLater);
    map->setHidesBottomBarWhenPushed(true);
    m_popOverNavigationController->pushViewController(map, true);
}

// ---- Scrolling: the suggestions table has nothing of the grid's.

bool WebcamsiPadSearchViewController::isSuggestionTable(ScrollView *scrollView) const
{
    // The screen receives scroll events from both the table and the grid, so the four handlers
    // below ask here before passing one on to the base class.
    return m_searchLocations && scrollView == m_searchLocations;
}

void WebcamsiPadSearchViewController::scrollViewDidScroll(ScrollView *scrollView)
{
    if (!isSuggestionTable(scrollView))
        WebcamsiPadGridViewController::scrollViewDidScroll(scrollView);
}

void WebcamsiPadSearchViewController::scrollViewDidScrollToTop(ScrollView *scrollView)
{
    if (!isSuggestionTable(scrollView))
        WebcamsiPadGridViewController::scrollViewDidScrollToTop(scrollView);
}

void WebcamsiPadSearchViewController::scrollViewDidEndDragging(ScrollView *scrollView, bool willDecelerate)
{
    if (!isSuggestionTable(scrollView))
        WebcamsiPadGridViewController::scrollViewDidEndDragging(scrollView, willDecelerate);
}

void WebcamsiPadSearchViewController::scrollViewDidEndDecelerating(ScrollView *scrollView)
{
    if (!isSuggestionTable(scrollView))
        WebcamsiPadGridViewController::scrollViewDidEndDecelerating(scrollView);
}

// ---- Lifecycle

void WebcamsiPadSearchViewController::viewWillAppear(bool animated)
{
    // Dropping the old connection first keeps a second appearance from leaving two, which would
    // repeat the search twice when the network returns. The notification observer below is removed
    // before it is added for the same reason.
    disconnect(m_reachabilityConnection);
    m_reachabilityConnection = connect(&Reachability::shared(), &Reachability::reachabilityChanged, this,
                                       [this](int status) { wentOnline(status); });
    m_blockSeachRequest = false;
    auto &center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kSearchListAvailable);
    center.addObserver(this, kSearchListAvailable, [this](const Notification &notice) { updateSearchResults(notice); });
    m_mapSection->screenWillAppear();
    WebcamsiPadGridViewController::viewWillAppear(animated);
}

void WebcamsiPadSearchViewController::viewDidAppear(bool animated)
{
    WebcamsiPadGridViewController::viewDidAppear(animated);
    if (LocationsAppDelegate *delegate = appDelegate()) {
        delegate->setAllowRotation(true);
        delegate->setTableListView(true);
        delegate->logEvent(isGridSegment() ? QStringLiteral("Search") : QStringLiteral("SearchMap"));
    }
    if (!isGridSegment())
        updateAnnotationViews(Notification());
    // A list that is still filled is only drawn again, so returning to this screen does not repeat
    // the search; an empty one is loaded.
    renderSegment(true);
}

void WebcamsiPadSearchViewController::viewWillDisappear(bool animated)
{
    if (LocationsAppDelegate *delegate = appDelegate())
        delegate->setTableListView(false);
    WebcamsiPadGridViewController::viewWillDisappear(animated);
    // Cut as soon as the screen starts to leave, so that a returning network does not start a
    // search for it while it is away. viewWillAppear connects it again.
    disconnect(m_reachabilityConnection);
}

void WebcamsiPadSearchViewController::viewDidDisappear(bool animated)
{
    NotificationCenter::defaultCenter().removeObserver(this, kSearchListAvailable);
    m_mapSection->screenDidDisappear();
    WebcamsiPadGridViewController::viewDidDisappear(animated);
}
