/*
 * Carries out text, place and country searches on a search screen, whose members it changes
 * directly. runCommand settles the search bar, the map pin and the page to ask for, then sends the
 * request through the screen's data storage. finishSearch lays out the views in two modes: with
 * invoked set for a request under way, without it for the outcome, judged by the count of webcams
 * held and the text in the bar. wentOnline starts the remembered search again when the network
 * returns.
 */
#include "WebcamsSearchCommands.h"

#include <optional>

#include "App/LocationsAppDelegate.h"
#include "DataModel/SearchLocationElement.h"
#include "DataModel/WebcamListType.h"
#include "Foundation/Bundle.h"
#include "Net/Reachability.h"
#include "Networking/WebcamsTravelDataSource.h"
#include "UI/AlertView.h"
#include "WebcamsSearchViewController.h"
#include "WebcamsTableView.h"

namespace {

LocationsAppDelegate *appDelegate()
{
    return LocationsAppDelegate::sharedDelegate();
}

// The display text of a command: absent when the command has none or it is not a text.
std::optional<QString> displayOf(const QVariantList &command)
{
    // An empty text still counts as a display text; only a missing, null or unconvertible entry is
    // absent.
    if (command.size() < 2 || !command.at(1).canConvert<QString>() || command.at(1).isNull())
        return std::nullopt;
    return command.at(1).toString();
}

} // namespace

// The command holds the query, the display text and the load-more flag, in that order. Missing
// entries read as empty or false, so a list with only a query asks for page 1.
void WebcamsSearchCommands::runCommand(Command kind, const QVariantList &command)
{
    m_screen.view();
    // A text search forgets the remembered country and place even if the command is empty, since
    // wentOnline would otherwise prefer them to the text.
    if (kind == Command::Text) {
        m_screen.m_countrySearch.clear();
        m_screen.m_geoSearch.clear();
        m_screen.m_map->setMapSearchMode(false);
    }
    if (command.isEmpty())
        return;
    m_screen.m_map->setMapSearchMode(false);
    const QString query = command.value(0).toString();
    const std::optional<QString> display = displayOf(command);
    const bool loadMore = command.value(2).toBool();

    if (kind == Command::Text)
        m_screen.removeMapPin();
    if (kind == Command::Nearby) {
        // A place search replaces other text in the bar, while the other kinds fill only an empty
        // one. The bar is left alone if it already holds the query itself or the display text is
        // empty.
        if (display && !(!m_screen.searchText().isEmpty() && m_screen.searchText() == query) && !display->isEmpty())
            m_screen.m_searchBar->setText(*display);
    } else if (m_screen.searchText().isEmpty() && display) {
        // An emptied bar (cancel) counts as untouched: a search left out of it would read as no
        // search to the map, which would then replace the results with its area's webcams.
        m_screen.m_searchBar->setText(*display);
    }

    LocationsAppDelegate *delegate = appDelegate();
    if (delegate && delegate->isOnline() == 0) {
        m_screen.m_mapSectionView->hide();
        m_screen.setTableShown(false);
        m_screen.m_noResultView->hide();
        // Nothing is being searched: the blank view says why, nothing turns behind it.
        m_screen.hideSearching();
        m_screen.showOfflineState();
        if (loadMore)
            m_screen.m_dataStorage->setCurrentlyLoadingMore(false);
        return;
    }
    if (kind == Command::Text)
        m_screen.collapseSearch();
    m_screen.m_noResultTitle->setText(Bundle::localizedString("TitleNoResultsSearch"_tk));
    m_screen.m_noResultText->setText(Bundle::localizedString("TextNoResultsSearch"_tk));

    WebcamsTravelDataSource &storage = *m_screen.m_dataStorage;
    std::optional<int> page = 1;
    // Records dropped on the way (no directory id, a duplicate) leave fewer than 25 a page: the
    // pages asked so far, not the records held, tell the next one.
    const bool continues = storage.count() > 24 || (storage.pagesHeld() > 0 && storage.count() < storage.getListCount());
    // With 25 held the next page is asked for. With 23 held after one page and a list count of 60
    // it is too, but 23 of 23 falls back to page 1.
    if (loadMore && continues) {
        if (delegate)
            delegate->resetScrollTo();
        // No page number is given here, which leaves the choice of the next page to the storage.
        page.reset();
    } else {
        if (delegate)
            delegate->setScrollTo(0);
        if (kind != Command::Text)
            m_screen.removeMapPin();
        if (kind == Command::Nearby) {
            if (const auto position = SearchLocationElement::positionOfCoordinates(query))
                m_screen.setMapPinAtLatitude(position->latitude, position->longitude);
        }
    }

    WebcamListRequest request;
    request.type = kind == Command::Text     ? WebcamListTypeSearch
                   : kind == Command::Nearby ? WebcamListTypeNearPlace
                                             : WebcamListTypeCountry;
    request.queryString = query;
    request.page = page;
    m_screen.m_dataStorage->setIgnoreListCount(false);
    m_screen.m_dataStorage->loadWebcams(request);
    if (m_screen.m_dataStorage->currentURL().isEmpty()) {
        // Nothing went out (an unusable country code or place): no answer will end the search.
        m_screen.m_dataStorage->setCurrentlyLoadingMore(false);
        // A failed first page empties the list, so finishSearch counts 0 and takes its empty
        // branches. A failed further page keeps the rows already held.
        if (!loadMore) {
            m_screen.m_dataStorage->cleanList();
            m_screen.removeAnnotationsExceptPin();
        }
        finishSearch(loadMore, false, true);
        return;
    }
    finishSearch(loadMore, true, false);
}

