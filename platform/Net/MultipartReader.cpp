#include "MultipartReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr QByteArrayView kCrlf = "\r\n";
// Input taken into the held bytes at a time while they are not yet read through.
constexpr qsizetype kStep = 512;

qsizetype search(QByteArrayView bytes, qsizetype from, QByteArrayView pattern)
{
    if (from >= bytes.size())
        return -1;
    // glibc's memmem is far quicker than a plain search over a camera's megabytes.
    const void *found = memmem(bytes.data() + from, size_t(bytes.size() - from), pattern.data(), size_t(pattern.size()));
    return found ? static_cast<const char *>(found) - bytes.data() : -1;
}

class Collector final : public MultipartReader::Sink {
public:
    QList<MultipartReader::Event> events;

    void partBegan(const HttpHeaderList &headers, qint64 expectedLength) override
    {
        MultipartReader::Event event;
        event.kind = MultipartReader::Event::Kind::PartBegan;
        event.headers = headers;
        event.expectedLength = expectedLength;
        events.append(std::move(event));
    }
    void partData(QByteArrayView data) override
    {
        MultipartReader::Event event;
        event.data = data.toByteArray();
        events.append(std::move(event));
    }
    void partEnded() override
    {
        MultipartReader::Event event;
        event.kind = MultipartReader::Event::Kind::PartEnded;
        events.append(std::move(event));
    }
};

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

MultipartReader::MultipartReader(QByteArray boundary, qsizetype maxHeaderBytes) : m_maxHeaderBytes(maxHeaderBytes)
{
    if (boundary.isEmpty()) {
        m_state = State::Failed;
        return;
    }
    m_delimiters.append("--" + boundary);
    // Many cameras announce "--name" and then write "--name" where "----name" belongs.
    if (boundary.startsWith("--") && boundary.size() > 2)
        m_delimiters.append(boundary);
    for (const QByteArray &delimiter : std::as_const(m_delimiters))
        m_partEnds.append(kCrlf.toByteArray() + delimiter);
}

QList<MultipartReader::Event> MultipartReader::feed(QByteArrayView bytes)
{
    Collector collector;
    feed(bytes, collector);
    return collector.events;
}

void MultipartReader::feed(QByteArrayView bytes, Sink &sink)
{
    qsizetype in = 0;
    // Bytes at the end of m_buffer that were taken from this input.
    qsizetype fromInput = 0;
    while (!isDone()) {
        if (m_buffer.isEmpty()) {
            const QByteArrayView rest = bytes.sliced(in);
            const qsizetype used = run(rest, sink);
            if (!isDone() && used < rest.size()) {
                m_buffer = rest.sliced(used).toByteArray();
                m_copiedBytes += m_buffer.size();
            }
            break;
        }
        // Held bytes first: the input joins them a step at a time, until what is left to read lies
        // in the input alone, which is then read in place.
        const qsizetype held = m_buffer.size() - fromInput;
        const qsizetype step = std::min(bytes.size() - in, kStep);
        m_buffer.append(bytes.sliced(in, step));
        m_copiedBytes += step;
        in += step;
        fromInput += step;
        const qsizetype used = run(m_buffer, sink, held);
        if (isDone())
            break;
        const qsizetype left = m_buffer.size() - used;
        if (left <= fromInput && step > 0) {
            in -= left;
            m_buffer.clear();
            fromInput = 0;
            continue;
        }
        m_buffer.remove(0, used);
        if (in == bytes.size())
            break;
    }
    if (isDone())
        m_buffer.clear();
}

qsizetype MultipartReader::heldSuffix(QByteArrayView bytes, qsizetype from, const QList<QByteArray> &patterns)
{
    // Only an end that could begin a pattern is held: a frame's last bytes go on at once.
    qsizetype held = 0;
    for (const QByteArray &pattern : patterns) {
        const qsizetype longest = std::min(pattern.size() - 1, bytes.size() - from);
        for (qsizetype k = longest; k > held; --k) {
            if (bytes.last(k) == QByteArrayView(pattern).first(k)) {
                held = k;
                break;
            }
        }
    }
    return held;
}

void MultipartReader::finish(Sink &sink)
{
    // A part without a length ends with the answer; one with a length is cut short and dropped.
    if (m_state == State::Body && m_remaining < 0) {
        if (!m_buffer.isEmpty())
            sink.partData(m_buffer);
        sink.partEnded();
    }
    m_buffer.clear();
    m_state = State::End;
}

