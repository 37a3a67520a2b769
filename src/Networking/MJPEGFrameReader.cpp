#include "MJPEGFrameReader.h"

#include <algorithm>
#include <utility>

MJPEGFrameReader::MJPEGFrameReader(QByteArrayView contentType, qint64 contentLength, Handlers handlers,
                                   qint64 maxPartBytes)
    : m_handlers(std::move(handlers)), m_reader(MultipartReader::boundaryOf(contentType)), m_maxPartBytes(maxPartBytes),
      m_singleLength(contentLength)
{
    m_multipart = contentType.trimmed().toByteArray().toLower().startsWith("multipart/");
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
        if (m_reader.hasFailed() && !hasFailed())
            fail(Failure::Malformed);
        return;
    }
    if (m_singleStarted && !m_inPart)
        return; // the one part is over
    if (!m_inPart) {
        m_singleStarted = true;
        partBegan({}, m_singleLength);
    }
    const qsizetype take = m_expected >= 0 ? qsizetype(std::min<qint64>(bytes.size(), m_expected - m_partBytes)) : bytes.size();
    if (take > 0)
        partData(bytes.first(take));
    if (m_inPart && m_expected >= 0 && m_partBytes >= m_expected)
        partEnded();
}

void MJPEGFrameReader::finish()
{
    if (m_multipart && !hasFailed())
        m_reader.finish(*this);
    if (m_inPart && !hasFailed())
        partEnded();
    m_finished = true;
}

void MJPEGFrameReader::fail(Failure failure)
{
    m_failure = failure;
    m_frame = QByteArray();
    m_inPart = false;
}

void MJPEGFrameReader::partBegan(const HttpHeaderList &, qint64 expectedLength)
{
    if (hasFailed())
        return;
    m_inPart = true;
    m_delivered = false;
    m_expected = expectedLength;
    m_partBytes = 0;
    m_frame.clear();
    m_scanner.reset();
    if (expectedLength > m_maxPartBytes) {
        fail(Failure::TooLarge);
        return;
    }
    // Room for the whole frame at once, so its bytes are copied once: the announced length, else
    // a little more than the last frame took.
    const qint64 room = expectedLength >= 0 ? expectedLength : m_lastFrameSize + m_lastFrameSize / 4;
    if (room > 0)
        m_frame.reserve(qsizetype(std::min(room, m_maxPartBytes)));
    if (m_handlers.partBegan)
        m_handlers.partBegan(expectedLength);
}

void MJPEGFrameReader::partData(QByteArrayView data)
{
    if (hasFailed() || !m_inPart)
        return;
    m_partBytes += data.size();
    if (m_partBytes > m_maxPartBytes) {
        fail(Failure::TooLarge);
        return;
    }
    if (m_handlers.partData)
        m_handlers.partData(data.size());
    if (m_delivered || hasFailed())
        return;
    if (m_expected >= 0 || m_scanner.isInvalid()) {
        m_frame.append(data);
        return;
    }
    const qsizetype end = m_scanner.scan(data);
    m_frame.append(end >= 0 ? data.first(end) : data);
    if (end >= 0)
        deliver();
}

void MJPEGFrameReader::partEnded()
{
    if (hasFailed() || !m_inPart)
        return;
    m_inPart = false;
    if (!m_delivered)
        deliver();
}

void MJPEGFrameReader::deliver()
{
    m_delivered = true;
    QByteArray frame = std::exchange(m_frame, QByteArray());
    m_lastFrameSize = frame.size();
    if (!frame.isEmpty() && m_handlers.frame)
        m_handlers.frame(std::move(frame));
}
