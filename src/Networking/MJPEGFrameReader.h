#pragma once

#include <functional>

#include <QByteArray>
#include <QList>

#include "JPEGEndScanner.h"
#include "Net/MultipartReader.h"

// Turns the bytes of a camera's motion-JPEG answer into frames, each handed on once, as soon as its
// end is known: at the part's Content-Length when the part gives one; otherwise at the JPEG's own
// end marker, found by walking its segments; otherwise at the part's end. Bytes of a part after its
// frame are dropped. An answer that is not multipart is one part. A part larger than the bound
// fails the stream, so memory stays bounded whatever the server sends.
class MJPEGFrameReader final : private MultipartReader::Sink {
public:
    static constexpr qint64 kMaxPartBytes = 8 * 1024 * 1024;

    enum class Failure { None, NoBoundary, Malformed, TooLarge };

    struct Handlers {
        std::function<void(qint64 expectedLength)> partBegan; // -1 without a length
        std::function<void(qint64 bytes)> partData;
        // The bytes of one frame; the reader keeps no copy.
        std::function<void(QByteArray frame)> frame;
    };

    // contentType and contentLength are the answer's own; contentLength is -1 when it has none.
    MJPEGFrameReader(QByteArrayView contentType, qint64 contentLength, Handlers handlers,
                     qint64 maxPartBytes = kMaxPartBytes);

    void feed(QByteArrayView bytes);
    // The answer ended: a part still open ends here.
    void finish();

    Failure failure() const { return m_failure; }
    bool hasFailed() const { return m_failure != Failure::None; }
    bool isMultipart() const { return m_multipart; }
    // Bytes held for the frame being read and by the multipart reader.
    qsizetype bufferedBytes() const;
    // Bytes the multipart reader copied to hold them between feeds (each frame's own bytes are
    // copied once more, into the frame).
    qint64 heldCopiedBytes() const { return m_reader.copiedBytes(); }

private:
    void partBegan(const HttpHeaderList &headers, qint64 expectedLength) override;
    void partData(QByteArrayView data) override;
    void partEnded() override;
    void deliver();
    void fail(Failure failure);

    Handlers m_handlers;
    MultipartReader m_reader;
    JPEGEndScanner m_scanner;
    QByteArray m_frame;
    qint64 m_maxPartBytes = kMaxPartBytes;
    qint64 m_singleLength = -1;
    qint64 m_partBytes = 0;
    qint64 m_lastFrameSize = 0;
    qint64 m_expected = -1;
    Failure m_failure = Failure::None;
    bool m_multipart = false;
    bool m_inPart = false;
    bool m_singleStarted = false;
    bool m_delivered = false;
    bool m_finished = false;
};
