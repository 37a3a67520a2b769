#pragma once

#include <QByteArray>
#include <QList>

#include "Net/HttpRequest.h"

// Splits a multipart answer, such as a camera's motion-JPEG stream (multipart/x-mixed-replace),
// into its parts while its bytes arrive: each part's headers first, then its bytes in pieces as
// they come, holding back no more than a boundary could hide. Bytes before the first boundary
// and after the closing one are dropped.
class MultipartReader final {
public:
    struct Event {
        enum class Kind { PartBegan, PartData };
        Kind kind = Kind::PartData;
        HttpHeaderList headers;    // PartBegan
        qint64 expectedLength = -1; // PartBegan: the part's Content-Length, -1 without one
        QByteArray data;           // PartData
    };

    // The boundary parameter of a multipart Content-Type; empty when it has none.
    static QByteArray boundaryOf(QByteArrayView contentType);

    explicit MultipartReader(QByteArray boundary, qsizetype maxHeaderBytes = 16 * 1024);

    QList<Event> feed(QByteArrayView bytes);

    // The closing boundary came; nothing more is read.
    bool isAtEnd() const { return m_state == State::End; }
    // A part's headers passed the limit, or the boundary was empty; nothing more is read.
    bool hasFailed() const { return m_state == State::Failed; }

private:
    enum class State { SeekBoundary, AfterBoundary, Headers, Body, End, Failed };

    bool step(QList<Event> &events);
    bool seekBoundary();
    bool afterBoundary();
    bool readHeaders(QList<Event> &events);
    bool readBody(QList<Event> &events);
    void emitData(QList<Event> &events, qsizetype size);

    QByteArray m_delimiter; // "--" and the boundary
    qsizetype m_maxHeaderBytes = 0;
    QByteArray m_buffer;
    State m_state = State::SeekBoundary;
    qint64 m_remaining = -1;
};
