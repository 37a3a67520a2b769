/*
 * Runs the search bar and the suggestion panel: what is on view while the user edits, searches,
 * cancels or picks a row, and which search follows. Its state lives in the screen, above all
 * m_searchModeActive, m_currentSearchType and m_placesSearchedFor. Typed text passes through a
 * delayed call to startPlaceSearch, which fills the shared LocationsList and returns to the main
 * queue to show the panel; a picked row or the Search key then starts one of the screen's
 * searches. The map, table, blank view and panel share the same space and are switched by hand on
 * each path, so a new path has to set all of them.
 */
#include "WebcamsSearchSuggestions.h"

#include <QAbstractButton>

#include "App/LocationsAppDelegate.h"
#include "App/ProgramScreens.h"
#include "DataModel/LocationsList.h"
#include "DataModel/PlaceSearch.h"
#include "DataModel/SearchLocationElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/DispatchQueue.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/Animator.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"
#include "WebcamsSearchViewController.h"
#include "WebcamsTableView.h"

namespace {

// One key for the suggestion call, so that scheduling a new one replaces the one still waiting.
const QString kSearchSuggestions = QStringLiteral("searchSuggestions");
constexpr double kExpandSeconds = 0.3;

LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

} // namespace

// The bar and the navigation item that carries it each have a width, and the two must agree.
void WebcamsSearchSuggestions::layoutSearchBar(int width)
{
    m_screen.m_searchBar->resize(width, 44);
    m_screen.m_searchBarItem->setWidth(width);
}

void WebcamsSearchSuggestions::expandSearch()
{
    QWidget *root = m_screen.view();
    // The missing left button is also how collapseSearch recognises an expanded bar, so the button
    // and the bar's width must change together.
    m_screen.navigationItem()->setLeftBarButtonItem(nullptr);
    m_screen.navigationItem()->setBackBarButtonItem(nullptr);
    // Slides the toolbar to just below the bottom edge: in a view 480 high its top goes to 480,
    // and collapseSearch brings it back up by kToolbarHeight.
    Animator::animate(m_screen.m_toolbar, "pos", QPoint(m_screen.m_toolbar->x(), root->height()), kExpandSeconds);
    layoutSearchBar(root->width() - 10);
    m_screen.m_searchBar->becomeFirstResponder();
}

// Does nothing while m_searchModeActive is set, so callers that end the choosing clear that flag
// first. Returns false in that case; with the bar already narrow, it returns whether the bar has
// lost the focus, and after folding it returns true.
bool WebcamsSearchSuggestions::collapseSearch()
{
    if (m_screen.m_searchModeActive)
        return false;
    m_screen.m_searchBar->setShowsCancelButton(false);
    // A left button means the bar is narrow already, and animating the toolbar again would be
    // pointless.
    if (m_screen.navigationItem()->leftBarButtonItem())
        return !m_screen.m_searchBar->isFirstResponder();
    QWidget *root = m_screen.view();
    Animator::animate(m_screen.m_toolbar, "pos",
                      QPoint(m_screen.m_toolbar->x(), root->height() - WebcamsSearchViewController::kToolbarHeight),
                      kExpandSeconds);
    layoutSearchBar(WebcamsSearchViewController::kNarrowSearchBarWidth);
    m_screen.navigationItem()->setBackBarButtonItem(nullptr);
    m_screen.navigationItem()->setLeftBarButtonItem(m_screen.m_revealButton);
    m_screen.m_searchBar->resignFirstResponder();
    return true;
}

// Expects the model to be filled: callers finish a place search or load the history first, and the
// table is then reloaded from it. The note is brought up to date afterwards, since it depends on
// the same list.
void WebcamsSearchSuggestions::showSuggestions()
{
    m_screen.m_mapSectionView->hide();
    m_screen.setTableShown(false);
    m_screen.blankView()->hide();
    m_screen.m_noResultView->hide();
    m_screen.m_searchLocationsView->show();
    m_screen.m_searchLocationsView->raise();
    m_screen.hideSearching();
    m_screen.m_searchLocations->reloadData();
    updateNoPlacesNote();
    m_screen.suggestionsToTop(true);
}