void WebcamsSearchCommands::finishSearch(bool loadMore, bool invoked, bool allowAlert)
{
    m_screen.view();
    // If collapseSearch returns false, the call ends here and neither the result views nor the
    // held list are changed below.
    if (!m_screen.collapseSearch())
        return;
    if (invoked) {
        // While a further page is on its way the present rows and markers stay.
        if (loadMore)
            return;
        if (m_screen.isListSegment()) {
            m_screen.m_mapSectionView->hide();
            m_screen.setTableShown(false);
            m_screen.blankView()->hide();
            m_screen.m_noResultView->hide();
            m_screen.showSearching();
        }
        m_screen.removeAnnotationsExceptPin();
        m_screen.m_dataStorage->cleanList();
        return;
    }

    m_screen.m_mapAnnotationZoomRequired = m_screen.isListSegment();
    m_screen.hideSearching();
    // The text is kept for an empty outcome too, as the count is looked at only afterwards.
    if (!m_screen.searchText().isEmpty())
        m_screen.m_successfullSearchText = m_screen.searchText();
    m_screen.m_transparentView->hide();
    m_screen.m_searchLocationsView->hide();
    m_screen.suggestionsToTop(false);
    m_screen.showEmptySearchTexts();

    const bool empty = m_screen.m_dataStorage->count() == 0;
    const bool withText = !m_screen.searchText().isEmpty();
    WebcamsTableView *table = m_screen.tableView();
    if (empty && !withText) {
        if (m_screen.isListSegment()) {
            m_screen.blankView()->show();
            m_screen.blankView()->raise();
            m_screen.setTableShown(false);
            m_screen.m_noResultView->hide();
        } else {
            m_screen.m_mapSectionView->show();
        }
    } else if (empty) {
        if (m_screen.isListSegment()) {
            m_screen.m_noResultView->show();
            m_screen.m_noResultView->raise();
            m_screen.blankView()->hide();
            m_screen.setTableShown(false);
        } else {
            // The map has no room for the no-result view used by the list segment, so an alert may
            // carry the message instead.
            m_screen.m_mapSectionView->show();
            if (allowAlert)
                showNoResultAlert();
        }
    } else if (m_screen.isListSegment()) {
        m_screen.blankView()->hide();
        m_screen.m_noResultView->hide();
        m_screen.setTableShown(true);
        table->reloadData();
    } else {
        m_screen.m_mapSectionView->show();
    }

    if (!empty && m_screen.isListSegment()) {
        m_screen.addNearbyMarkers(false);
        LocationsAppDelegate *delegate = appDelegate();
        // runCommand sets the target to 0 for a new search and clears it for a further page, so
        // only the former jumps to the top. A target of 30 with 25 rows is not scrolled to, but is
        // still cleared. Scrolling comes before the thumbnails so that they are loaded for the
        // rows finally in view.
        if (delegate && delegate->getScrollTo() >= 0) {
            if (delegate->getScrollTo() < table->numberOfRowsInSection(0))
                table->scrollToRowAtIndexPath(IndexPath(delegate->getScrollTo(), 0), TableView::ScrollPositionTop,
                                              false);
            delegate->resetScrollTo();
        }
        table->updateCaches();
        table->showThumbnails();
    } else if (!empty) {
        m_screen.addNearbyMarkers(!m_screen.mapSearchMode());
        table->reloadData();
        if (!loadMore && table->numberOfSections() > 0 && table->numberOfRowsInSection(0) > 0)
            table->scrollToRowAtIndexPath(IndexPath(0, 0), TableView::ScrollPositionTop, false);
    } else if (withText) {
        m_screen.removeAnnotationsExceptPin();
    } else if (m_screen.m_mapView) {
        // Without a search text the pin goes as well, unlike in the branch above.
        m_screen.m_mapView->removeAnnotations(m_screen.m_mapView->annotations());
    }
}

void WebcamsSearchCommands::showNoResultAlert()
{
    // What the list segment says of the same outcome; the blank view's texts are the general help.
    auto *alert = new AlertView(m_screen.m_noResultTitle->text(), m_screen.m_noResultText->text(),
                                Bundle::localizedString("Ok"_tk), {}, &m_screen);
    // Nothing here keeps the pointer, so the alert removes itself once dismissed. deleteLater
    // waits until its signal has been delivered.
    QObject::connect(alert, &ButtonPanel::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
}

void WebcamsSearchCommands::wentOnline(int status)
{
    if (status == Reachability::NotReachable)
        return;
    const QString text = m_screen.searchText();
    // The remembered searches are checked before the bar's text, because a country or place search
    // can leave its display text there and would be repeated as a text search. The final true asks
    // for more rather than a fresh start.
    if (!m_screen.m_countrySearch.isEmpty())
        m_screen.doCountrySearch({m_screen.m_countrySearch, text, true});
    else if (m_screen.m_geoSearch.isEmpty() && !text.isEmpty())
        m_screen.doSearch({text, text, true});
    else if (!m_screen.m_geoSearch.isEmpty())
        m_screen.doNearbySearch({m_screen.m_geoSearch, text, true});
}
