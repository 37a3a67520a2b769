/*
 * Walks a JPEG byte by byte as a state machine to find its end marker. Header segments are skipped
 * by their announced length, and compressed data is searched for FF bytes. All progress lives in
 * the members, so the input may be cut anywhere, even between an FF and its code. Complete and
 * Invalid are final until reset() is called.
 */
#include "JPEGEndScanner.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned char kStartOfImage = 0xd8;
constexpr unsigned char kEndOfImage = 0xd9;
constexpr unsigned char kStartOfScan = 0xda;

// Markers that stand alone, without a length: restarts and TEM.
bool isStandalone(unsigned char code)
{
    return (code >= 0xd0 && code <= 0xd7) || code == 0x01;
}

} // namespace

void JPEGEndScanner::reset()
{
    *this = JPEGEndScanner();
}

// Also used for markers met inside compressed data, so tables and further scans that follow a
// first scan are walked like the header segments. A zero code or a second start of image breaks
// the structure.
bool JPEGEndScanner::takeMarker(unsigned char code)
{
    if (code == kEndOfImage) {
        m_phase = Phase::Complete;
        return false;
    }
    if (code == 0xff) {
        m_phase = Phase::MarkerCode; // a fill byte
    } else if (isStandalone(code)) {
        m_phase = Phase::MarkerFF;
    } else if (code == 0x00 || code == kStartOfImage) {
        m_phase = Phase::Invalid;
    } else {
        // The code is kept until the segment has been skipped, as it decides what follows.
        m_code = code;
        m_phase = Phase::LengthHigh;
    }
    return true;
}

qsizetype JPEGEndScanner::scan(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    while (pos < size) {
        switch (m_phase) {
        case Phase::StartFF:
            m_phase = data[pos++] == 0xff ? Phase::StartD8 : Phase::Invalid;
            break;
        case Phase::StartD8:
            m_phase = data[pos++] == kStartOfImage ? Phase::MarkerFF : Phase::Invalid;
            break;
        case Phase::MarkerFF:
            m_phase = data[pos++] == 0xff ? Phase::MarkerCode : Phase::Invalid;
            break;
        case Phase::MarkerCode:
            if (!takeMarker(data[pos++]))
                return pos;
            break;
        case Phase::LengthHigh:
            m_length = data[pos++] << 8;
            m_phase = Phase::LengthLow;
            break;
        case Phase::LengthLow:
            m_length |= data[pos++];
            // The length counts its own two bytes: 00 10 means 16, which leaves 14 to skip, and
            // anything below 2 is impossible.
            if (m_length < 2) {
                m_phase = Phase::Invalid;
                break;
            }
            m_segmentLeft = m_length - 2;
            m_phase = Phase::Segment;
            break;
        case Phase::Segment: {
            // A segment may span calls: with 14 bytes left and 10 at hand, 4 remain for the next
            // call. After a length of 2 the skip is 0 and only the phase changes.
            const qsizetype skip = qsizetype(std::min<qint64>(m_segmentLeft, size - pos));
            pos += skip;
            m_segmentLeft -= skip;
            if (m_segmentLeft == 0)
                m_phase = m_code == kStartOfScan ? Phase::Entropy : Phase::MarkerFF;
            break;
        }
        case Phase::Entropy: {
            const void *ff = std::memchr(data + pos, 0xff, size_t(size - pos));
            if (!ff)
                return -1;
            // The position moves past the FF, whose code may come only with the next call.
            pos = static_cast<const unsigned char *>(ff) - data + 1;
            m_phase = Phase::EntropyFF;
            break;
        }
        case Phase::EntropyFF: {
            // Another FF leaves the phase as it is, so the next byte is again read as the code.
            const unsigned char code = data[pos++];
            // FF 00 is a stuffed FF, FF FF fill, a restart marker stays inside the scan.
            if (code == 0x00 || (code >= 0xd0 && code <= 0xd7))
                m_phase = Phase::Entropy;
            else if (code != 0xff && !takeMarker(code))
                return pos;
            break;
        }
        // Reached only by bytes that come after the end or after an error; they are not looked at.
        case Phase::Complete:
        case Phase::Invalid:
            return -1;
        }
    }
    return -1;
}
