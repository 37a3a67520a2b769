#pragma once

#include <memory>

#include <QtGlobal>

class SQLiteDatabase;
class WebcamElement;

// Webcam records from the rows of the former versions' bookmarks database (the one-time import).
// The two readers share one lock; without a connection they take the shared Database's.
class WebcamElementLegacyRow final {
public:
    // A record from the row's first columns, not dirty.
    static std::shared_ptr<WebcamElement> initWithPrimaryKey(qint64 rowId, SQLiteDatabase *connection);
    // The row's other columns through the record's setters, once per record; true when every
    // keychain store succeeded.
    static bool hydrate(WebcamElement &webcam, SQLiteDatabase *connection);
};
