#include "MultipartReader.h"

#include <algorithm>

namespace {

constexpr QByteArrayView kCrlf = "\r\n";

} // namespace

QByteArray MultipartReader::boundaryOf(QByteArrayView contentType)
{
    const QList<QByteArray> fields = contentType.toByteArray().split(';');
    if (!fields.first().trimmed().toLower().startsWith("multipart/"))
        return {};
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray field = fields.at(i).trimmed();
        const qsizetype equals = field.indexOf('=');
        if (equals < 0 || field.left(equals).trimmed().toLower() != "boundary")
            continue;
        QByteArray value = field.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

MultipartReader::MultipartReader(QByteArray boundary, qsizetype maxHeaderBytes)
    : m_delimiter("--" + boundary), m_maxHeaderBytes(maxHeaderBytes)
{
    if (boundary.isEmpty())
        m_state = State::Failed;
}

QList<MultipartReader::Event> MultipartReader::feed(QByteArrayView bytes)
{
    QList<Event> events;
    if (m_state == State::End || m_state == State::Failed)
        return events;
    m_buffer.append(bytes);
    while (step(events)) {
    }
    return events;
}

bool MultipartReader::step(QList<Event> &events)
{
    switch (m_state) {
    case State::SeekBoundary: return seekBoundary();
    case State::AfterBoundary: return afterBoundary();
    case State::Headers: return readHeaders(events);
    case State::Body: return readBody(events);
    case State::End:
    case State::Failed: m_buffer.clear(); return false;
    }
    return false;
}

bool MultipartReader::seekBoundary()
{
    const qsizetype found = m_buffer.indexOf(m_delimiter);
    if (found < 0) {
        // Keep only what could be the start of a boundary.
        m_buffer.remove(0, std::max<qsizetype>(0, m_buffer.size() - (m_delimiter.size() - 1)));
        return false;
    }
    m_buffer.remove(0, found + m_delimiter.size());
    m_state = State::AfterBoundary;
    return true;
}

bool MultipartReader::afterBoundary()
{
    if (m_buffer.size() < 2)
        return false;
    if (m_buffer.startsWith("--")) {
        m_state = State::End;
        return true;
    }
    // The rest of the boundary line: optional padding, then the line end.
    const qsizetype lineEnd = m_buffer.indexOf('\n');
    if (lineEnd < 0) {
        if (m_buffer.size() > m_maxHeaderBytes)
            m_state = State::Failed;
        return m_state == State::Failed;
    }
    m_buffer.remove(0, lineEnd + 1);
    m_state = State::Headers;
    return true;
}

bool MultipartReader::readHeaders(QList<Event> &events)
{
    qsizetype end = -1;
    qsizetype bodyStart = -1;
    if (m_buffer.startsWith(kCrlf)) {
        end = 0;
        bodyStart = kCrlf.size();
    } else if (const qsizetype blank = m_buffer.indexOf("\r\n\r\n"); blank >= 0) {
        end = blank;
        bodyStart = blank + 4;
    }
    if (end < 0 || end > m_maxHeaderBytes) {
        if (end > m_maxHeaderBytes || m_buffer.size() > m_maxHeaderBytes + 4)
            m_state = State::Failed;
        return m_state == State::Failed;
    }
    Event began;
    began.kind = Event::Kind::PartBegan;
    for (const QByteArray &line : m_buffer.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        began.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            began.expectedLength = ok && length >= 0 ? length : -1;
        }
    }
    m_buffer.remove(0, bodyStart);
    m_remaining = began.expectedLength;
    events.append(std::move(began));
    m_state = State::Body;
    return true;
}

bool MultipartReader::readBody(QList<Event> &events)
{
    if (m_remaining >= 0) {
        const qsizetype size = static_cast<qsizetype>(std::min<qint64>(m_remaining, m_buffer.size()));
        emitData(events, size);
        m_remaining -= size;
        if (m_remaining > 0)
            return false;
        m_state = State::SeekBoundary;
        return true;
    }
    // Without a length the part ends at the line end before the next boundary.
    const QByteArray delimiter = kCrlf.toByteArray() + m_delimiter;
    const qsizetype found = m_buffer.indexOf(delimiter);
    if (found < 0) {
        emitData(events, std::max<qsizetype>(0, m_buffer.size() - (delimiter.size() - 1)));
        return false;
    }
    emitData(events, found);
    m_buffer.remove(0, kCrlf.size());
    m_state = State::SeekBoundary;
    return true;
}

void MultipartReader::emitData(QList<Event> &events, qsizetype size)
{
    if (size <= 0)
        return;
    Event data;
    data.data = m_buffer.left(size);
    m_buffer.remove(0, size);
    events.append(std::move(data));
}
