#include "MultipartReader.h"

#include <algorithm>
#include <cstring>

namespace {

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

// Where the longest end of the bytes after from that begins the pattern starts; -1 without one.
qsizetype cutOffStart(QByteArrayView bytes, qsizetype from, QByteArrayView pattern)
{
    const qsizetype longest = std::min(pattern.size() - 1, bytes.size() - from);
    for (qsizetype k = longest; k > 0; --k) {
        if (bytes.last(k) == pattern.first(k))
            return bytes.size() - k;
    }
    return -1;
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
    qsizetype partData(QByteArrayView data) override
    {
        MultipartReader::Event event;
        event.data = data.toByteArray();
        events.append(std::move(event));
        return data.size();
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

MultipartReader::MultipartReader(QByteArray boundary, qsizetype maxHeaderBytes, qint64 maxSkippedBytes)
    : m_maxHeaderBytes(maxHeaderBytes), m_maxSkippedBytes(maxSkippedBytes)
{
    if (boundary.isEmpty()) {
        fail(Failure::NoBoundary);
        return;
    }
    m_delimiters.append("--" + boundary);
    // Many cameras announce "--name" and then write "--name" where "----name" belongs.
    if (boundary.startsWith("--") && boundary.size() > 2)
        m_delimiters.append(boundary);
    for (const QByteArray &delimiter : std::as_const(m_delimiters)) {
        m_partEnds.append("\r\n" + delimiter);
        m_partEnds.append("\n" + delimiter);
    }
}

void MultipartReader::fail(Failure failure)
{
    m_state = State::Failed;
    m_failure = failure;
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

void MultipartReader::finish()
{
    m_buffer.clear();
    if (!hasFailed())
        m_state = State::End;
}

MultipartReader::Match MultipartReader::find(QByteArrayView bytes, qsizetype from, const QList<QByteArray> &patterns)
{
    Match best;
    const auto take = [&best](qsizetype at, qsizetype length, bool complete) {
        if (at < 0)
            return;
        // At one place, a pattern cut off there is longer than any found whole: it decides.
        const bool better = best.at < 0 || at < best.at
                            || (at == best.at && (best.complete && (!complete || length > best.length)));
        if (better)
            best = {at, length, complete};
    };
    for (const QByteArray &pattern : patterns) {
        take(search(bytes, from, pattern), pattern.size(), true);
        take(cutOffStart(bytes, from, pattern), pattern.size(), false);
    }
    return best;
}

bool MultipartReader::readHeaders(QByteArrayView bytes, qsizetype &pos, Sink &sink)
{
    const auto byteAt = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    // A part without a header block: its JPEG right after the boundary line.
    if (pos < bytes.size() && byteAt(pos) == 0xff) {
        if (bytes.size() - pos < 2)
            return false;
        if (byteAt(pos + 1) == 0xd8) {
            m_remaining = -1;
            m_state = State::Body;
            sink.partBegan({}, -1);
            return true;
        }
    }
    // The block ends with an empty line; its lines end in CR LF or in LF.
    QList<QByteArrayView> lines;
    qsizetype bodyStart = -1;
    for (qsizetype line = pos; line < bytes.size();) {
        const qsizetype lineEnd = bytes.indexOf('\n', line);
        if (lineEnd < 0)
            break;
        QByteArrayView text = bytes.sliced(line, lineEnd - line);
        if (text.endsWith('\r'))
            text.chop(1);
        line = lineEnd + 1;
        if (text.isEmpty()) {
            bodyStart = line;
            break;
        }
        lines.append(text);
    }
    // The whole block with its empty line; where it is not all there yet, what is must fit too.
    const qsizetype blockBytes = (bodyStart < 0 ? bytes.size() + 1 : bodyStart) - pos;
    if (blockBytes > m_maxHeaderBytes + 4) {
        fail(Failure::HeadersTooLong);
        return false;
    }
    if (bodyStart < 0)
        return false;
    HttpHeaderList headers;
    qint64 expectedLength = -1;
    for (const QByteArrayView line : std::as_const(lines)) {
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
    return true;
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
            const qsizetype skipTo = found.at < 0 ? size : found.at;
            m_skipped += skipTo - pos;
            if (m_maxSkippedBytes != kUnbounded && m_skipped > m_maxSkippedBytes) {
                fail(Failure::NoBoundary);
                return size;
            }
            if (!found.complete)
                return skipTo;
            pos = found.at + found.length;
            m_skipped = 0;
            m_state = State::AfterBoundary;
            break;
        }
        case State::AfterBoundary: {
            if (pos < size && bytes.at(pos) == '-') {
                if (size - pos < 2)
                    return pos;
                if (bytes.at(pos + 1) == '-') {
                    m_state = State::End;
                    return size;
                }
            }
            // The rest of the boundary line: optional padding, then the line end.
            const qsizetype lineEnd = bytes.indexOf('\n', pos);
            if ((lineEnd < 0 ? size : lineEnd) - pos > m_maxHeaderBytes) {
                fail(Failure::HeadersTooLong);
                return size;
            }
            if (lineEnd < 0)
                return pos;
            pos = lineEnd + 1;
            m_state = State::Headers;
            break;
        }
        case State::Headers:
            if (!readHeaders(bytes, pos, sink))
                return hasFailed() ? size : pos;
            break;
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
            // Without a length the part ends at the line end before the next boundary, or where the
            // sink knows it ends.
            const Match found = find(bytes, pos, m_partEnds);
            const bool ends = found.complete && found.at <= end;
            const qsizetype stop = found.at >= 0 ? std::min(found.at, end) : end;
            if (stop > pos) {
                const qsizetype taken = sink.partData(bytes.sliced(pos, stop - pos));
                if (taken < stop - pos) {
                    pos += std::max<qsizetype>(taken, 0);
                    m_state = State::SeekBoundary;
                    sink.partEnded();
                    break;
                }
            }
            pos = stop;
            if (!ends)
                return pos;
            pos = found.at + (bytes.at(found.at) == '\r' ? 2 : 1);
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
