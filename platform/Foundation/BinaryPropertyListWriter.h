#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

// Writes a binary property list ("bplist00"), the form BinaryPropertyList reads. Objects are added
// leaves first: a container is added whole, naming objects added before it, and encoded() writes the
// list with the object it is given at the top. Equal leaves (texts, numbers, dates, data, UIDs) are
// stored once, as the platform's writer does, through a hash table, so the time of the whole grows
// in step with the number of objects. Integers of up to eight bytes are signed; above INT64_MAX they
// take the sixteen-byte form the format has for them.
class BinaryPropertyListWriter final {
public:
    using Object = quint32;

    BinaryPropertyListWriter();

    Object boolean(bool value);
    Object integer(qint64 value);
    Object unsignedInteger(quint64 value);
    Object real(double value);
    // Seconds since 2001-01-01 UTC.
    Object date(double seconds);
    Object data(const QByteArray &bytes);
    Object string(const QString &text);
    // Latin-1 text, such as the keys of an archive.
    Object string(const char *latin1);
    Object uid(quint64 value);
    // A leaf by the bytes leafBytes gave for one, of this writer or another: the leaf it was.
    Object encodedLeaf(QByteArrayView bytes);
    // The bytes of a leaf as they stand in the file (empty for a container).
    QByteArrayView leafBytes(Object leaf) const;
    Object array(const std::vector<Object> &items);
    // Keys and values in the order given; keys and values must be of the same count.
    Object dictionary(const std::vector<Object> &keys, const std::vector<Object> &values);

    // Room for about this many more objects, references of containers and bytes of leaves, taken at
    // once: a long list's growth would copy and fault in its tables again and again.
    void reserve(quint64 objects, quint64 references, quint64 leafBytes);

    quint64 objectCount() const { return m_objects.size(); }
    // The whole list, with top as its top object.
    QByteArray encoded(Object top) const;

    // What the writer holds at a moment, to come back to: the objects added after it are taken back.
    struct Mark {
        size_t objects = 0;
        size_t references = 0;
        qsizetype leaves = 0;
        quint64 leafCount = 0;
        size_t slots = 0;
    };
    Mark mark() const;
    // New leaves that can be added before the table that finds equal leaves grows; a mark can be
    // come back to only while it has not grown.
    quint64 leavesBeforeGrowing() const { return m_slots.size() / 2 - m_leafCount; }
    // Takes back every object added since the mark: false, with nothing taken back, when the table grew.
    bool rollBack(const Mark &mark);

    // Writes `value` as `size` big-endian bytes at `at`, as the format's numbers, references and
    // offsets are; gives the byte after them.
    static char *putBigEndianAt(char *at, quint64 value, int size);

private:
    // Twelve bytes, not sixteen: a long list's archive holds millions.
    struct Entry {
        Entry() = default;
        Entry(quint64 at, quint32 size, quint8 containerMarker)
            : startLow(quint32(at))
            , length(size)
            , startHigh(quint16(at >> 32))
            , marker(containerMarker)
        {}
        // In m_leaves, or in m_references for a container.
        quint64 start() const { return (quint64(startHigh) << 32) | startLow; }

        quint32 startLow = 0;
        quint32 length = 0; // bytes of a leaf; references of a container
        quint16 startHigh = 0;
        quint8 marker = 0; // a container's marker; 0 for a leaf
    };
    static_assert(sizeof(Entry) == 12);

    struct Slot {
        Object object;
        quint32 hash;
    };

    Object container(int marker, quint64 count);
    void appendReferences(const Object *objects, size_t count);
    // The leaf whose bytes stand in m_scratch, which it empties.
    Object leaf();
    // The leaf of these bytes: an equal one added before, else a new one.
    Object leafOf(QByteArrayView bytes);
    void rehash();

    QByteArray m_scratch; // the bytes of the leaf being added
    QByteArray m_leaves;  // each leaf's bytes as they stand in the file
    std::vector<Object> m_references;
    std::vector<Entry> m_objects;
    // Open addressing over the leaves' objects; a power of two in size.
    std::vector<Slot> m_slots;
    std::vector<Object> m_uids; // the UID leaves by their value
    quint64 m_leafCount = 0;
};
