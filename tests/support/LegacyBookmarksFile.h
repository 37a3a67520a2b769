#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Writes SQLite files the way the program's former versions wrote their bookmarks database, through
// the SQLite C API itself and not the program's wrapper.
class LegacyBookmarksFile final {
public:
    LegacyBookmarksFile() = delete;

    // One row of the table `bookmarks`; an invalid QVariant is NULL.
    struct Row {
        QVariant id;
        QVariant title;
        QVariant position;
        QVariant type;
        QVariant active;
        QVariant webcamtravelid;
        QVariant lastupdate;
        QVariant user;
        QVariant password;
        QVariant geoRSSPoint;
        QVariant url;
        QVariant liveurl;
        QVariant homepage;
        QVariant updateinterval;
        QVariant streetcam;
        QVariant rating;
        QVariant views;
        QVariant city;
        QVariant ratingcount;
    };

    // Creates the file (or opens an existing one) and runs the SQL text; false on any error.
    static bool execute(const QString &path, const QString &sql);
    // Creates the table `bookmarks` as former versions declared it and inserts the rows in one
    // transaction.
    static bool write(const QString &path, const QList<Row> &rows);
    // The table with `count` directory webcams numbered from 1, written by SQLite itself.
    static bool writeNumberedRows(const QString &path, int count);
    // Creates `bookmarks` as a view of endless rows (`id`, `title`, `position`); sorted, SQLite
    // cannot hand out even its first row.
    static bool writeEndlessView(const QString &path, bool sorted);
    // The values of one column, ordered by `id`; NULL as an invalid QVariant.
    static QList<QVariant> column(const QString &path, const QString &name);
};
