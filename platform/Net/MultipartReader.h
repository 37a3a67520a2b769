#pragma once

#include <limits>

#include <QByteArray>
#include <QList>

#include "Net/HttpRequest.h"

// Splits a multipart answer, such as a camera's motion-JPEG stream (multipart/x-mixed-replace),
// into its parts while its bytes arrive: each part's headers first, then its bytes in pieces as
// they come, holding back only what could begin a boundary, then the part's end: at its
// Content-Length when it gives one, else before the next boundary, or where the sink says it ends.
// Bytes before the first boundary and after the closing one are dropped; a part that the answer
// cuts off never ends. A boundary given with a leading "--" is also found where a server writes it
// without the second "--". Lines may end in CR LF or in LF alone, and a part whose bytes begin with
// FF D8 (a JPEG) right after the boundary line has no header block.
//
// What it reports depends on the bytes alone, never on how they were cut into feeds.
//
// The bytes a sink sees are handed over without a copy where they lie in one piece of input; the
// reader copies only what it must hold back between two feeds (a boundary's length, or headers).
class MultipartReader final {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // expectedLength: the part's Content-Length, -1 without one.
        virtual void partBegan(const HttpHeaderList &headers, qint64 expectedLength) = 0;
        // The view is valid during the call only. Returns how many of the bytes belong to the part:
        // all, unless the sink knows that a part without a length ends sooner; the part then ends
        // there and the next boundary is looked for right after it, line end or not.
        virtual qsizetype partData(QByteArrayView data) = 0;
        virtual void partEnded() = 0;
    };

    struct Event {
        enum class Kind { PartBegan, PartData, PartEnded };
        Kind kind = Kind::PartData;
        HttpHeaderList headers;    // PartBegan
        qint64 expectedLength = -1; // PartBegan: the part's Content-Length, -1 without one
        QByteArray data;           // PartData
    };

    enum class Failure {
        None,
        // The boundary is empty, or none came within the bound on the bytes skipped looking for it.
        NoBoundary,
        // A boundary line or a part's header block passed the header bound.
        HeadersTooLong,
    };

    static constexpr qint64 kUnbounded = -1;

    // The boundary parameter of a multipart Content-Type; empty when it has none.
    static QByteArray boundaryOf(QByteArrayView contentType);

    // maxSkippedBytes bounds the bytes dropped while a boundary is looked for: before the first,
    // and between a part's end and the next.
    explicit MultipartReader(QByteArray boundary, qsizetype maxHeaderBytes = 16 * 1024,
                             qint64 maxSkippedBytes = kUnbounded);

    void feed(QByteArrayView bytes, Sink &sink);
    // The same, with every event's bytes copied into the list.
    QList<Event> feed(QByteArrayView bytes);

    // The answer ended; a part still open was cut off and never ends. Nothing more is read.
    void finish();

    // The closing boundary came or the answer ended; nothing more is read.
    bool isAtEnd() const { return m_state == State::End; }
    // Nothing more is read.
    bool hasFailed() const { return m_state == State::Failed; }
    Failure failure() const { return m_failure; }
    // Bytes held back between feeds.
    qsizetype heldBytes() const { return m_buffer.size(); }
    // Bytes of input copied so far to hold them between feeds.
    qint64 copiedBytes() const { return m_copiedBytes; }

private:
    enum class State { SeekBoundary, AfterBoundary, Headers, Body, End, Failed };
    // Where one of several patterns begins first. A pattern cut off by the end of the bytes counts
    // too, as it may yet turn out to be there: such a match is not complete.
    struct Match {
        qsizetype at = -1;
        qsizetype length = 0;
        bool complete = false;
    };

    bool isDone() const { return m_state == State::End || m_state == State::Failed; }
    void fail(Failure failure);
    // Reads what it can of the bytes; returns how many it is done with. From inPlaceFrom on, the
    // bytes are also in the caller's input: it returns there as soon as it could read them in place.
    qsizetype run(QByteArrayView bytes, Sink &sink, qsizetype inPlaceFrom = std::numeric_limits<qsizetype>::max());
    // The header block from pos: false while it is not all there yet, or when it failed.
    bool readHeaders(QByteArrayView bytes, qsizetype &pos, Sink &sink);
    static Match find(QByteArrayView bytes, qsizetype from, const QList<QByteArray> &patterns);

    // "--" and the boundary, and the boundary alone where it begins with "--".
    QList<QByteArray> m_delimiters;
    // The same, each after a line end: where a part without a length ends.
    QList<QByteArray> m_partEnds;
    qsizetype m_maxHeaderBytes = 0;
    qint64 m_maxSkippedBytes = kUnbounded;
    QByteArray m_buffer;
    State m_state = State::SeekBoundary;
    Failure m_failure = Failure::None;
    qint64 m_remaining = -1;
    qint64 m_skipped = 0;
    qint64 m_copiedBytes = 0;
};