// What an empty list of places after a search means.
QString WebcamsSearchSuggestions::noPlacesText(const QString &searchedFor)
{
    // None leaves the switch: the search itself went through, and the text simply matched no
    // place.
    switch (PlaceSearch::lastFailure()) {
    case HttpFailure::Unreachable: return Bundle::localizedString("TextPlaceSearchUnreachable"_tk);
    case HttpFailure::NoAnswer: return Bundle::localizedString("TextPlaceSearchNoAnswer"_tk);
    case HttpFailure::BadAnswer: return Bundle::localizedString("TextPlaceSearchFailed"_tk);
    case HttpFailure::None: break;
    }
    return Bundle::localizedString("TextNoPlaceFound"_tk).arg(searchedFor);
}

// The note shows while four things hold: a place search has ended, its text is still the one in
// the bar, the places mode is on and the list is empty. After a vain search for "Pariss", typing
// one more letter makes the texts differ, and the call from textDidChange hides the note at once.
void WebcamsSearchSuggestions::updateNoPlacesNote()
{
    if (!m_screen.m_noPlacesNote)
        return;
    // Without a word, an empty panel after Search looks as if nothing happened.
    const bool nothingFound = !m_screen.m_placesSearchedFor.isEmpty() &&
                              m_screen.m_placesSearchedFor == m_screen.searchText() &&
                              m_screen.m_currentSearchType == WebcamsSearchViewController::SuggestionModePlaces &&
                              model().getCount(WebcamListTypePlaceResults) == 0;
    // Coordinates are no place name, yet Return searches around them: the note says that instead.
    const bool coordinates = nothingFound && SearchLocationElement::coordinatesOfTypedText(m_screen.searchText()).has_value();
    if (nothingFound) {
        m_screen.m_noPlacesNote->setText(
            coordinates ? Bundle::localizedString("TextSearchAroundCoordinates"_tk).arg(m_screen.m_placesSearchedFor.trimmed())
                        : noPlacesText(m_screen.m_placesSearchedFor));
        m_screen.m_noPlacesNote->raise();
    }
    // Outside the condition, so that a note from an earlier search disappears as well.
    m_screen.m_noPlacesNote->setVisible(nothingFound);
}

// Every call restarts the wait, so a word typed without pauses longer than the delay leads to one
// request, made with the text the bar holds at the end.
void WebcamsSearchSuggestions::scheduleSearchSuggestions(double seconds)
{
    DelayedCall::cancelPreviousPerformRequests(&m_screen, kSearchSuggestions);
    DelayedCall::perform(
        &m_screen, seconds, [this] { searchSuggestions(); }, kSearchSuggestions);
}

// The request runs on the operation queue, and its outcome hops to the main queue before it
// touches the screen. With onlyWhileChoosing the panel stays closed if the user has left the
// search meanwhile; searchString passes false because it starts outside an editing session.
void WebcamsSearchSuggestions::startPlaceSearch(const QString &text, bool onlyWhileChoosing)
{
    m_screen.m_suggestionOperationQueue->cancelAllOperations();
    QPointer<WebcamsSearchViewController> screen(&m_screen);
    m_screen.m_suggestionOperationQueue->addOperation([screen, text, onlyWhileChoosing] {
        model().doLocationSearch(text, [screen, text, onlyWhileChoosing] {
            dispatchAsyncOnQueue(MainQueue::shared(), [screen, text, onlyWhileChoosing] {
                // The screen may have been closed while the request was under way.
                if (!screen)
                    return;
                // Recorded before the panel is shown, because updateNoPlacesNote compares it with
                // the bar's text to decide whether an empty list means that nothing was found.
                screen->m_placesSearchedFor = text;
                if (!onlyWhileChoosing || screen->m_searchModeActive)
                    screen->m_suggestions->showSuggestions();
            });
        });
    });
}