MultipartReader::Match MultipartReader::find(QByteArrayView bytes, qsizetype from, const QList<QByteArray> &patterns) const
{
    Match best;
    for (const QByteArray &pattern : patterns) {
        const qsizetype at = search(bytes, from, pattern);
        if (at >= 0 && (best.at < 0 || at < best.at || (at == best.at && pattern.size() > best.length)))
            best = {at, pattern.size()};
    }
    return best;
}

qsizetype MultipartReader::run(QByteArrayView bytes, Sink &sink, qsizetype inPlaceFrom)
{
    qsizetype pos = 0;
    const qsizetype size = bytes.size();
    // Past inPlaceFrom the bytes are the caller's input too: a part's bytes are read there.
    const auto readsInPlace = [&] { return pos >= inPlaceFrom; };
    for (;;) {
        if ((m_state == State::Body || m_state == State::SeekBoundary) && readsInPlace())
            return pos;
        switch (m_state) {
        case State::SeekBoundary: {
            const Match found = find(bytes, pos, m_delimiters);
            if (found.at < 0) // keep only what could begin a boundary
                return size - heldSuffix(bytes, pos, m_delimiters);
            pos = found.at + found.length;
            m_state = State::AfterBoundary;
            break;
        }
        case State::AfterBoundary: {
            if (size - pos < 2)
                return pos;
            if (bytes.sliced(pos, 2) == "--") {
                m_state = State::End;
                return size;
            }
            // The rest of the boundary line: optional padding, then the line end.
            const qsizetype lineEnd = bytes.indexOf('\n', pos);
            if (lineEnd < 0) {
                if (size - pos > m_maxHeaderBytes)
                    m_state = State::Failed;
                return m_state == State::Failed ? size : pos;
            }
            pos = lineEnd + 1;
            m_state = State::Headers;
            break;
        }
        case State::Headers: {
            qsizetype end = -1;
            qsizetype bodyStart = -1;
            if (bytes.sliced(pos).startsWith(kCrlf)) {
                end = pos;
                bodyStart = pos + kCrlf.size();
            } else if (const qsizetype blank = bytes.indexOf("\r\n\r\n", pos); blank >= 0) {
                end = blank;
                bodyStart = blank + 4;
            }
            if (end < 0) {
                if (size - pos > m_maxHeaderBytes + 4) {
                    m_state = State::Failed;
                    return size;
                }
                return pos;
            }
            if (end - pos > m_maxHeaderBytes) {
                m_state = State::Failed;
                return size;
            }
            HttpHeaderList headers;
            qint64 expectedLength = -1;
            for (const QByteArrayView line : QByteArrayView(bytes.sliced(pos, end - pos)).toByteArray().split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.first(colon).trimmed().toByteArray();
                const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                    bool ok = false;
                    const qint64 length = value.toLongLong(&ok);
                    expectedLength = ok && length >= 0 ? length : -1;
                }
                headers.append({name, value});
            }
            pos = bodyStart;
            m_remaining = expectedLength;
            m_state = State::Body;
            sink.partBegan(headers, expectedLength);
            break;
        }
        case State::Body: {
            const qsizetype end = std::min(size, inPlaceFrom);
            if (m_remaining >= 0) {
                const qsizetype take = static_cast<qsizetype>(std::min<qint64>(m_remaining, end - pos));
                if (take > 0)
                    sink.partData(bytes.sliced(pos, take));
                pos += take;
                m_remaining -= take;
                if (m_remaining > 0)
                    return pos;
                m_state = State::SeekBoundary;
                sink.partEnded();
                break;
            }
            // Without a length the part ends at the line end before the next boundary.
            const Match found = find(bytes, pos, m_partEnds);
            if (found.at < 0 || found.at > end) {
                const qsizetype safe = std::min(end, size - heldSuffix(bytes, pos, m_partEnds));
                if (safe > pos)
                    sink.partData(bytes.sliced(pos, safe - pos));
                return safe;
            }
            if (found.at > pos)
                sink.partData(bytes.sliced(pos, found.at - pos));
            pos = found.at + kCrlf.size();
            m_state = State::SeekBoundary;
            sink.partEnded();
            break;
        }
        case State::End:
        case State::Failed:
            return size;
        }
    }
}
