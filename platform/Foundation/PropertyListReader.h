#pragma once

#include <QByteArray>

typedef void *plist_t;

// Parses binary and XML property lists that come from outside. libplist descends into nested arrays
// and dictionaries recursively, so a hostile file nested deeply enough would overflow the stack; the
// nesting is measured without recursion before libplist sees the bytes. libplist also copies a shared
// object once per reference, so the memory a binary list expands to is bounded the same way.
class PropertyListReader final {
public:
    PropertyListReader() = delete;

    // Far above the 30 MB or so of a list of 10,000 bookmarks.
    static constexpr quint64 kMaxExpandedBytes = 512ull * 1024 * 1024;

    enum class Shape { Acceptable, Malformed, TooLarge };

    // The parsed tree, owned by the caller (plist_free), or nullptr when the bytes are no property
    // list, nest more than maxDepth arrays and dictionaries inside each other or would expand past
    // kMaxExpandedBytes or into more nodes than half the bytes of the list.
    static plist_t parse(const QByteArray &data, int maxDepth);

    static bool isBinary(const QByteArray &data);

    // Checks a binary list for parse(); maxExpandedBytes is the estimated memory libplist would take.
    // Its node count is bounded by the size of the list.
    static Shape binaryShape(const QByteArray &data, int maxDepth, quint64 maxExpandedBytes);

private:
    static bool xmlWithinDepth(const QByteArray &data, int maxDepth);
};
