#pragma once

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "Foundation/HybridLogicalClock.h"

// The lists as the sync sees them: plain keys and record bytes, in their order.
struct SyncView {
    struct Item {
        QString key;
        QByteArray record;
        friend bool operator==(const Item &, const Item &) = default;
    };
    struct Collection {
        QString id;
        QString title;
        QStringList members; // bookmark keys, in the collection's order
        friend bool operator==(const Collection &, const Collection &) = default;
    };
    QList<Item> bookmarks;
    QList<Collection> collections;
    QList<Item> searches;
    friend bool operator==(const SyncView &, const SyncView &) = default;
};

// One machine's replica of the lists, as a set of elements each carrying a last-writer-wins value
// per field: whether it is there (a removal stays as a tombstone), its record and its place in the
// order. The merge takes, field by field, the value of the later stamp (equal stamps, which only a
// clock set back could make, keep the larger value), so it is commutative, associative and
// idempotent: every machine that read the same states holds the same lists, in any order of reading.
// Collections are known by an id; a membership is an element of its own keyed by the collection id
// and the bookmark key. A list's order is a number per element: a move gives the moved elements new
// numbers between their new neighbours', and equal numbers (two machines appending at once) fall
// back to the key. No files, no clock of its own.
class SyncState final {
public:
    template <typename T> struct Field {
        HlcStamp stamp;
        T value{};
        // True when the other's value is taken.
        bool merge(const Field &other);
        friend bool operator==(const Field &, const Field &) = default;
    };
    struct Element {
        Field<bool> present;
        Field<QByteArray> record;
        Field<double> order;
        bool merge(const Element &other);
        friend bool operator==(const Element &, const Element &) = default;
    };
    using Elements = QHash<QString, Element>;
    enum List { Bookmarks, Collections, Memberships, Searches, ListCount };
    // Whether this version can show an element's record. One it cannot show (written by a later
    // version) is neither shown nor ever recorded as removed: it passes through untouched.
    using Readable = std::function<bool(List, const QByteArray &record)>;

    static QString membershipKey(const QString &collectionId, const QString &bookmarkKey);
    // The bookmark a membership's key names; empty for a key that names none.
    static QString membershipBookmark(const QString &membershipKey);

    Elements &elements(List list) { return m_lists[list]; }
    const Elements &elements(List list) const { return m_lists[list]; }
    bool isEmpty() const;
    qsizetype elementCount() const;

    // Takes in what the other holds; true when anything here changed.
    bool merge(const SyncState &other);
    // Whether merging the other would change nothing here.
    bool covers(const SyncState &other) const;

    SyncView view(const Readable &readable = {}) const;
    // The parts of the view, each alone: a list of items (bookmarks or searches), and the collections
    // with their members that the view's bookmarks hold.
    QList<SyncView::Item> items(List list, const Readable &readable = {}) const;
    QList<SyncView::Collection> collections(const Readable &readable = {}) const;
    // Whether the element is in the view.
    bool isShown(List list, const QString &key, const Readable &readable = {}) const;
    static bool isShown(List list, const Element &element, const Readable &readable);
    // Stamps, with the clock, every difference between the lists shown here and the ones given, so
    // that the view becomes them; true when anything changed. A removal keeps only the key and its
    // stamps. Elements the lists cannot show are left as they are.
    bool record(const SyncView &lists, HybridLogicalClock &clock, const Readable &readable = {});
    // The latest stamp of any field.
    HlcStamp latestStamp() const;

    friend bool operator==(const SyncState &, const SyncState &) = default;

private:
    Elements m_lists[ListCount];
};
