/*
 * Cuts an HTTP answer into JPEG frames and hands each to a handler. A multipart answer goes
 * through MultipartReader, which reports its parts back to this object; any other answer is
 * treated as one part, either a single image of known length or, without a length, JPEGs one after
 * another. Both ways meet in partBegan(), partData() and partEnded(), where take() gathers the
 * bytes and deliver() or missFrame() closes the frame. Call feed() as bytes arrive and finish() at
 * the end; after a failure or finish() further bytes are ignored.
 */
#include "MJPEGFrameReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr unsigned char kMarker = 0xff;
constexpr unsigned char kStartOfImage = 0xd8;

} // namespace

MJPEGFrameReader::MJPEGFrameReader(QByteArrayView contentType, qint64 contentLength, Handlers handlers,
                                   qint64 maxPartBytes)
    : m_handlers(std::move(handlers)),
      m_reader(MultipartReader::boundaryOf(contentType), qsizetype(std::min<qint64>(kMaxHeaderBytes, maxPartBytes)),
               maxPartBytes),
      m_maxPartBytes(maxPartBytes), m_singleLength(contentLength)
{
    m_multipart = contentType.trimmed().toByteArray().toLower().startsWith("multipart/");
    // Without a length nothing outside the JPEGs tells where one ends, so such an answer may hold
    // several.
    m_sequence = !m_multipart && contentLength < 0;
    if (m_multipart && m_reader.hasFailed())
        m_failure = Failure::NoBoundary;
}

qsizetype MJPEGFrameReader::bufferedBytes() const
{
    return m_frame.size() + m_reader.heldBytes();
}

void MJPEGFrameReader::feed(QByteArrayView bytes)
{
    if (hasFailed() || m_finished || bytes.isEmpty())
        return;
    if (m_multipart) {
        m_reader.feed(bytes, *this);
        // A failure set by this object while the reader was calling back, such as TooLarge, is
        // kept and not overwritten by the reader's.
        if (m_reader.hasFailed() && !hasFailed())
            fail(m_reader.failure() == MultipartReader::Failure::NoBoundary ? Failure::NoBoundary : Failure::Malformed);
        return;
    }
    if (m_singleStarted && !m_inPart)
        return; // the one part is over
    // The part begins with the first bytes that arrive, so an answer without a body reports no
    // part at all.
    if (!m_inPart) {
        m_singleStarted = true;
        partBegan({}, m_singleLength);
        if (hasFailed())
            return;
    }
    // Bytes beyond the announced length are dropped: with 1000 announced and 900 received, only
    // 100 of the next 300 are used.
    const qsizetype take = m_expected >= 0 ? qsizetype(std::min<qint64>(bytes.size(), m_expected - m_partBytes)) : bytes.size();
    if (take > 0)
        partData(bytes.first(take));
    // m_inPart is looked at again because partData() may have failed and closed the part.
    if (m_inPart && m_expected >= 0 && m_partBytes >= m_expected)
        partEnded();
}

void MJPEGFrameReader::finish()
{
    if (hasFailed() || m_finished) {
        m_finished = true;
        return;
    }
    m_finished = true;
    if (m_multipart)
        m_reader.finish();
    if (!m_inPart)
        return;
    // The part still open here was cut off. In a sequence that counts as a missed frame only when
    // another JPEG had begun, so an answer ending cleanly between two frames reports nothing.
    m_inPart = false;
    if (m_delivered)
        return;
    // Only an answer that is a stream of JPEGs ends its last one with itself; a JPEG whose end was
    // known would have gone already.
    if (m_sequence && m_started && m_scanner.isInvalid())
        deliver();
    else if (!m_sequence || m_started)
        missFrame();
}

void MJPEGFrameReader::fail(Failure failure)
{
    m_failure = failure;
    m_frame = QByteArray();
    // With the part closed, partData() and partEnded() ignore what still comes in.
    m_inPart = false;
}

// Called before bytes are appended, so m_frame stays within the limit; exactly m_maxPartBytes
// still passes. Bytes dropped ahead of a JPEG count as well.
bool MJPEGFrameReader::count(qsizetype bytes)
{
    m_partBytes += bytes;
    if (m_partBytes > m_maxPartBytes) {
        fail(Failure::TooLarge);
        return false;
    }
    return true;
}

void MJPEGFrameReader::startFrame()
{
    m_frame.clear();
    m_scanner.reset();
    m_started = false;
    m_pendingFF = false;
    m_delivered = false;
}

