/*
 * Decodes the fixed trailer once, in the constructor, and keeps the widths and the place of the
 * offset table; all else is decoded on demand. An accessor hands its object number to readHeader,
 * which looks up the offset, splits the marker byte and checks that the payload ends before the
 * offset table; only then is the payload read. References come back unchecked, since the next
 * accessor given one checks it. Nothing changes after construction, so calls can come in any
 * order.
 */
#include "BinaryPropertyList.h"

#include <cstring>
#include <limits>

namespace {

constexpr quint64 kHeaderSize = 8;
constexpr quint64 kTrailerSize = 32;

enum Marker {
    Simple = 0x0,
    Int = 0x1,
    Real = 0x2,
    Date = 0x3,
    Data = 0x4,
    Ascii = 0x5,
    Utf16 = 0x6,
    Uid = 0x8,
    Array = 0xA,
    Set = 0xC,
    Dict = 0xD,
};

bool isCounted(int marker)
{
    return marker == Data || marker == Ascii || marker == Utf16 || marker == Array || marker == Set
        || marker == Dict;
}

} // namespace

BinaryPropertyList::BinaryPropertyList(const QByteArray &data)
    : m_data(data), m_size(quint64(m_data.size()))
{
    // Tested first because number checks no bounds: the trailer lies inside the data only when
    // there is room for it after the header.
    if (!isBinary(m_data) || m_size < kHeaderSize + kTrailerSize)
        return;
    const quint64 trailer = m_size - kTrailerSize;
    m_offsetSize = bytes()[trailer + 6];
    m_refSize = bytes()[trailer + 7];
    m_objectCount = number(trailer + 8, 8);
    m_topObject = number(trailer + 16, 8);
    m_offsetTable = number(trailer + 24, 8);
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
        return;
    if (m_objectCount == 0 || m_topObject >= m_objectCount || m_offsetTable < kHeaderSize || m_offsetTable >= trailer)
        return;
    // Dividing the room keeps a huge count from wrapping a multiplication: 100 bytes of table with
    // 2-byte offsets admit at most 50 objects. Unless this holds, m_valid stays false and
    // readHeader refuses every object.
    m_valid = m_objectCount <= (trailer - m_offsetTable) / quint64(m_offsetSize);
}

bool BinaryPropertyList::isBinary(const QByteArray &data)
{
    return data.startsWith("bplist00");
}

// Big-endian, with no bounds check: callers must have shown that the bytes exist. More than eight
// would push the first ones out of the result.
quint64 BinaryPropertyList::number(quint64 offset, int size) const
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes()[offset + quint64(i)];
    return value;
}

bool BinaryPropertyList::readHeader(Object object, Header *header) const
{
    if (!m_valid || object >= m_objectCount)
        return false;
    // Inside the table, because the constructor fitted m_objectCount entries between m_offsetTable
    // and the trailer.
    const quint64 offset = number(m_offsetTable + object * quint64(m_offsetSize), m_offsetSize);
    if (offset < kHeaderSize || offset >= m_offsetTable)
        return false;
    const uchar marker = bytes()[offset];
    header->marker = marker >> 4;
    header->position = offset + 1;
    header->length = marker & 0x0F;
    // Bytes 0x5F 0x10 0x14 show the long form: marker 5 with low half 0xF, then an Int of 1 << 0 =
    // 1 byte holding 20, so length is 20 and position moves to offset + 3.
    if (isCounted(header->marker) && header->length == 0x0F) {
        const quint64 position = header->position;
        if (position >= m_offsetTable || (bytes()[position] >> 4) != Int)
            return false;
        const int size = 1 << (bytes()[position] & 0x0F);
        if (size > 8 || position + 1 + quint64(size) > m_offsetTable)
            return false;
        header->length = number(position + 1, size);
        header->position = position + 1 + quint64(size);
    }
    // Whatever the object holds lies before the offset table.
    quint64 unit = 0;
    switch (header->marker) {
    case Int:
    case Real:
    case Date:
        // The low half is a power of two: 3 means 8 bytes and 4 means 16. Larger ones are refused
        // before the shift below, and position never exceeds m_offsetTable, so the subtraction
        // cannot wrap.
        if (header->length > 4)
            return false;
        return quint64(1) << header->length <= m_offsetTable - header->position;
    case Uid:
        return header->length + 1 <= m_offsetTable - header->position;
    case Data:
    case Ascii:
        unit = 1;
        break;
    case Utf16:
        unit = 2;
        break;
    case Array:
    case Set:
        unit = quint64(m_refSize);
        break;
    case Dict:
        unit = 2 * quint64(m_refSize);
        break;
    default:
        return true;
    }
    // A division again, as length can be any 64-bit number: with 2-byte references a dictionary
    // entry takes 4 bytes, so 10 bytes left admit 2 entries.
    return header->length <= (m_offsetTable - header->position) / unit;
}

