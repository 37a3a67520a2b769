/*
 * Passes a transfer's head and data signals on to a reader and announces the end from the event
 * loop. The bytes stay with the transfer until read() takes them, so it is kept after the end and
 * deleted with the stream.
 */
#include "HttpStream.h"

#include "Net/HttpTransfer.h"

HttpStream::HttpStream(HttpTransfer *transfer, qint64 bufferLimit, QObject *parent)
    : QObject(parent), m_transfer(transfer), m_bufferLimit(std::max<qint64>(1, bufferLimit))
{
    // Connected before startStream(), so no signal can be missed.
    connect(transfer, &HttpTransfer::headReceived, this, &HttpStream::responseReceived);
    connect(transfer, &HttpTransfer::bytesArrived, this, &HttpStream::readyRead);
    transfer->startStream(m_bufferLimit, [this](const HttpResponse &end) {
        // Set at once: isFinished() is true before finished() is emitted.
        m_finished = true;
        // Never inside cancel(), and after every readyRead() already sent.
        QMetaObject::invokeMethod(this, [this, end] { Q_EMIT finished(end); }, Qt::QueuedConnection);
    });
}

HttpStream::HttpStream(const HttpResponse &refusal, QObject *parent) : QObject(parent), m_finished(true)
{
    // Nobody can be connected while the constructor runs, hence queued.
    QMetaObject::invokeMethod(this, [this, refusal] { Q_EMIT finished(refusal); }, Qt::QueuedConnection);
}

HttpStream::~HttpStream()
{
    delete m_transfer;
}

qint64 HttpStream::bytesAvailable() const
{
    return m_transfer ? m_transfer->bytesAvailable() : 0;
}

QByteArray HttpStream::read(qint64 maxSize)
{
    if (!m_transfer)
        return {};
    return m_transfer->read(maxSize < 0 ? m_transfer->bytesAvailable() : maxSize);
}

void HttpStream::cancel()
{
    if (m_transfer)
        m_transfer->cancel();
}

bool HttpStream::isFinished() const
{
    // The client may delete the transfer first; the stream then counts as finished.
    return m_finished || !m_transfer;
}
