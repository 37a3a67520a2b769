#pragma once

#include <optional>

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QVariant>

class KeyedUnarchiver;

// Class operations shared by the model and the image code.
class Global final {
public:
    Global() = delete;

    // The "images" folder in the caches directory. Derived from Paths on every call, so that tests
    // that move the root get the new folder; the program creates it at start.
    static QString stringWithCacheDirectory();
    // The coder's object for the key; invalid when there is none or decoding failed in any way.
    static QVariant safeDecode(KeyedUnarchiver &coder, const QString &key);
    // MD5 of the UTF-8 bytes as 32 upper-case hexadecimal digits; "1234567890123456" for a null text.
    static QString md5(const QString &text);
    // The time of an HTTP date in one of its three forms (RFC 1123, RFC 850, asctime), with nothing
    // before or after; nothing for any other text. A two-digit year is one of the present century
    // (Clock), or of the one before when that would lie more than 50 years ahead (RFC 7231).
    static std::optional<QDateTime> dateFromHttpDateString(const QString &text);
    // "km" for a metric locale, else "miles".
    static QString getDistanceType();
    static QString getDistanceType(const QLocale &locale);
    // Radius of nearby searches in the unit of getDistanceType: 200 metric, else 130.
    static int getNearbyRange();
    static int getNearbyRange(const QLocale &locale);
    // A copy (premultiplied ARGB) with its four corners cut round; a radius of 0 or less cuts
    // nothing, and a null image comes back as it is.
    static QImage roundCornersOfImage(const QImage &image, int radius);

    // Directory ids are non-empty decimal digits that fit in 64 bits, without leading zeros.
    static bool isDirectoryId(const QString &id);
    // The one text of an id from outside: a directory id as it is, a UUID in upper case; empty for
    // anything else.
    static QString canonicalId(const QString &id);
    // True for the only ids that may name a file: a directory id or a 36-character UUID.
    static bool isFileSafeId(const QString &id);
    // A boxed number (booleans count, as they do in property lists); texts do not.
    static bool isNumber(const QVariant &value);
    // A latitude within ±90° and a longitude within ±180°: a place on the earth. Maps and addresses
    // take nothing else, however a position came in.
    static bool isOnEarth(double latitude, double longitude);
};
