#pragma once

#include <QByteArray>

typedef void *plist_t;

// Parses binary and XML property lists that come from outside. libplist descends into nested arrays
// and dictionaries recursively, so a hostile file nested deeply enough would overflow the stack; the
// nesting is measured without recursion before libplist sees the bytes.
class PropertyListReader final {
public:
    PropertyListReader() = delete;

    // The parsed tree, owned by the caller (plist_free), or nullptr when the bytes are no property
    // list or nest more than maxDepth arrays and dictionaries inside each other.
    static plist_t parse(const QByteArray &data, int maxDepth);

    static bool isBinary(const QByteArray &data);

private:
    static bool binaryWithinDepth(const QByteArray &data, int maxDepth);
    static bool xmlWithinDepth(const QByteArray &data, int maxDepth);
};
