#pragma once

#include <QByteArrayView>

// Finds where a JPEG ends while its bytes arrive, by walking its segments: the lengths of the
// headers (an EXIF thumbnail inside them, with its own end marker, is skipped whole), then the
// compressed data up to the end-of-image marker. Each byte is looked at once over all calls.
class JPEGEndScanner final {
public:
    // The next bytes of the image; the offset in them just past the end marker when it is among
    // them, else -1. After the end, or once the bytes are found to be no JPEG, it answers -1.
    qsizetype scan(QByteArrayView bytes);

    bool isComplete() const { return m_phase == Phase::Complete; }
    // The bytes do not begin a JPEG, or break its segment structure.
    bool isInvalid() const { return m_phase == Phase::Invalid; }
    void reset();

private:
    enum class Phase {
        StartFF,
        StartD8,
        MarkerFF,     // a marker is due
        MarkerCode,   // after FF (fill bytes FF may repeat)
        LengthHigh,
        LengthLow,
        Segment,      // skipping a segment's body
        Entropy,      // compressed data after a start of scan
        EntropyFF,    // FF inside compressed data
        Complete,
        Invalid,
    };

    // A marker code read where a marker is due; false when the image ended.
    bool takeMarker(unsigned char code);

    Phase m_phase = Phase::StartFF;
    unsigned char m_code = 0;
    int m_length = 0;
    qint64 m_segmentLeft = 0;
};