BinaryPropertyList::Type BinaryPropertyList::type(Object object) const
{
    Header header;
    if (!readHeader(object, &header))
        return Type::Invalid;
    switch (header.marker) {
    case Simple:
        if (header.length == 0)
            return Type::Null;
        return header.length == 0x8 || header.length == 0x9 ? Type::Boolean : Type::Invalid;
    case Int:
        return header.length < 4 || wideIntegerFits(header.position) ? Type::Integer : Type::Invalid;
    case Real:
        return header.length == 2 || header.length == 3 ? Type::Real : Type::Invalid;
    case Date:
        return header.length == 3 ? Type::Date : Type::Invalid;
    case Data:
        return Type::Data;
    case Ascii:
    case Utf16:
        return Type::String;
    case Uid:
        return header.length < 8 ? Type::Uid : Type::Invalid;
    case Array:
    case Set:
        return Type::Array;
    case Dict:
        return Type::Dictionary;
    default:
        return Type::Invalid;
    }
}

bool BinaryPropertyList::readContainer(Object object, int marker, Header *header) const
{
    if (!readHeader(object, header))
        return false;
    if (marker == Array)
        return header->marker == Array || header->marker == Set;
    return header->marker == marker;
}

QList<BinaryPropertyList::Object> BinaryPropertyList::references(quint64 position, quint64 count) const
{
    // The count passed readHeader, so reserve is bounded by the size of the file. The numbers read
    // may still lie beyond the object table.
    QList<Object> objects;
    objects.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i)
        objects.append(number(position + i * quint64(m_refSize), m_refSize));
    return objects;
}

QList<BinaryPropertyList::Object> BinaryPropertyList::items(Object container) const
{
    Header header;
    if (readContainer(container, Array, &header))
        return references(header.position, header.length);
    // All keys come before all values: with 3 entries and 1-byte references the values start at
    // position + 3.
    if (readContainer(container, Dict, &header))
        return references(header.position + header.length * quint64(m_refSize), header.length);
    return {};
}

QList<BinaryPropertyList::Object> BinaryPropertyList::keys(Object dictionary) const
{
    Header header;
    return readContainer(dictionary, Dict, &header) ? references(header.position, header.length) : QList<Object>();
}

qsizetype BinaryPropertyList::count(Object container) const
{
    Header header;
    if (readContainer(container, Array, &header) || readContainer(container, Dict, &header))
        return qsizetype(header.length);
    return 0;
}

// Scans the keys in order without building a list, so the first of duplicate keys wins. The
// kNoObject given for a missing key lies above every object number and so reads as Invalid.
BinaryPropertyList::Object BinaryPropertyList::value(Object dictionary, QByteArrayView utf8Key) const
{
    Header header;
    if (!readContainer(dictionary, Dict, &header))
        return kNoObject;
    const quint64 values = header.position + header.length * quint64(m_refSize);
    for (quint64 i = 0; i < header.length; ++i) {
        if (stringEquals(number(header.position + i * quint64(m_refSize), m_refSize), utf8Key))
            return number(values + i * quint64(m_refSize), m_refSize);
    }
    return kNoObject;
}

