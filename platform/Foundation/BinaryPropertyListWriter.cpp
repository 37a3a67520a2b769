#include "BinaryPropertyListWriter.h"

#include "HugePages.h"

#include <cstring>
#include <limits>

#include <QHashFunctions>
#include <QtDebug>

namespace {

constexpr BinaryPropertyListWriter::Object kEmptySlot = std::numeric_limits<BinaryPropertyListWriter::Object>::max();
constexpr int kFirstSlots = 1024;
// UIDs below this, and below twice the objects written, are found by their value: an archive counts
// its objects from 0, so its UIDs stay below its number of objects, while the table never grows
// with a value that far outruns them.
constexpr quint64 kDenseUids = quint64(1) << 28;
constexpr quint64 kDenseUidsAlways = 4096;
// A leaf's length is kept in 32 bits; nothing near it is ever archived.
constexpr qsizetype kMaxLeafBytes = std::numeric_limits<qint32>::max();

enum WrittenMarker : int {
    kWrittenFalse = 0x08,
    kWrittenTrue = 0x09,
    kWrittenInt = 0x1,
    kWrittenReal = 0x2,
    kWrittenDate = 0x3,
    kWrittenData = 0x4,
    kWrittenAscii = 0x5,
    kWrittenUtf16 = 0x6,
    kWrittenUid = 0x8,
    kWrittenArray = 0xA,
    kWrittenDict = 0xD,
};

void putBigEndian(QByteArray &out, quint64 value, int size)
{
    char bytes[8];
    out.append(bytes, BinaryPropertyListWriter::putBigEndianAt(bytes, value, size) - bytes);
}

// The smallest of the widths every reader takes for offsets and references.
int widthFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    return value <= 0xFFFFFFFFu ? 4 : 8;
}

