// A camera's live stream: the answer's bytes read whole, and again in small pieces, by the stream
// screen's frame reader. The first input byte picks the answer's type and length, the second the
// pieces' sizes; the rest is the body. However the bytes arrive, the reader must hand on the same
// frames, report the same parts without one and fail the same way, and hold no more than its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QList>

#include "FuzzEnvironment.h"
#include "Networking/MJPEGFrameReader.h"

namespace {

// Small, so that inputs of a few kilobytes reach it.
constexpr qint64 kBound = 1024;

struct Answer {
    QByteArray contentType;
    qint64 contentLength = -1;
};

Answer answerFor(uint8_t choice, qsizetype bodySize)
{
    switch (choice % 8) {
    case 0: return {"multipart/x-mixed-replace; boundary=camframe", -1};
    case 1: return {"multipart/x-mixed-replace; boundary=--camframe", -1};
    case 2: return {"multipart/x-mixed-replace; boundary=----", -1};
    case 3: return {"multipart/x-mixed-replace; boundary=-", -1};
    case 4: return {"image/jpeg", -1};
    case 5: return {"image/jpeg", bodySize};
    case 6: return {"image/jpeg", bodySize + 1};
    default: return {"text/html", -1};
    }
}

struct Outcome {
    QList<QByteArray> events;
    qint64 partBytes = 0;
    int failure = 0;
    qsizetype mostHeld = 0;
};

// Pieces of 1 to 8 bytes in a pattern the seed picks; 0 reads the body whole.
Outcome read(const Answer &answer, QByteArrayView body, uint8_t seed)
{
    Outcome outcome;
    MJPEGFrameReader::Handlers handlers;
    handlers.partBegan = [&outcome](qint64 length) { outcome.events.append("began " + QByteArray::number(length)); };
    handlers.partData = [&outcome](qint64 bytes) { outcome.partBytes += bytes; };
    handlers.frame = [&outcome](QByteArray frame) { outcome.events.append("frame " + frame); };
    handlers.partWithoutFrame = [&outcome] { outcome.events.append("no frame"); };
    MJPEGFrameReader reader(answer.contentType, answer.contentLength, std::move(handlers), kBound);
    unsigned pattern = seed;
    for (qsizetype at = 0; at < body.size();) {
        qsizetype piece = body.size() - at;
        if (seed != 0) {
            piece = std::min<qsizetype>(piece, 1 + (pattern & 7));
            pattern = pattern * 1103515245u + 12345u;
        }
        reader.feed(body.sliced(at, piece));
        outcome.mostHeld = std::max(outcome.mostHeld, reader.bufferedBytes());
        at += piece;
    }
    reader.finish();
    outcome.failure = int(reader.failure());
    return outcome;
}

void report(const char *what, const Outcome &whole, const Outcome &pieces)
{
    std::fprintf(stderr, "stream reader: %s differs; whole: %d events, failure %d, %lld bytes; pieces: %d events, failure %d, %lld bytes\n",
                 what, int(whole.events.size()), whole.failure, static_cast<long long>(whole.partBytes),
                 int(pieces.events.size()), pieces.failure, static_cast<long long>(pieces.partBytes));
    for (const Outcome *outcome : {&whole, &pieces}) {
        std::fprintf(stderr, "%s\n", outcome == &whole ? "whole:" : "pieces:");
        for (const QByteArray &event : outcome->events)
            std::fprintf(stderr, "  %s\n", event.left(24).toHex(' ').constData());
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray body = FuzzEnvironment::bytes(data + 2, size - 2);
    const Answer answer = answerFor(data[0], body.size());
    const Outcome whole = read(answer, body, 0);
    const Outcome pieces = read(answer, body, uint8_t(data[1] | 1));
    if (whole.events != pieces.events)
        report("what was handed on", whole, pieces);
    if (whole.failure != pieces.failure)
        report("the failure", whole, pieces);
    if (whole.failure == 0 && whole.partBytes != pieces.partBytes)
        report("the bytes of the parts", whole, pieces);
    // The frame being read, and what the multipart reader holds: a header block and a step of input.
    const qsizetype held = kBound + kBound + 4 + 512;
    if (std::max(whole.mostHeld, pieces.mostHeld) > held) {
        std::fprintf(stderr, "stream reader: held %lld bytes\n", static_cast<long long>(std::max(whole.mostHeld, pieces.mostHeld)));
        std::abort();
    }
    return 0;
}