void WebcamsSearchSuggestions::searchSuggestions()
{
    // The user may have cancelled or picked a row during the delay; the panel must not come back
    // then.
    if (!m_screen.m_searchModeActive)
        return;
    const QString text = m_screen.searchText();
    if (!text.isEmpty()) {
        startPlaceSearch(text, true);
        return;
    }
    // With an empty bar the panel lists the history. Forgetting the last searched text keeps the
    // note about missing places from appearing over an empty history.
    m_screen.m_placesSearchedFor.clear();
    model().setHistorySearchLocations(m_screen.m_currentSearchSegment);
    showSuggestions();
}

void WebcamsSearchSuggestions::toggleSearchSegment()
{
    m_screen.m_currentSearchSegment = m_screen.m_searchSegmentedControl->selectedSegmentIndex();
    // Segment 0 stands for places, any other for webcams; searchString relies on the same meaning
    // when it sets the segment itself.
    m_screen.m_currentSearchType = m_screen.m_currentSearchSegment != 0
                                       ? WebcamsSearchViewController::SuggestionModeWebcams
                                       : WebcamsSearchViewController::SuggestionModePlaces;
    // Only places looked up by text need a request. Otherwise the history of the chosen segment
    // fills the list straight away.
    if (!m_screen.searchText().isEmpty() &&
        m_screen.m_currentSearchType == WebcamsSearchViewController::SuggestionModePlaces)
        scheduleSearchSuggestions(WebcamsSearchViewController::kSuggestionDelay);
    else
        model().setHistorySearchLocations(m_screen.m_currentSearchSegment);
    updateNoPlacesNote();
}

void WebcamsSearchSuggestions::searchBarTextDidBeginEditing(SearchBar *)
{
    // Set before the bar expands: while it is true collapseSearch refuses to act, so nothing set
    // off by the change of focus can fold the bar again.
    m_screen.m_searchModeActive = true;
    // A Cancel from an earlier session would otherwise make searchBarTextDidEndEditing rearrange
    // the views when this one ends in a search.
    m_screen.m_searchCancelPressed = false;
    m_screen.m_searchBar->setShowsCancelButton(true);
    expandSearch();
    m_screen.blankView()->hide();
    m_screen.m_noResultView->hide();
    m_screen.m_mapSectionView->hide();
    m_screen.m_transparentView->hide();
    m_screen.m_searchLocationsView->show();
    m_screen.m_searchLocationsView->raise();
    m_screen.suggestionsToTop(true);
    if (m_screen.m_currentSearchType == WebcamsSearchViewController::SuggestionModeWebcams)
        model().setHistorySearchLocations(m_screen.m_currentSearchSegment);
    else
        scheduleSearchSuggestions(WebcamsSearchViewController::kSuggestionDelay);
}

void WebcamsSearchSuggestions::textDidChange(SearchBar *, const QString &text)
{
    // Done before the early returns, so that a note about the previous text goes with the first
    // changed letter.
    updateNoPlacesNote();
    if (text.isEmpty() || m_screen.m_currentSearchType == WebcamsSearchViewController::SuggestionModeWebcams) {
        model().setHistorySearchLocations(m_screen.m_currentSearchSegment);
        return;
    }
    // Set by Cancel, which may put an earlier text back into the bar. That change is not typing,
    // so one change is let pass without a request.
    if (m_screen.m_blockSeachRequest) {
        m_screen.m_blockSeachRequest = false;
        return;
    }
    scheduleSearchSuggestions(WebcamsSearchViewController::kSuggestionDelay);
}

