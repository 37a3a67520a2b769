#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The time of a downloaded image on this device's clock, from its answer's "Last-Modified", "Age"
// and "Date" header fields. Always gives a time: when "Last-Modified" is there but unreadable, the
// time comes from the next usable field and the result says so, for the caller to announce.
class ImageTime final {
public:
    enum class Source { LastModified, Age, Date, Now };

    struct Result {
        QDateTime time;
        Source source = Source::Now;
        // "Last-Modified" was present but could not be read.
        bool lastModifiedUnreadable = false;
    };

    ImageTime() = delete;

    // Header names are matched without regard to case; empty values count as absent.
    static Result fromHeaders(const QVariantMap &headers, const QDateTime &now);
    static QString sourceName(Source source);
};
