/*
 * Fills the model's list of search results, from a place search or from the stored history, and
 * posts a notification after each replacement. A search takes its number from m_lastSearch before
 * it fetches, does the fetch on the calling thread and hands the answer to the main queue. There
 * the number is compared with m_shownSearch, which rises as results are shown, and decides whether
 * the answer still counts. Clearing the list or showing the history raises m_shownSearch too, so
 * that late answers cannot undo either.
 */
#include "LocationsListSearches.h"

#include <algorithm>

#include "Foundation/DispatchQueue.h"
#include "Foundation/NotificationCenter.h"

#include "PlaceSearch.h"

// The block runs when the fetch has returned and its answer is queued; it does not promise that
// the results are in the model yet.
void LocationsListSearches::doLocationSearch(const QString &text, const std::function<void()> &completionBlock)
{
    loadGeonamesLocations(PlaceSearch::searchAddress(text), ++m_model.m_lastSearch);
    if (completionBlock)
        completionBlock();
}

void LocationsListSearches::loadGeonamesLocations(const QString &address)
{
    loadGeonamesLocations(address, ++m_model.m_lastSearch);
}

void LocationsListSearches::loadGeonamesLocations(const QString &address, quint64 search)
{
    const QList<SearchEntry> places = PlaceSearch::placesFromAnswer(PlaceSearch::objectWithUrl(address));
    // Captures the model, not this object, which may be gone when the block runs; the model must
    // outlive the block.
    dispatchAsyncOnQueue(MainQueue::shared(), [model = &m_model, places, search] {
        LocationsListSearches(*model).applySearchLocations(places, search);
    });
}

void LocationsListSearches::applySearchLocations(const QList<SearchEntry> &places, quint64 search)
{
    // The answers of two searches may arrive in either order.
    if (search <= m_model.m_shownSearch)
        return;
    // If search 5 answers before search 4, this becomes 5 and the answer to 4 is dropped.
    m_model.m_shownSearch = search;
    replaceSearchLocations(places);
}

void LocationsListSearches::replaceSearchLocations(const QList<SearchEntry> &places)
{
    m_model.m_locationSearchDictionary = places;
    NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(LocationsList::kSearchListAvailableNotification));
}

void LocationsListSearches::removeAllSearchLocations()
{
    // With m_lastSearch at 7 and m_shownSearch at 5, the answers to 6 and 7 are dropped and search
    // 8 is the next to show.
    dispatchAsyncOnQueue(MainQueue::shared(), [model = &m_model] {
        // Searches still under way are older than this.
        model->m_shownSearch = model->m_lastSearch;
        LocationsListSearches(*model).replaceSearchLocations({});
    });
}

void LocationsListSearches::setHistorySearchLocations(int kind)
{
    m_model.m_shownSearch = m_model.m_lastSearch;
    QList<SearchEntry> entries;
    // An unknown kind gives an empty list, which still replaces the results and is announced.
    const bool knownKind = kind == SearchLocationElement::KindPlace || kind == SearchLocationElement::KindText;
    for (const SearchEntry &entry : std::as_const(m_model.m_searchHistory)) {
        if (knownKind && entry && entry->kind() == kind)
            entries.append(entry);
    }
    replaceSearchLocations(entries);
}

void LocationsListSearches::addSearchHistoryElement(const SearchEntry &entry)
{
    if (!entry)
        return;
    QList<SearchEntry> &history = m_model.m_searchHistory;
    // A repeated search moves to the front instead of appearing twice.
    const auto same = std::find_if(history.begin(), history.end(),
                                   [&](const SearchEntry &old) { return old && old->isSameSearch(*entry); });
    if (same != history.end())
        history.erase(same);
    history.prepend(entry);
    // One entry was added, so a history within its limits has at most one entry too many. Newest
    // come first, so the entry that passes the limit is the oldest of its kind.
    for (const qint64 kind : {qint64(SearchLocationElement::KindPlace), qint64(SearchLocationElement::KindText)}) {
        int seen = 0;
        for (qsizetype i = 0; i < history.size(); ++i) {
            const SearchEntry &old = history.at(i);
            if (old && old->kind() == kind && ++seen > LocationsList::kSearchHistoryKindLimit) {
                history.removeAt(i);
                break;
            }
        }
    }
    m_model.saveSearchHistory();
}