void putUnsigned(QByteArray &out, quint64 value)
{
    const int size = widthFor(value);
    out.append(char((kWrittenInt << 4) | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    putBigEndian(out, value, size);
}

// Counts of 15 and more follow the marker as an integer of their own: at most 10 bytes in all.
constexpr int kMaxMarkerBytes = 10;

char *putMarkerAt(char *at, int marker, quint64 count)
{
    if (count < 15) {
        *at++ = char((marker << 4) | int(count));
        return at;
    }
    *at++ = char((marker << 4) | 0xF);
    const int size = widthFor(count);
    *at++ = char((kWrittenInt << 4) | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
    return BinaryPropertyListWriter::putBigEndianAt(at, count, size);
}

void putMarker(QByteArray &out, int marker, quint64 count)
{
    char bytes[kMaxMarkerBytes];
    out.append(bytes, putMarkerAt(bytes, marker, count) - bytes);
}

quint64 bitsOf(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

BinaryPropertyListWriter::BinaryPropertyListWriter()
    : m_slots(kFirstSlots, Slot{kEmptySlot, 0})
{}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::boolean(bool value)
{
    m_scratch.append(char(value ? kWrittenTrue : kWrittenFalse));
    return leaf();
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::integer(qint64 value)
{
    if (value >= 0)
        return unsignedInteger(quint64(value));
    m_scratch.append(char((kWrittenInt << 4) | 3));
    putBigEndian(m_scratch, quint64(value), 8);
    return leaf();
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::unsignedInteger(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max())) {
        putUnsigned(m_scratch, value);
    } else {
        // Eight bytes would read back as negative: sixteen, the upper eight zero.
        m_scratch.append(char((kWrittenInt << 4) | 4));
        putBigEndian(m_scratch, 0, 8);
        putBigEndian(m_scratch, value, 8);
    }
    return leaf();
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::real(double value)
{
    m_scratch.append(char((kWrittenReal << 4) | 3));
    putBigEndian(m_scratch, bitsOf(value), 8);
    return leaf();
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::date(double seconds)
{
    m_scratch.append(char((kWrittenDate << 4) | 3));
    putBigEndian(m_scratch, bitsOf(seconds), 8);
    return leaf();
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::data(const QByteArray &bytes)
{
    if (bytes.size() > kMaxLeafBytes - 16) {
        qWarning() << "BinaryPropertyListWriter: writing" << bytes.size() << "bytes of data as empty data";
        return data(QByteArray());
    }
    putMarker(m_scratch, kWrittenData, quint64(bytes.size()));
    m_scratch.append(bytes);
    return leaf();
}

// ASCII text is written a byte a character, any other in UTF-16, as the platform writes them.
BinaryPropertyListWriter::Object BinaryPropertyListWriter::string(const QString &text)
{
    if (text.size() > kMaxLeafBytes / 2 - 16) {
        qWarning() << "BinaryPropertyListWriter: writing a text of" << text.size() << "characters as empty";
        return string(QString());
    }
    const ushort *units = text.utf16();
    const qsizetype length = text.size();
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = units[i] < 0x80;
    putMarker(m_scratch, ascii ? kWrittenAscii : kWrittenUtf16, quint64(length));
    const qsizetype at = m_scratch.size();
    m_scratch.resize(at + (ascii ? length : 2 * length));
    char *out = m_scratch.data() + at;
    for (qsizetype i = 0; i < length; ++i) {
        if (ascii) {
            out[i] = char(units[i]);
        } else {
            out[2 * i] = char(units[i] >> 8);
            out[2 * i + 1] = char(units[i] & 0xFF);
        }
    }
    return leaf();
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::string(const char *latin1)
{
    // Written as the same text given as a QString would be, without making one.
    const auto length = qsizetype(std::strlen(latin1));
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = quint8(latin1[i]) < 0x80;
    putMarker(m_scratch, ascii ? kWrittenAscii : kWrittenUtf16, quint64(length));
    for (qsizetype i = 0; i < length; ++i) {
        if (!ascii)
            m_scratch.append('\0');
        m_scratch.append(latin1[i]);
    }
    return leaf();
}

// An archive names each of its objects by a UID of its own: they are found by their value, which
// costs no hashing and keeps the table of the other leaves half as large.
BinaryPropertyListWriter::Object BinaryPropertyListWriter::uid(quint64 value)
{
    const bool dense = value < kDenseUids && value < kDenseUidsAlways + 2 * quint64(m_objects.size());
    if (dense && value < m_uids.size() && m_uids[value] != kEmptySlot)
        return m_uids[value];
    const int size = widthFor(value);
    m_scratch.append(char((kWrittenUid << 4) | (size - 1)));
    putBigEndian(m_scratch, value, size);
    if (!dense)
        return leaf();
    const auto object = Object(m_objects.size());
    m_objects.push_back(Entry{quint64(m_leaves.size()), quint32(m_scratch.size()), 0});
    m_leaves.append(m_scratch);
    m_scratch.resize(0);
    if (value >= m_uids.size()) {
        // Grown by half each time, within the room reserved while it lasts.
        size_t room = size_t(value) + 1 + m_uids.size() / 2;
        if (m_uids.capacity() > value)
            room = qMin(room, m_uids.capacity());
        m_uids.resize(room, kEmptySlot);
    }
    m_uids[value] = object;
    return object;
}

void BinaryPropertyListWriter::reserve(quint64 objects, quint64 references, quint64 leafBytes)
{
    m_objects.reserve(m_objects.size() + size_t(objects));
    m_references.reserve(m_references.size() + size_t(references));
    m_leaves.reserve(m_leaves.size() + qsizetype(leafBytes));
    // An archive's UIDs count its objects, fewer than the objects written.
    if (m_objects.capacity() < kDenseUids)
        m_uids.reserve(m_objects.capacity());
    HugePages::advise(m_objects.data(), m_objects.capacity() * sizeof(Entry));
    HugePages::advise(m_references.data(), m_references.capacity() * sizeof(Object));
    HugePages::advise(m_leaves.constData(), size_t(m_leaves.capacity()));
    HugePages::advise(m_uids.data(), m_uids.capacity() * sizeof(Object));
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::encodedLeaf(QByteArrayView bytes)
{
    return leafOf(bytes);
}

QByteArrayView BinaryPropertyListWriter::leafBytes(Object leaf) const
{
    if (leaf >= m_objects.size() || m_objects[leaf].marker != 0)
        return {};
    return QByteArrayView(m_leaves.constData() + m_objects[leaf].start(), m_objects[leaf].length);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::array(const std::vector<Object> &items)
{
    const Object object = container(kWrittenArray, items.size());
    appendReferences(items.data(), items.size());
    return object;
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::dictionary(const std::vector<Object> &keys,
                                                                      const std::vector<Object> &values)
{
    const size_t count = qMin(keys.size(), values.size());
    if (keys.size() != values.size())
        qWarning() << "BinaryPropertyListWriter: a dictionary of" << keys.size() << "keys and" << values.size()
                   << "values";
    const Object object = container(kWrittenDict, 2 * count);
    appendReferences(keys.data(), count);
    appendReferences(values.data(), count);
    return object;
}

void BinaryPropertyListWriter::appendReferences(const Object *objects, size_t count)
{
    m_references.insert(m_references.end(), objects, objects + count);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::container(int marker, quint64 count)
{
    const auto object = Object(m_objects.size());
    m_objects.push_back(Entry{quint64(m_references.size()), quint32(count), quint8(marker)});
    return object;
}

// The leaf's bytes stand in m_scratch; a leaf of the same bytes takes their place. Slots keep the
// hash beside the object, so that a probe reads no entry but the one it finds.
BinaryPropertyListWriter::Object BinaryPropertyListWriter::leaf()
{
    const Object object = leafOf(m_scratch);
    m_scratch.resize(0);
    return object;
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::leafOf(QByteArrayView bytes)
{
    const auto hash = quint32(qHash(bytes));
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        Slot &found = m_slots[slot];
        if (found.object == kEmptySlot) {
            const auto object = Object(m_objects.size());
            m_objects.push_back(Entry{quint64(m_leaves.size()), quint32(bytes.size()), 0});
            // Bytes of its own leaves too: QByteArray copies them before it moves them.
            m_leaves.append(bytes.data(), bytes.size());
            found = Slot{object, hash};
            if (++m_leafCount * 2 > m_slots.size())
                rehash();
            return object;
        }
        if (found.hash != hash)
            continue;
        const Entry &entry = m_objects[found.object];
        if (entry.marker == 0 && entry.length == quint64(bytes.size()) &&
            std::memcmp(m_leaves.constData() + entry.start(), bytes.data(), size_t(bytes.size())) == 0) {
            return found.object;
        }
    }
}

void BinaryPropertyListWriter::rehash()
{
    std::vector<Slot> slots;
    slots.reserve(m_slots.size() * 2);
    HugePages::advise(slots.data(), slots.capacity() * sizeof(Slot));
    slots.assign(m_slots.size() * 2, Slot{kEmptySlot, 0});
    const size_t mask = slots.size() - 1;
    for (const Slot &old : m_slots) {
        if (old.object == kEmptySlot)
            continue;
        size_t slot = old.hash & mask;
        while (slots[slot].object != kEmptySlot)
            slot = (slot + 1) & mask;
        slots[slot] = old;
    }
    m_slots.swap(slots);
}

BinaryPropertyListWriter::Mark BinaryPropertyListWriter::mark() const
{
    return {m_objects.size(), m_references.size(), m_leaves.size(), m_leafCount, m_slots.size()};
}

bool BinaryPropertyListWriter::rollBack(const Mark &mark)
{
    if (m_slots.size() != mark.slots || m_objects.size() < mark.objects)
        return false;
    // A leaf added later never lies on the probe path of an earlier one (the slots it passes were
    // taken when it came): emptying the later ones leaves every earlier one found.
    const auto first = Object(mark.objects);
    for (Slot &slot : m_slots) {
        if (slot.object != kEmptySlot && slot.object >= first)
            slot = Slot{kEmptySlot, 0};
    }
    for (Object &uid : m_uids) {
        if (uid != kEmptySlot && uid >= first)
            uid = kEmptySlot;
    }
    m_objects.resize(mark.objects);
    m_references.resize(mark.references);
    m_leaves.truncate(mark.leaves);
    m_leafCount = mark.leafCount;
    m_scratch.resize(0);
    return true;
}

QByteArray BinaryPropertyListWriter::encoded(Object top) const
{
    const quint64 count = m_objects.size();
    const int refSize = widthFor(count);
    // Where the offset table starts is known before a byte is written: the list is written once into
    // room of its exact size, each offset straight into the table, with no table of offsets aside.
    quint64 objectBytes = 0;
    for (const Entry &entry : m_objects) {
        if (entry.marker == 0) {
            objectBytes += entry.length;
            continue;
        }
        const quint64 items = entry.marker == kWrittenDict ? entry.length / 2 : entry.length;
        objectBytes += (items < 15 ? 1 : 2 + widthFor(items)) + quint64(entry.length) * quint64(refSize);
    }
    const quint64 offsetTable = 8 + objectBytes;
    const int offsetSize = widthFor(offsetTable);
    const quint64 size = offsetTable + count * quint64(offsetSize) + 32;
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    HugePages::advise(out.constData(), size_t(size));
    char *const begin = out.data();
    char *at = begin;
    char *offsetAt = begin + offsetTable;
    std::memcpy(at, "bplist00", 8);
    at += 8;
    for (const Entry &entry : m_objects) {
        offsetAt = BinaryPropertyListWriter::putBigEndianAt(offsetAt, quint64(at - begin), offsetSize);
        if (entry.marker == 0) {
            std::memcpy(at, m_leaves.constData() + entry.start(), entry.length);
            at += entry.length;
            continue;
        }
        at = putMarkerAt(at, entry.marker, entry.marker == kWrittenDict ? entry.length / 2 : entry.length);
        const Object *references = m_references.data() + entry.start();
        for (quint64 i = 0; i < entry.length; ++i)
            at = BinaryPropertyListWriter::putBigEndianAt(at, references[i], refSize);
    }
    Q_ASSERT(quint64(at - begin) == offsetTable);
    at = offsetAt;
    std::memset(at, 0, 6);
    at += 6;
    *at++ = char(offsetSize);
    *at++ = char(refSize);
    at = BinaryPropertyListWriter::putBigEndianAt(at, count, 8);
    at = BinaryPropertyListWriter::putBigEndianAt(at, top, 8);
    at = BinaryPropertyListWriter::putBigEndianAt(at, offsetTable, 8);
    Q_ASSERT(quint64(at - begin) == size);
    return out;
}

char *BinaryPropertyListWriter::putBigEndianAt(char *at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        at[i] = char((value >> (8 * (size - 1 - i))) & 0xFF);
    return at + size;
}