bool BinaryPropertyList::stringEquals(Object object, QByteArrayView utf8) const
{
    Header header;
    if (!readHeader(object, &header))
        return false;
    if (header.marker == Ascii)
        return header.length == quint64(utf8.size())
            && std::memcmp(bytes() + header.position, utf8.data(), size_t(header.length)) == 0;
    // Compared as UTF-8: decoding the key would drop a leading U+FEFF as a byte order mark.
    return header.marker == Utf16 && string(object).toUtf8() == utf8;
}

bool BinaryPropertyList::boolean(Object object) const
{
    Header header;
    return readHeader(object, &header) && header.marker == Simple && header.length == 0x9;
}

qint64 BinaryPropertyList::integer(Object object, bool *isUnsigned) const
{
    if (isUnsigned)
        *isUnsigned = false;
    Header header;
    if (!readHeader(object, &header) || header.marker != Int)
        return 0;
    const int size = 1 << header.length;
    // Narrow forms are zero-extended, so one byte 0xFF gives 255; of these widths only eight bytes
    // can come out negative.
    if (size < 16)
        return qint64(number(header.position, size));
    if (!wideIntegerFits(header.position))
        return 0;
    const quint64 low = number(header.position + 8, 8);
    // UINT64_MAX has a zero upper half and comes back as -1 with the flag set; 5 in sixteen bytes
    // leaves it clear.
    if (isUnsigned)
        *isUnsigned = number(header.position, 8) == 0 && low > quint64(std::numeric_limits<qint64>::max());
    return qint64(low);
}

// Sixteen bytes hold a signed 128-bit number; what lies in [INT64_MIN, UINT64_MAX] is read, the rest
// refused rather than cut to its low 64 bits.
bool BinaryPropertyList::wideIntegerFits(quint64 position) const
{
    const quint64 high = number(position, 8);
    const bool negative = (bytes()[position + 8] & 0x80) != 0;
    // An upper half of all ones is a mere sign extension only if the lower half's top bit is set;
    // otherwise the number lies below INT64_MIN.
    return high == 0 || (high == ~quint64(0) && negative);
}

double BinaryPropertyList::real(Object object) const
{
    Header header;
    if (!readHeader(object, &header) || (header.marker != Real && header.marker != Date))
        return 0.0;
    if (header.length == 2) {
        const auto bits = quint32(number(header.position, 4));
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
    }
    if (header.length != 3)
        return 0.0;
    const quint64 bits = number(header.position, 8);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArray BinaryPropertyList::data(Object object) const
{
    Header header;
    if (!readHeader(object, &header) || header.marker != Data)
        return {};
    return QByteArray(reinterpret_cast<const char *>(bytes() + header.position), qsizetype(header.length));
}

QString BinaryPropertyList::string(Object object) const
{
    Header header;
    if (!readHeader(object, &header))
        return {};
    const auto *start = bytes() + header.position;
    if (header.marker == Ascii)
        return QString::fromUtf8(reinterpret_cast<const char *>(start), qsizetype(header.length));
    if (header.marker != Utf16)
        return {};
    QString text(qsizetype(header.length), Qt::Uninitialized);
    // Each unit is put together high byte first; readHeader has counted two bytes per unit, and
    // surrogates pass through, paired or not.
    for (quint64 i = 0; i < header.length; ++i)
        text[qsizetype(i)] = QChar(char16_t((start[2 * i] << 8) | start[2 * i + 1]));
    return text;
}

quint64 BinaryPropertyList::uid(Object object) const
{
    Header header;
    // readHeader admits UIDs of up to sixteen bytes; those above eight do not fit the result and
    // read as 0, as type calls them Invalid.
    if (!readHeader(object, &header) || header.marker != Uid || header.length >= 8)
        return 0;
    return number(header.position, int(header.length) + 1);
}
