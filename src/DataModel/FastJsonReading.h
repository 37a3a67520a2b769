#pragma once

#include <string_view>

#include <QByteArray>
#include <QString>

// What the readers that take simdjson's way through a text share, so that they read every text as
// Qt's reader does: simdjson answers only texts both read alike, and the rest goes to Qt's reader.
class FastJsonReading final {
public:
    // Qt's reader refuses a number too small for a double, where simdjson reads 0; a byte order mark
    // simdjson refuses and Qt passes over; integers of more digits than 64 bits hold are read by the
    // two in ways of their own; and Qt's reader drops a raw byte order mark opening a text or a name
    // unless an escape follows in it, where simdjson keeps it. A text with a negative exponent, a
    // long run of zeros or of digits, where such a number could hide, or a raw byte order mark after
    // its start, is left to Qt's reader: the program's own texts have none of them.
    static bool mayReadOtherwise(const QByteArray &text);
    // The raw byte order mark after the start, which Qt's reader may drop where simdjson keeps it.
    static bool hasInnerByteOrderMark(const QByteArray &text);
    // A string as simdjson unescaped it (UTF-8), as Qt's reader makes it.
    static QString text(std::string_view utf8);
};
