#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "LocationsList.h"

// The model's place results and its search history: searches numbered as they start so that an
// older answer never replaces a newer one, and the history kept to its limit per kind.
class LocationsListSearches final {
public:
    explicit LocationsListSearches(LocationsList &model) : m_model(model) {}

    void doLocationSearch(const QString &text, const std::function<void()> &completionBlock);
    void loadGeonamesLocations(const QString &address);
    void removeAllSearchLocations();
    void setHistorySearchLocations(int kind);
    void addSearchHistoryElement(const LocationsList::SearchEntry &entry);

private:
    using SearchEntry = LocationsList::SearchEntry;

    void loadGeonamesLocations(const QString &address, quint64 search);
    // Replaces the results unless they are older than the ones shown; main thread.
    void applySearchLocations(const QList<SearchEntry> &places, quint64 search);
    void replaceSearchLocations(const QList<SearchEntry> &places);

    LocationsList &m_model;
};
