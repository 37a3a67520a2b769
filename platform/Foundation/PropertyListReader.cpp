#include "PropertyListReader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QXmlStreamReader>
#include <QtDebug>

#include "Foundation/PlistLibrary.h"

namespace {

constexpr qsizetype kTrailerSize = 32;
constexpr int kUnknownHeight = -1;
// What libplist spends on a node besides its payload, roughly: the node, its tree link and list cell.
constexpr quint64 kNodeBytes = 96;
// Nodes beyond one for every two bytes of the list that a little sharing in a small list may take.
constexpr quint64 kSpareNodes = 65536;

// Walks the object table of a binary property list from its top object, following only the references
// of arrays, sets and dictionaries. libplist gives every reference its own copy of the object it names,
// so a few shared arrays inside each other expand a small file into gigabytes and millions of nodes;
// the memory and the node count of that expansion are summed per object here, each object measured
// once, before libplist sees the bytes.
// Heights are remembered the same way; a reference cycle simply runs into the depth limit.
class BinaryShape final {
public:
    BinaryShape(const QByteArray &data, int maxDepth, quint64 maxExpandedBytes)
        : m_bytes(reinterpret_cast<const uchar *>(data.constData())), m_size(quint64(data.size())),
          m_maxDepth(maxDepth), m_maxExpandedBytes(maxExpandedBytes), m_maxExpandedNodes(m_size / 2 + kSpareNodes)
    {
    }

    PropertyListReader::Shape check()
    {
        if (!readTrailer())
            return PropertyListReader::Shape::Malformed;
        m_measures.assign(m_objectCount, Measure{});
        const Measure top = measure(m_topObject, 0);
        if (top.height < 0)
            return m_tooLarge ? PropertyListReader::Shape::TooLarge : PropertyListReader::Shape::Malformed;
        return PropertyListReader::Shape::Acceptable;
    }

private:
    struct Measure {
        int height = kUnknownHeight;
        quint64 expandedBytes = 0;
        quint64 expandedNodes = 0;
    };

    struct Header {
        int type = 0;
        quint64 position = 0; // of the payload or the references
        quint64 length = 0;   // items, references or code units as the marker counts them
    };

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

    bool readHeader(quint64 object, Header *header) const
    {
        const quint64 offset = readNumber(m_offsetTable + object * quint64(m_offsetSize), m_offsetSize);
        if (offset >= m_offsetTable)
            return false;
        const uchar marker = m_bytes[offset];
        header->type = marker >> 4;
        header->position = offset + 1;
        header->length = marker & 0x0F;
        // Only containers, data and strings carry a count; the other markers use the low bits otherwise.
        const bool counted = header->type == 0x4 || header->type == 0x5 || header->type == 0x6
            || header->type == 0x7 || header->type >= 0xA;
        if (counted && header->length == 0x0F) {
            const quint64 position = header->position;
            if (position >= m_offsetTable || (m_bytes[position] & 0xF0) != 0x10)
                return false;
            const int size = 1 << (m_bytes[position] & 0x0F);
            if (size > 8 || position + 1 + quint64(size) > m_offsetTable)
                return false;
            header->length = readNumber(position + 1, size);
            header->position = position + 1 + quint64(size);
        }
        return true;
    }

    static bool isContainer(int type) { return type == 0xA || type == 0xB || type == 0xC || type == 0xD; }

    // The payload libplist copies for the object: bytes of data, UTF-8 of a string (up to three bytes
    // for each UTF-16 unit). A count beyond the file is malformed, not large; libplist refuses it.
    quint64 payloadBytes(const Header &header) const
    {
        const quint64 length = std::min(header.length, m_size);
        switch (header.type) {
        case 0x4:
        case 0x5:
        case 0x7:
            return length;
        case 0x6:
            return length * 3;
        default:
            return 0;
        }
    }

    // Nesting below the object (height -1 when it reaches past the limits or is malformed) and the bytes
    // its expansion takes, capped just past the bound.
    Measure measure(quint64 object, int depth)
    {
        if (depth > m_maxDepth)
            return {};
        if (m_measures[object].height != kUnknownHeight)
            return m_measures[object];
        Header header;
        if (!readHeader(object, &header))
            return {};
        Measure result{0, kNodeBytes + payloadBytes(header), 1};
        if (isContainer(header.type)) {
            quint64 count = header.length;
            if (header.type == 0xD) {
                if (count > m_size)
                    return {};
                count *= 2;
            }
            if (count > (m_size - header.position) / quint64(m_refSize))
                return {};
            for (quint64 i = 0; i < count; ++i) {
                const quint64 child = readNumber(header.position + i * quint64(m_refSize), m_refSize);
                if (child >= m_objectCount)
                    return {};
                const Measure below = measure(child, depth + 1);
                if (below.height < 0)
                    return {};
                result.height = std::max(result.height, below.height + 1);
                result.expandedBytes += below.expandedBytes;
                result.expandedNodes += below.expandedNodes;
                if (result.expandedBytes > m_maxExpandedBytes || result.expandedNodes > m_maxExpandedNodes) {
                    m_tooLarge = true;
                    return {};
                }
            }
        }
        if (result.expandedBytes > m_maxExpandedBytes || result.expandedNodes > m_maxExpandedNodes) {
            m_tooLarge = true;
            return {};
        }
        m_measures[object] = result;
        return result;
    }

    const uchar *m_bytes = nullptr;
    quint64 m_size = 0;
    int m_maxDepth = 0;
    quint64 m_maxExpandedBytes = 0;
    // A list whose arrays and dictionaries are each referenced once, as every archiver writes them,
    // expands to one node per reference. A reference takes two bytes once a list has more than 255
    // objects (and an archive with fewer stays within the spare nodes), so more nodes than half the
    // bytes means shared containers, or references packed tighter than any archive of the model's
    // size packs them: work out of all proportion to the file.
    quint64 m_maxExpandedNodes = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_offsetTable = 0;
    std::vector<Measure> m_measures;
    bool m_tooLarge = false;
};

} // namespace

plist_t PropertyListReader::parse(const QByteArray &data, int maxDepth)
{
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return nullptr;
    QString problem;
    if (!PlistLibrary::load(&problem)) {
        qWarning() << "PropertyListReader:" << problem;
        return nullptr;
    }
    plist_t root = nullptr;
    const auto length = uint32_t(data.size());
    if (isBinary(data)) {
        const Shape shape = binaryShape(data, maxDepth, kMaxExpandedBytes);
        if (shape == Shape::TooLarge)
            qWarning() << "PropertyListReader: refusing a binary property list of" << data.size()
                       << "bytes that would expand past" << kMaxExpandedBytes
                       << "bytes in memory or into more nodes than half its bytes";
        if (shape == Shape::Acceptable)
            PlistLibrary::functions().plist_from_bin(data.constData(), length, &root);
    } else if (xmlWithinDepth(data, maxDepth)) {
        PlistLibrary::functions().plist_from_xml(data.constData(), length, &root);
    }
    return root;
}

bool PropertyListReader::isBinary(const QByteArray &data)
{
    return data.startsWith("bplist00");
}

PropertyListReader::Shape PropertyListReader::binaryShape(const QByteArray &data, int maxDepth,
                                                          quint64 maxExpandedBytes)
{
    return BinaryShape(data, maxDepth, maxExpandedBytes).check();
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
