#pragma once

#include <functional>

#include <QByteArray>
#include <QList>

#include "JPEGEndScanner.h"
#include "Net/MultipartReader.h"

// Turns the bytes of a camera's motion-JPEG answer into frames, each handed on once, as soon as its
// end is known. A frame begins at the first FF D8 of its part (bytes before it are dropped) and ends
// at the part's Content-Length when the part gives one, else at the JPEG's own end marker, found by
// walking its segments; a part without a length ends there too, whether or not a line end comes
// before the next boundary. A JPEG whose segments cannot be walked ends with its part. A part that
// the answer cuts off before its frame's end, or that holds no JPEG, gives no frame. An answer that
// is not multipart is one part when it gives its length, else JPEGs one after another.
//
// A part larger than the bound fails the stream, and so do as many bytes without a boundary, so
// memory and the bytes read without a frame stay bounded whatever the server sends. What the reader
// reports depends on the bytes alone, never on how they were cut into feeds.
class MJPEGFrameReader final : private MultipartReader::Sink {
public:
    static constexpr qint64 kMaxPartBytes = 8 * 1024 * 1024;
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;

    enum class Failure { None, NoBoundary, Malformed, TooLarge };

    struct Handlers {
        std::function<void(qint64 expectedLength)> partBegan; // -1 without a length
        std::function<void(qint64 bytes)> partData;
        // The bytes of one frame; the reader keeps no copy.
        std::function<void(QByteArray frame)> frame;
        // A part ended without a frame: it held no JPEG, or the answer cut its JPEG off.
        std::function<void()> partWithoutFrame;
    };

    // contentType and contentLength are the answer's own; contentLength is -1 when it has none.
    MJPEGFrameReader(QByteArrayView contentType, qint64 contentLength, Handlers handlers,
                     qint64 maxPartBytes = kMaxPartBytes);

    void feed(QByteArrayView bytes);
    // The answer ended: a part still open was cut off, unless the answer is its end.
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
    qsizetype partData(QByteArrayView data) override;
    void partEnded() override;
    // The part's next bytes; how many belong to it (fewer once its JPEG ended, in a part without a
    // length).
    qsizetype take(QByteArrayView data);
    // Counts bytes of the part; false when they pass the bound.
    bool count(qsizetype bytes);
    void startFrame();
    void deliver();
    void missFrame();
    void fail(Failure failure);

    Handlers m_handlers;
    MultipartReader m_reader;
    JPEGEndScanner m_scanner;
    QByteArray m_frame;
    qint64 m_maxPartBytes = kMaxPartBytes;
    qint64 m_singleLength = -1;
    // Bytes of the part, or in a stream of JPEGs since the last frame.
    qint64 m_partBytes = 0;
    qint64 m_lastFrameSize = 0;
    qint64 m_expected = -1;
    Failure m_failure = Failure::None;
    bool m_multipart = false;
    // A stream of JPEGs one after another, without parts.
    bool m_sequence = false;
    bool m_inPart = false;
    bool m_singleStarted = false;
    // The frame's FF D8 came.
    bool m_started = false;
    // The last byte looked at was FF, which may begin the frame.
    bool m_pendingFF = false;
    bool m_delivered = false;
    bool m_finished = false;
};