void WebcamsSearchSuggestions::searchBarSearchButtonClicked(SearchBar *)
{
    // Cleared before the focus goes and the panel hides, since from here on the user is no longer
    // choosing; the places branch below takes that back.
    m_screen.m_searchModeActive = false;
    m_screen.m_searchBar->resignFirstResponder();
    m_screen.m_transparentView->hide();
    m_screen.m_searchLocationsView->hide();
    const QString text = m_screen.searchText();
    if (!text.isEmpty()) {
        // The bar says what the results below it are for, as if the text had been typed there.
        m_screen.m_searchBar->setText(text);
        m_screen.m_mapSectionView->hide();
        m_screen.setTableShown(false);
        m_screen.blankView()->hide();
        m_screen.m_noResultView->hide();
        m_screen.showSearching();
        // The narrowest reading is tried first: a webcam id, then coordinates, and only then free
        // text, which means webcams or places according to the switch. In another order an id or a
        // pair of numbers would be looked up as a name.
        if (WebcamsTravelDataSource::isWebcamIdQuery(text)) {
            // Takes back what searchMapArea set on the same results source while the map was being
            // browsed.
            m_screen.m_dataStorage->setIgnoreListCount(false);
            m_screen.doSearch({text, text, false});
        } else if (const std::optional<QString> coordinates = SearchLocationElement::coordinatesOfTypedText(text)) {
            m_screen.searchAround(*coordinates);
        } else if (m_screen.m_currentSearchType == WebcamsSearchViewController::SuggestionModeWebcams) {
            // A free text has no place of its own, so the history entry gets empty coordinates and
            // country, and its kind marks it as text.
            auto entry = std::make_shared<SearchLocationElement>();
            entry->setName(text);
            entry->setCoordinates(QStringLiteral(""));
            entry->setCountry(QStringLiteral(""));
            entry->setTextSearch(SearchLocationElement::KindText);
            model().addSearchHistoryElement(entry);
            m_screen.doSearch({text, text, false});
        } else {
            // In the places mode Search does not look for webcams yet; the user still has to pick
            // a place. The mode goes back on because searchSuggestions, and the panel after it,
            // give up without it.
            m_screen.m_searchModeActive = true;
            scheduleSearchSuggestions(WebcamsSearchViewController::kSearchButtonSuggestionDelay);
        }
    } else {
        // Search on an empty bar means going back to browsing: the bar folds and the visible area
        // is searched again, with the map or the blank view on show according to the segment.
        collapseSearch();
        m_screen.loadMarkers();
        if (m_screen.isListSegment()) {
            m_screen.blankView()->show();
            m_screen.blankView()->raise();
        } else {
            m_screen.m_mapSectionView->show();
        }
        m_screen.setTableShown(false);
        m_screen.m_noResultView->hide();
    }
    m_screen.suggestionsToTop(true);
}

void WebcamsSearchSuggestions::searchBarCancelButtonClicked(SearchBar *)
{
    // All three flags have to be set before cancelEditing. It takes the focus away, and the
    // handler for the end of editing reads the first; collapseSearch needs the second cleared; the
    // third covers the text it may put back.
    m_screen.m_searchCancelPressed = true;
    m_screen.m_searchModeActive = false;
    m_screen.m_blockSeachRequest = true;
    cancelEditing();
}

void WebcamsSearchSuggestions::cancelEditing()
{
    collapseSearch();
    // Choosing is over: a panel that Search in the places mode left standing would hide the segment.
    if (!m_screen.m_searchModeActive)
        m_screen.m_searchLocationsView->hide();
    // Results still listed belong to the last successful search, so the bar names that again: with
    // webcams for "Rome" shown and "Romes" typed, Cancel brings back "Rome". A bar the user has
    // emptied stays empty, and without results there is nothing to name.
    if (m_screen.m_dataStorage->count() > 0) {
        if (!m_screen.searchText().isEmpty())
            m_screen.m_searchBar->setText(m_screen.m_successfullSearchText);
    } else {
        m_screen.m_searchBar->setText(QStringLiteral(""));
    }
    m_screen.m_searchBar->resignFirstResponder();
    m_screen.renderSegment(true);
}

