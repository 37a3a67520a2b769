#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>

#include "LocationsList.h"

class ApplicationDelegate;

// The model's three list files: saving each list with its change time and the cloud's notice,
// loading it back, deleting it. Works on the model it is given; main thread.
class LocationsListFiles final {
public:
    explicit LocationsListFiles(LocationsList &model) : m_model(model) {}

    bool saveBookmarks(const std::optional<QDateTime> &date);
    bool saveCustomCollections(const std::optional<QDateTime> &date);
    void saveSearchHistory(const std::optional<QDateTime> &date);
    void loadBookmarks();
    void loadCustomCollections();
    void loadSearchHistory();
    static void deleteBookmarks();
    static void deleteCustomCollections();
    static void deleteSearchHistory();

private:
    using Bookmark = LocationsList::Bookmark;

    static bool writeList(const char *fileName, const QByteArray &data, const std::optional<QDateTime> &date);
    static void takeListChangeTime(const char *fileName, const std::optional<QDateTime> &date,
                                   void (ApplicationDelegate::*setChangeTime)(double));

    LocationsList &m_model;
};
