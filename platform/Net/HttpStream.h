#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include "Net/HttpResponse.h"

class HttpClient;
class HttpTransfer;

// A streamed GET made by HttpClient::stream(): the answer's status and headers, then its bytes as
// they arrive, for as long as the server sends. Only inactivity ends it, never a total size or time.
// About the buffer limit at most waits unread; with that much waiting the client stops reading from
// the network, and its inactivity clock, until the reader takes some. Signals come from the event
// loop, never inside a call of the stream's own; a slot may delete the stream.
class HttpStream final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpStream)

public:
    // A running stream is cancelled, silently.
    ~HttpStream() override;

    qint64 bufferLimit() const { return m_bufferLimit; }
    qint64 bytesAvailable() const;
    // Up to maxSize bytes (all waiting with a negative size); also after finished(), unless the
    // stream failed or was cancelled.
    QByteArray read(qint64 maxSize = -1);

    // Ends the stream; finished() follows with HttpError::Cancelled.
    void cancel();
    bool isFinished() const;

Q_SIGNALS:
    // Once, when the final answer's head arrives (redirects followed, a challenge answered).
    void responseReceived(const HttpResponse &head);
    void readyRead();
    // Once, last; with HttpError::None when the server ended the answer. Its body stays empty.
    void finished(const HttpResponse &end);

private:
    friend class HttpClient;
    HttpStream(HttpTransfer *transfer, qint64 bufferLimit, QObject *parent);
    HttpStream(const HttpResponse &refusal, QObject *parent);

    QPointer<HttpTransfer> m_transfer;
    qint64 m_bufferLimit = 0;
    bool m_finished = false;
};