void MJPEGFrameReader::partBegan(const HttpHeaderList &, qint64 expectedLength)
{
    if (hasFailed())
        return;
    m_inPart = true;
    m_expected = expectedLength;
    m_partBytes = 0;
    startFrame();
    // An announced length over the limit fails at once, before the handler hears of the part.
    if (expectedLength > m_maxPartBytes) {
        fail(Failure::TooLarge);
        return;
    }
    if (m_handlers.partBegan)
        m_handlers.partBegan(expectedLength);
}

// Answers how many of the bytes were used. That is fewer than given when the JPEG ends among them
// outside a sequence, and all of them when there is no open part to put them in.
qsizetype MJPEGFrameReader::partData(QByteArrayView data)
{
    if (hasFailed() || !m_inPart)
        return data.size();
    // The JPEG ended with the bytes before: so did the part.
    if (m_delivered)
        return 0;
    const qsizetype taken = take(data);
    if (!hasFailed() && m_handlers.partData)
        m_handlers.partData(taken);
    return taken;
}

// Works in two stages: it first looks for FF D8, then collects bytes until the frame's end. The
// loop comes round again only in a sequence, where the bytes after one JPEG may begin the next.
qsizetype MJPEGFrameReader::take(QByteArrayView data)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (pos < size) {
        if (!m_started) {
            // Bytes before the JPEG's start are dropped, however they were cut.
            qsizetype start = -1;
            // The start marker was split between two calls. Its FF was dropped with the earlier
            // bytes, so it is put back into the frame and shown to the scanner before the D8 is
            // read.
            if (m_pendingFF && bytes[pos] == kStartOfImage) {
                m_frame.append(char(kMarker));
                m_scanner.scan(QByteArrayView("\xff", 1));
                start = pos;
            } else if (const void *found = memmem(bytes + pos, size_t(size - pos), "\xff\xd8", 2)) {
                start = static_cast<const unsigned char *>(found) - bytes;
            }
            // Remembers a closing FF only when no start was found; the next call may open with D8.
            m_pendingFF = start < 0 && bytes[size - 1] == kMarker;
            if (!count((start < 0 ? size : start) - pos))
                return size;
            if (start < 0)
                return size;
            pos = start;
            m_started = true;
            // Room for the whole frame at once, so its bytes are copied once: the announced length,
            // else a little more than the last frame took.
            const qint64 room = m_expected >= 0 ? m_expected : m_lastFrameSize + m_lastFrameSize / 4;
            // Without a length, a last frame of 40000 bytes reserves 50000; before the first frame
            // nothing is reserved.
            if (room > 0)
                m_frame.reserve(qsizetype(std::min(room, m_maxPartBytes)));
        }
        const QByteArrayView rest = data.sliced(pos);
        // The scanner is not needed when the length is known, and cannot help once it has given
        // up. The frame then takes all bytes, and its end is settled by partEnded() or finish().
        if (m_expected >= 0 || m_scanner.isInvalid()) {
            if (!count(rest.size()))
                return size;
            m_frame.append(rest);
            return size;
        }
        const qsizetype end = m_scanner.scan(rest);
        const qsizetype used = end < 0 ? rest.size() : end;
        if (!count(used))
            return size;
        m_frame.append(rest.first(used));
        pos += used;
        if (end < 0)
            continue;
        deliver();
        // Outside a sequence the bytes after the JPEG stay unused, and m_delivered makes
        // partData() answer 0 for later ones.
        if (!m_sequence)
            return pos;
        // In a sequence the size limit holds for each frame, not for the whole answer.
        m_partBytes = 0;
        startFrame();
    }
    return pos;
}

void MJPEGFrameReader::partEnded()
{
    if (hasFailed() || !m_inPart)
        return;
    m_inPart = false;
    if (m_delivered)
        return;
    // With a length the part is the frame; without one only a JPEG that is not walked ends here,
    // while one cut before its end marker is no frame.
    if (m_started && (m_expected >= 0 || m_scanner.isInvalid()))
        deliver();
    else
        missFrame();
}

void MJPEGFrameReader::deliver()
{
    // The mark is set and m_frame emptied before the handler runs, so bufferedBytes() no longer
    // counts the frame during the call.
    m_delivered = true;
    QByteArray frame = std::exchange(m_frame, QByteArray());
    m_lastFrameSize = frame.size();
    if (!frame.isEmpty() && m_handlers.frame)
        m_handlers.frame(std::move(frame));
}

// Reports a part that ended without a usable picture; fail() does not come through here.
void MJPEGFrameReader::missFrame()
{
    if (m_handlers.partWithoutFrame)
        m_handlers.partWithoutFrame();
}
