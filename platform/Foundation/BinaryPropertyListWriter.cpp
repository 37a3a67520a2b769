#include "BinaryPropertyListWriter.h"

#include <cstring>
#include <limits>

#include <QHashFunctions>
#include <QtDebug>

namespace {

constexpr BinaryPropertyListWriter::Object kEmptySlot = std::numeric_limits<BinaryPropertyListWriter::Object>::max();
constexpr int kFirstSlots = 1024;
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
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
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

// Counts of 15 and more follow the marker as an integer of their own.
void putMarker(QByteArray &out, int marker, quint64 count)
{
    if (count < 15) {
        out.append(char((marker << 4) | int(count)));
        return;
    }
    out.append(char((marker << 4) | 0xF));
    putUnsigned(out, count);
}

quint64 bitsOf(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

BinaryPropertyListWriter::BinaryPropertyListWriter() : m_slots(kFirstSlots, kEmptySlot)
{
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::boolean(bool value)
{
    const qsizetype start = m_leaves.size();
    m_leaves.append(char(value ? kWrittenTrue : kWrittenFalse));
    return leaf(start);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::integer(qint64 value)
{
    if (value >= 0)
        return unsignedInteger(quint64(value));
    const qsizetype start = m_leaves.size();
    m_leaves.append(char((kWrittenInt << 4) | 3));
    putBigEndian(m_leaves, quint64(value), 8);
    return leaf(start);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::unsignedInteger(quint64 value)
{
    const qsizetype start = m_leaves.size();
    if (value <= quint64(std::numeric_limits<qint64>::max())) {
        putUnsigned(m_leaves, value);
    } else {
        // Eight bytes would read back as negative: sixteen, the upper eight zero.
        m_leaves.append(char((kWrittenInt << 4) | 4));
        putBigEndian(m_leaves, 0, 8);
        putBigEndian(m_leaves, value, 8);
    }
    return leaf(start);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::real(double value)
{
    const qsizetype start = m_leaves.size();
    m_leaves.append(char((kWrittenReal << 4) | 3));
    putBigEndian(m_leaves, bitsOf(value), 8);
    return leaf(start);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::date(double seconds)
{
    const qsizetype start = m_leaves.size();
    m_leaves.append(char((kWrittenDate << 4) | 3));
    putBigEndian(m_leaves, bitsOf(seconds), 8);
    return leaf(start);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::data(const QByteArray &bytes)
{
    if (bytes.size() > kMaxLeafBytes - 16) {
        qWarning() << "BinaryPropertyListWriter: writing" << bytes.size() << "bytes of data as empty data";
        return data(QByteArray());
    }
    const qsizetype start = m_leaves.size();
    putMarker(m_leaves, kWrittenData, quint64(bytes.size()));
    m_leaves.append(bytes);
    return leaf(start);
}

// ASCII text is written a byte a character, any other in UTF-16, as the platform writes them.
BinaryPropertyListWriter::Object BinaryPropertyListWriter::string(const QString &text)
{
    if (text.size() > kMaxLeafBytes / 2 - 16) {
        qWarning() << "BinaryPropertyListWriter: writing a text of" << text.size() << "characters as empty";
        return string(QString());
    }
    const qsizetype start = m_leaves.size();
    const ushort *units = text.utf16();
    const qsizetype length = text.size();
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = units[i] < 0x80;
    putMarker(m_leaves, ascii ? kWrittenAscii : kWrittenUtf16, quint64(length));
    if (ascii) {
        for (qsizetype i = 0; i < length; ++i)
            m_leaves.append(char(units[i]));
    } else {
        for (qsizetype i = 0; i < length; ++i)
            putBigEndian(m_leaves, units[i], 2);
    }
    return leaf(start);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::string(const char *latin1)
{
    return string(QString::fromLatin1(latin1));
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::uid(quint64 value)
{
    const qsizetype start = m_leaves.size();
    const int size = widthFor(value);
    m_leaves.append(char((kWrittenUid << 4) | (size - 1)));
    putBigEndian(m_leaves, value, size);
    return leaf(start);
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::array(const std::vector<Object> &items)
{
    const Object object = container(kWrittenArray, items.size());
    m_references.insert(m_references.end(), items.cbegin(), items.cend());
    return object;
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::dictionary(const std::vector<Object> &keys,
                                                                      const std::vector<Object> &values)
{
    const size_t count = qMin(keys.size(), values.size());
    if (keys.size() != values.size())
        qWarning() << "BinaryPropertyListWriter: a dictionary of" << keys.size() << "keys and" << values.size() << "values";
    const Object object = container(kWrittenDict, 2 * count);
    m_references.insert(m_references.end(), keys.cbegin(), keys.cbegin() + qsizetype(count));
    m_references.insert(m_references.end(), values.cbegin(), values.cbegin() + qsizetype(count));
    return object;
}

BinaryPropertyListWriter::Object BinaryPropertyListWriter::container(int marker, quint64 count)
{
    const auto object = Object(m_objects.size());
    m_objects.push_back(Entry{quint64(m_references.size()), quint32(count), quint8(marker)});
    return object;
}

// The leaf's bytes were just appended from start on; a leaf of the same bytes takes their place.
BinaryPropertyListWriter::Object BinaryPropertyListWriter::leaf(qsizetype start)
{
    const QByteArrayView bytes(m_leaves.constData() + start, m_leaves.size() - start);
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = qHash(bytes) & mask;; slot = (slot + 1) & mask) {
        const Object found = m_slots[slot];
        if (found == kEmptySlot) {
            const auto object = Object(m_objects.size());
            m_objects.push_back(Entry{quint64(start), quint32(bytes.size()), 0});
            m_slots[slot] = object;
            if (++m_leafCount * 2 > m_slots.size())
                rehash();
            return object;
        }
        const Entry &entry = m_objects[found];
        if (entry.marker == 0 && entry.length == quint64(bytes.size()) &&
            std::memcmp(m_leaves.constData() + entry.start, bytes.data(), size_t(bytes.size())) == 0) {
            m_leaves.truncate(start);
            return found;
        }
    }
}

void BinaryPropertyListWriter::rehash()
{
    std::vector<Object> slots(m_slots.size() * 2, kEmptySlot);
    const size_t mask = slots.size() - 1;
    for (const Object object : m_slots) {
        if (object == kEmptySlot)
            continue;
        const Entry &entry = m_objects[object];
        size_t slot = qHash(QByteArrayView(m_leaves.constData() + entry.start, qsizetype(entry.length))) & mask;
        while (slots[slot] != kEmptySlot)
            slot = (slot + 1) & mask;
        slots[slot] = object;
    }
    m_slots.swap(slots);
}

QByteArray BinaryPropertyListWriter::encoded(Object top) const
{
    const quint64 count = m_objects.size();
    const int refSize = widthFor(count);
    QByteArray out("bplist00");
    out.reserve(qsizetype(8 + quint64(m_leaves.size()) + 3 * count + m_references.size() * quint64(refSize) +
                          8 * count + 32));
    std::vector<quint64> offsets;
    offsets.reserve(count);
    for (const Entry &entry : m_objects) {
        offsets.push_back(quint64(out.size()));
        if (entry.marker == 0) {
            out.append(m_leaves.constData() + entry.start, qsizetype(entry.length));
            continue;
        }
        putMarker(out, entry.marker, entry.marker == kWrittenDict ? entry.length / 2 : entry.length);
        for (quint64 i = 0; i < entry.length; ++i)
            putBigEndian(out, m_references[entry.start + i], refSize);
    }
    const auto offsetTable = quint64(out.size());
    const int offsetSize = widthFor(offsetTable);
    for (const quint64 offset : offsets)
        putBigEndian(out, offset, offsetSize);
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    putBigEndian(out, count, 8);
    putBigEndian(out, top, 8);
    putBigEndian(out, offsetTable, 8);
    return out;
}
