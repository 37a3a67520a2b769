#pragma once

#include <limits>

#include <QByteArray>
#include <QList>

#include "Net/HttpRequest.h"

// Splits a multipart answer, such as a camera's motion-JPEG stream (multipart/x-mixed-replace),
// into its parts while its bytes arrive: each part's headers first, then its bytes in pieces as
// they come, holding back only what could begin a boundary, then the part's end: at its
// Content-Length when it gives one, else before the next boundary. Bytes before the first boundary
// and after the closing one are dropped. A boundary given with a leading "--" is also found where a
// server writes it without the second "--".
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
        // The view is valid during the call only.
        virtual void partData(QByteArrayView data) = 0;
        virtual void partEnded() = 0;
    };

    struct Event {
        enum class Kind { PartBegan, PartData, PartEnded };
        Kind kind = Kind::PartData;
        HttpHeaderList headers;    // PartBegan
        qint64 expectedLength = -1; // PartBegan: the part's Content-Length, -1 without one
        QByteArray data;           // PartData
    };

    // The boundary parameter of a multipart Content-Type; empty when it has none.
    static QByteArray boundaryOf(QByteArrayView contentType);

    explicit MultipartReader(QByteArray boundary, qsizetype maxHeaderBytes = 16 * 1024);

    void feed(QByteArrayView bytes, Sink &sink);
    // The same, with every event's bytes copied into the list.
    QList<Event> feed(QByteArrayView bytes);

    // The answer ended: a part without a length ends here, with the bytes held for it.
    void finish(Sink &sink);

    // The closing boundary came; nothing more is read.
    bool isAtEnd() const { return m_state == State::End; }
    // A part's headers passed the limit, or the boundary was empty; nothing more is read.
    bool hasFailed() const { return m_state == State::Failed; }
    // Bytes held back between feeds.
    qsizetype heldBytes() const { return m_buffer.size(); }
    // Bytes of input copied so far to hold them between feeds.
    qint64 copiedBytes() const { return m_copiedBytes; }

private:
    enum class State { SeekBoundary, AfterBoundary, Headers, Body, End, Failed };
    struct Match {
        qsizetype at = -1;
        qsizetype length = 0;
    };

    bool isDone() const { return m_state == State::End || m_state == State::Failed; }
    // Reads what it can of the bytes; returns how many it is done with. From inPlaceFrom on, the
    // bytes are also in the caller's input: it returns there as soon as it could read them in place.
    qsizetype run(QByteArrayView bytes, Sink &sink, qsizetype inPlaceFrom = std::numeric_limits<qsizetype>::max());
    Match find(QByteArrayView bytes, qsizetype from, const QList<QByteArray> &patterns) const;
    // How many bytes at the end, after from, could begin one of the patterns.
    static qsizetype heldSuffix(QByteArrayView bytes, qsizetype from, const QList<QByteArray> &patterns);

    // "--" and the boundary, and the boundary alone where it begins with "--".
    QList<QByteArray> m_delimiters;
    // The same, each after a line end: where a part without a length ends.
    QList<QByteArray> m_partEnds;
    qsizetype m_maxHeaderBytes = 0;
    QByteArray m_buffer;
    State m_state = State::SeekBoundary;
    qint64 m_remaining = -1;
    qint64 m_copiedBytes = 0;
};