void WebcamsSearchSuggestions::searchBarTextDidEndEditing(SearchBar *)
{
    // Search and a picked row end the editing too, but they arrange the views themselves; the old
    // results come back only after Cancel.
    if (!m_screen.m_searchCancelPressed)
        return;
    m_screen.m_searchBar->setShowsCancelButton(false);
    m_screen.m_transparentView->hide();
    if (m_screen.m_dataStorage->count() > 0) {
        m_screen.setTableShown(m_screen.isListSegment());
        m_screen.m_mapSectionView->setVisible(!m_screen.isListSegment());
        m_screen.blankView()->hide();
    } else {
        collapseSearch();
        if (m_screen.isListSegment()) {
            m_screen.blankView()->show();
            m_screen.blankView()->raise();
        } else {
            m_screen.m_mapSectionView->show();
        }
        m_screen.setTableShown(false);
    }
    m_screen.m_noResultView->hide();
    m_screen.m_searchLocationsView->hide();
    m_screen.suggestionsToTop(false);
    // An emptied bar no longer stands for the search whose results are listed, so they go. Results
    // of the map-area search belong to an empty bar and stay.
    if (m_screen.searchText().isEmpty() && !m_screen.mapSearchMode())
        m_screen.removeEveryMarkerAndRecord();
}

void WebcamsSearchSuggestions::chooseSuggestion(int row)
{
    if (m_screen.m_searchBar->isFirstResponder())
        m_screen.m_searchBar->resignFirstResponder();
    // Cleared ahead of collapseSearch, which does nothing while it is set.
    m_screen.m_searchModeActive = false;
    m_screen.m_searchLocations->deselectRowAtIndexPath(IndexPath(row, 0), false);
    // The list can have changed between the drawing of the row and the tap, so the row is checked
    // against the present count.
    if (row >= model().getCount(WebcamListTypePlaceResults))
        return;
    collapseSearch();
    m_screen.m_mapSectionView->show();
    m_screen.setTableShown(false);
    m_screen.blankView()->hide();
    m_screen.m_noResultView->hide();
    m_screen.m_searchLocationsView->hide();
    m_screen.showSearching();
    m_screen.suggestionsToTop(true);

    // Fetched before the history is written, as the entry is both what gets recorded and the
    // source of the search below.
    const LocationsList::SearchEntry entry = model().getSearchElement(row);
    if (!entry)
        return;
    model().addSearchHistoryElement(entry);
    const QString name = entry->name();
    m_screen.m_searchBar->setText(name);
    // The mode decides first, then the entry: a country code leads to a country search, anything
    // else to a search around its coordinates. Each branch sets or clears both m_geoSearch and
    // m_countrySearch, so at most one of them describes the current search.
    if (m_screen.m_currentSearchType == WebcamsSearchViewController::SuggestionModeWebcams) {
        m_screen.m_geoSearch.clear();
        m_screen.m_countrySearch.clear();
        m_screen.doSearch({name, name, false});
    } else if (!entry->countryCode().isEmpty()) {
        m_screen.m_countrySearch = entry->countryCode();
        m_screen.m_geoSearch.clear();
        // The command carries the code to search with and, beside it, the name as the user knows
        // it.
        m_screen.doCountrySearch({entry->countryCode(), name, false});
    } else {
        m_screen.m_geoSearch = entry->coordinates();
        m_screen.m_countrySearch.clear();
        m_screen.doNearbySearch({entry->coordinates(), name, false});
    }
}

// Latitude first and parted by a space, the reverse of the "longitude,latitude" text of a dropped
// pin: latitude 47.5 and longitude 8.25 give "47.500000 8.250000". Coordinates that cannot be read
// become "0 0", the position that gets no marker on the results map.
QString WebcamsSearchSuggestions::positionTextOfCoordinates(const QString &coordinates)
{
    const auto position = SearchLocationElement::positionOfCoordinates(coordinates);
    if (!position)
        return QStringLiteral("0 0");
    // 'f' formatting writes the C locale whatever the user's is.
    return QString::number(position->latitude, 'f', 6) + QLatin1Char(' ') +
           QString::number(position->longitude, 'f', 6);
}

