#include "PropertyListReader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QXmlStreamReader>

#include <plist/plist.h>

namespace {

constexpr qsizetype kTrailerSize = 32;
constexpr int kUnknownHeight = -1;

// Walks the object table of a binary property list from its top object, following only the references
// of arrays, sets and dictionaries. Heights are remembered per object, so shared objects are measured
// once; a reference cycle simply runs into the depth limit.
class BinaryNesting final {
public:
    BinaryNesting(const QByteArray &data, int maxDepth)
        : m_bytes(reinterpret_cast<const uchar *>(data.constData())), m_size(quint64(data.size())),
          m_maxDepth(maxDepth)
    {
    }

    bool withinDepth()
    {
        if (!readTrailer())
            return false;
        m_heights.assign(m_objectCount, kUnknownHeight);
        return height(m_topObject, 0) >= 0;
    }

private:
    quint64 readNumber(quint64 offset, int size) const
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | m_bytes[offset + quint64(i)];
        return value;
    }

    bool readTrailer()
    {
        if (m_size < 8 + kTrailerSize)
            return false;
        const quint64 trailer = m_size - kTrailerSize;
        m_offsetSize = m_bytes[trailer + 6];
        m_refSize = m_bytes[trailer + 7];
        m_objectCount = readNumber(trailer + 8, 8);
        m_topObject = readNumber(trailer + 16, 8);
        m_offsetTable = readNumber(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return false;
        if (m_objectCount == 0 || m_topObject >= m_objectCount || m_offsetTable >= trailer)
            return false;
        return m_objectCount <= (trailer - m_offsetTable) / quint64(m_offsetSize);
    }

    // Where the references of a container start and how many there are; false for any other object.
    bool containerRefs(quint64 object, quint64 *first, quint64 *count) const
    {
        const quint64 offset = readNumber(m_offsetTable + object * quint64(m_offsetSize), m_offsetSize);
        if (offset >= m_offsetTable)
            return false;
        const uchar marker = m_bytes[offset];
        const int type = marker >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return false;
        quint64 position = offset + 1;
        quint64 length = marker & 0x0F;
        if (length == 0x0F) {
            if (position >= m_offsetTable || (m_bytes[position] & 0xF0) != 0x10)
                return false;
            const int size = 1 << (m_bytes[position] & 0x0F);
            if (size > 8 || position + 1 + quint64(size) > m_offsetTable)
                return false;
            length = readNumber(position + 1, size);
            position += 1 + quint64(size);
        }
        if (type == 0xD) {
            if (length > m_size)
                return false;
            length *= 2;
        }
        *first = position;
        *count = length;
        return true;
    }

    // Nesting below the object, or -1 when it reaches past the limit or is malformed.
    int height(quint64 object, int depth)
    {
        if (depth > m_maxDepth)
            return -1;
        if (m_heights[object] != kUnknownHeight)
            return m_heights[object];
        quint64 first = 0;
        quint64 count = 0;
        int result = 0;
        if (containerRefs(object, &first, &count)) {
            if (count > (m_size - first) / quint64(m_refSize))
                return -1;
            for (quint64 i = 0; i < count; ++i) {
                const quint64 child = readNumber(first + i * quint64(m_refSize), m_refSize);
                if (child >= m_objectCount)
                    return -1;
                const int below = height(child, depth + 1);
                if (below < 0)
                    return -1;
                result = std::max(result, below + 1);
            }
        }
        m_heights[object] = result;
        return result;
    }

    const uchar *m_bytes = nullptr;
    quint64 m_size = 0;
    int m_maxDepth = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_offsetTable = 0;
    std::vector<int> m_heights;
};

} // namespace

plist_t PropertyListReader::parse(const QByteArray &data, int maxDepth)
{
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return nullptr;
    plist_t root = nullptr;
    const auto length = uint32_t(data.size());
    if (isBinary(data)) {
        if (binaryWithinDepth(data, maxDepth))
            plist_from_bin(data.constData(), length, &root);
    } else if (xmlWithinDepth(data, maxDepth)) {
        plist_from_xml(data.constData(), length, &root);
    }
    return root;
}

bool PropertyListReader::isBinary(const QByteArray &data)
{
    return data.startsWith("bplist00");
}

bool PropertyListReader::binaryWithinDepth(const QByteArray &data, int maxDepth)
{
    return BinaryNesting(data, maxDepth).withinDepth();
}

// Counts elements, not containers: <plist> around everything and the leaf element inside the deepest
// container come on top of the containers themselves.
bool PropertyListReader::xmlWithinDepth(const QByteArray &data, int maxDepth)
{
    QXmlStreamReader xml(data);
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > maxDepth + 2)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return !xml.hasError();
}