// The button does not say which row it is in, so the row is found from where it lies. Its centre
// is mapped into the table's content, not the table, because the rows scroll with the content.
void WebcamsSearchSuggestions::accessoryButtonTapped(QAbstractButton *button)
{
    if (!button || !m_screen.m_searchLocations)
        return;
    QWidget *content = m_screen.m_searchLocations->contentView();
    const QPoint centre = content->mapFromGlobal(button->mapToGlobal(button->rect().center()));
    const IndexPath row = m_screen.m_searchLocations->indexPathForRowAtPoint(centre);
    if (row.isValid())
        accessoryButtonTappedForRowWithIndexPath(m_screen.m_searchLocations, row);
}

void WebcamsSearchSuggestions::accessoryButtonTappedForRowWithIndexPath(TableView *table, const IndexPath &indexPath)
{
    if (LocationsAppDelegate *delegate = appDelegate()) {
        delegate->setAllowRotation(false);
        delegate->setTableListView(false);
    }
    if (table != m_screen.m_searchLocations)
        return;
    const LocationsList::SearchEntry entry = model().getSearchElement(indexPath.row());
    // A row without an entry has no position to show.
    if (!entry)
        return;
    ViewController *map =
        ProgramScreens::makePositionMap(positionTextOfCoordinates(entry->coordinates()), entry->name());
    NavigationController *navigation = m_screen.navigationController();
    if (!map)
        return;
    // The map screen has no parent yet at this point, so without a navigation controller to take
    // it, it must be deleted here or it would leak.
    if (!navigation) {
        delete map;
        return;
    }
    // From here the search screen owns the map and deletes it if it goes first; otherwise closing
    // does. deleteLater is used because the signal comes from the map itself, which must survive
    // until its handlers are done.
    map->setParent(&m_screen);
    QObject::connect(map, &ViewController::closed, map, &QObject::deleteLater);
    map->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(map, true);
}

// Starts a search from a given text instead of from editing the bar, with the same end as the
// Search key for a webcam id. Any other text, coordinates included, goes to the place search, and
// an empty one leads back to the idle view of the current segment.
void WebcamsSearchSuggestions::searchString(const QString &text)
{
    // Called for its effect, not its result: the widgets used below belong to the screen's view,
    // which has to exist first.
    m_screen.view();
    m_screen.m_transparentView->hide();
    m_screen.m_searchLocationsView->hide();
    if (!text.isEmpty()) {
        // A place search shows under the place switch, whichever the person chose last.
        if (!WebcamsTravelDataSource::isWebcamIdQuery(text) && m_screen.m_searchSegmentedControl) {
            // Control, segment and type are set together, as toggleSearchSegment does; if they
            // fell apart, the switch would show one mode while the search used the other.
            m_screen.m_searchSegmentedControl->setSelectedSegmentIndex(0);
            m_screen.m_currentSearchSegment = 0;
            m_screen.m_currentSearchType = WebcamsSearchViewController::SuggestionModePlaces;
        }
        // The bar says what the results below it are for, as if the text had been typed there.
        m_screen.m_searchBar->setText(text);
        m_screen.m_mapSectionView->hide();
        m_screen.setTableShown(false);
        m_screen.blankView()->hide();
        m_screen.m_noResultView->hide();
        m_screen.showSearching();
        if (WebcamsTravelDataSource::isWebcamIdQuery(text)) {
            m_screen.m_dataStorage->setIgnoreListCount(false);
            m_screen.doSearch({text, text, false});
        } else {
            // The user may not be editing here, so the panel has to open without
            // m_searchModeActive; with true the places found could stay hidden.
            startPlaceSearch(text, false);
        }
    } else {
        collapseSearch();
        // In the list segment the blank view is raised as well as shown, so that it lies above
        // whatever was in front; the table and the empty-result view stay hidden for both
        // segments.
        if (m_screen.isListSegment()) {
            m_screen.blankView()->show();
            m_screen.blankView()->raise();
        } else {
            m_screen.m_mapSectionView->show();
        }
        m_screen.setTableShown(false);
        m_screen.m_noResultView->hide();
    }
    m_screen.suggestionsToTop(true);
}
