/*
 * Turns a SyncReplica into the bytes of one file and back: magic, head fields, a table of node
 * names, the size and zlib stream of the elements, and a SHA-256 of everything before it.
 * encodeState makes the part from the node table on and encodeWithState puts a head before it, so
 * encoded elements can be used again under another head. Given a cache, both directions work on
 * runs that are deflated independently and can be taken over from the previous call; without one,
 * the stream is handled as a whole. putElement and readElement define the element layout and must
 * change together.
 */
#include "SyncReplicaFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <zlib.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QHash>
#include <QSet>

namespace {

const QByteArray kReplicaMagic = QByteArrayLiteral("DDRSYNC1");
// Format 1 is only read; format 2 is what gets written. The head of format 1 has no host id.
constexpr quint32 kReplicaFormatVersionOne = 1;
constexpr quint32 kReplicaFormatVersion = 2;
constexpr int kReplicaHashSize = 32;
constexpr quint32 kReplicaMaximumNodes = 100'000;
constexpr int kReplicaMaximumTextLength = 4096;
// Also the most that bytes() of either reader hands out at once, which keeps a damaged length from
// growing the window.
constexpr qint64 kReplicaMaximumRecordSize = 1024 * 1024;
// Never held whole: only a window of it at a time.
constexpr qint64 kMaximumInflatedSize = qint64(4) * 1024 * 1024 * 1024;
// Records deflate a few times over; a file that unpacks to far more is no replica.
constexpr qint64 kMaximumInflationRatio = 100;

void setReplicaError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}


// The elements of format 2: variable-length numbers, UTF-8 keys, a stamp said once where the fields
// share it, all deflated. A removal, which keeps only its key and stamps, takes a few dozen bytes.
enum ReplicaElementFlag : quint8 {
    // These bits are stored in the file as one byte per element, so a bit cannot change its
    // meaning without a new format number.
    kReplicaPresent = 1,
    kReplicaRecordStampShared = 2,
    kReplicaOrderStampShared = 4,
    // The order is written as a whole number with its sign in the lowest bit, not as the bits of a
    // double.
    kReplicaOrderWhole = 8,
};

// Writes seven bits a byte, the lowest first, with the top bit set on all bytes but the last: 300
// becomes 0xAC 0x02. Zero still takes one byte.
void putVarint(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(quint8(value) | 0x80));
        value >>= 7;
    }
    out.append(char(quint8(value)));
}

// Deflates the elements as they are written, a piece at a time: the whole uncompressed body is
// never held, only what it deflates to.
class DeflatingWriter {
public:
    explicit DeflatingWriter(QByteArray &out) : m_out(out)
    {
        m_ok = deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) == Z_OK;
        // A piece is pushed only after the element that filled it, so it runs a little past
        // kPiece; the extra room usually spares a reallocation.
        m_piece.reserve(kPiece + 1024);
    }
    ~DeflatingWriter() { deflateEnd(&m_stream); }
    DeflatingWriter(const DeflatingWriter &) = delete;
    DeflatingWriter &operator=(const DeflatingWriter &) = delete;

    // The caller appends here and calls wrote() after each element. The reference stays good for
    // the writer's whole life, since push empties the array but does not replace it.
    QByteArray &piece() { return m_piece; }
    void wrote()
    {
        if (m_piece.size() >= kPiece)
            push(Z_NO_FLUSH);
    }
    // Has to be the last call: it deflates what is left in the piece and ends the stream, and only
    // its result tells whether all earlier pushes worked.
    bool finish()
    {
        push(Z_FINISH);
        return m_ok;
    }

private:
    static constexpr qsizetype kPiece = 256 * 1024;

    void push(int flush)
    {
        if (!m_ok)
            return;
        m_stream.next_in = reinterpret_cast<Bytef *>(m_piece.data());
        m_stream.avail_in = uInt(m_piece.size());
        int status = Z_OK;
        do {
            const qsizetype old = m_out.size();
            // The output is grown by an upper estimate and cut back to what was really written. If
            // the room does not suffice, the loop goes round again and appends after it.
            const qsizetype room = qsizetype(deflateBound(&m_stream, m_stream.avail_in)) + 64;
            m_out.resize(old + room);
            m_stream.next_out = reinterpret_cast<Bytef *>(m_out.data() + old);
            m_stream.avail_out = uInt(room);
            status = deflate(&m_stream, flush);
            m_out.resize(old + room - qsizetype(m_stream.avail_out));
        } while (status == Z_OK && (m_stream.avail_in > 0 || (flush == Z_FINISH)));
        // Ending the stream succeeds only with Z_STREAM_END. In an ordinary push Z_BUF_ERROR just
        // means that there was nothing to do, so it is no failure.
        m_ok = flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK || status == Z_BUF_ERROR;
        m_piece.clear();
    }

    QByteArray &m_out;
    QByteArray m_piece;
    z_stream m_stream{};
    bool m_ok = false;
};

// A count or length of the elements: seven bits a byte, the lowest first. next() gives the next
// byte, or nothing at the end of what can be read.
template <class Next> std::optional<quint64> readReplicaVarint(Next next)
{
    quint64 value = 0;
    // Ten bytes at most, with shifts from 0 to 63. A tenth byte that still announces another one
    // makes the number invalid, so damaged input cannot keep the loop running.
    for (int shift = 0; shift < 64; shift += 7) {
        const std::optional<quint8> byte = next();
        if (!byte)
            return std::nullopt;
        value |= quint64(*byte & 0x7f) << shift;
        if (!(*byte & 0x80))
            return value;
    }
    return std::nullopt;
}

// Reads the deflated elements as they inflate, a window at a time: a file of a million elements
// never becomes its whole uncompressed body in memory, and a small one never a large allocation.
// At most `bound` bytes inflate.
class InflatingReader {
public:
    // The stream reads straight from `compressed`, which must outlive the reader. zlib counts the
    // input in 32 bits, which the 32-bit size field of the file fits.
    InflatingReader(QByteArrayView compressed, qint64 bound) : m_bound(bound)
    {
        ok = inflateInit(&m_stream) == Z_OK;
        m_started = ok;
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
        m_stream.avail_in = uInt(compressed.size());
    }
    ~InflatingReader()
    {
        // `ok` also turns false on damaged data, so whether there is a stream to end is remembered
        // separately.
        if (m_started)
            inflateEnd(&m_stream);
    }
    InflatingReader(const InflatingReader &) = delete;
    InflatingReader &operator=(const InflatingReader &) = delete;

    bool ok = true;
    // Stopped by a bound, not by damage.
    bool tooLarge = false;

    quint64 varint()
    {
        const std::optional<quint64> value = readReplicaVarint([this]() -> std::optional<quint8> {
            if (!fill(1))
                return std::nullopt;
            return quint8(m_window[m_at++]);
        });
        // Once false, `ok` stays false and reads give 0, so a caller may make several reads and
        // test once afterwards.
        ok = ok && value;
        return value.value_or(0);
    }
    // Valid until the next read.
    QByteArrayView bytes(quint64 size)
    {
        // The size is checked before the window grows for it, so a damaged length costs no memory.
        if (size > quint64(kReplicaMaximumRecordSize) || !fill(qsizetype(size)))
            return ok = false, QByteArrayView();
        const QByteArrayView view(m_window.constData() + m_at, qsizetype(size));
        m_at += qsizetype(size);
        return view;
    }
    // Whether everything was read: the stream ends here, with nothing after it.
    bool atEnd()
    {
        if (!ok || m_at < m_window.size())
            return false;
        // A byte inflated here is one past the elements: the file is not at its end.
        while (ok && !m_ended && m_at == m_window.size())
            fill(1);
        // Input left over after the end of the zlib stream refuses the file as well.
        return ok && m_ended && m_at == m_window.size() && m_stream.avail_in == 0;
    }

private:
    static constexpr qsizetype kWindow = 256 * 1024;

    // Makes at least `need` unread bytes available in the window. Bytes already read are dropped
    // before more are inflated, which keeps the window small but moves its contents, so views
    // handed out earlier no longer hold.
    bool fill(qsizetype need)
    {
        while (m_window.size() - m_at < need) {
            // The stream is over and still too little is there: an element was cut short.
            if (!ok || m_ended)
                return ok = false;
            if (m_at > 0) {
                m_window.remove(0, m_at);
                m_at = 0;
            }
            const qsizetype old = m_window.size();
            // At least a window, or as much as is missing: with 100 KiB unread and 1 MiB needed,
            // room for 924 KiB is added.
            const qsizetype room = std::max(kWindow, need - old);
            m_window.resize(old + room);
            m_stream.next_out = reinterpret_cast<Bytef *>(m_window.data() + old);
            m_stream.avail_out = uInt(room);
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            const qsizetype produced = room - qsizetype(m_stream.avail_out);
            m_window.resize(old + produced);
            m_inflated += produced;
            // Tested after every step, so no more than one step's room is inflated past the bound.
            // tooLarge lets decodeElements name this reason instead of damage.
            if (m_inflated > m_bound)
                return tooLarge = true, ok = false;
            if (status == Z_STREAM_END)
                m_ended = true;
            else if (status != Z_OK)
                return ok = false;
        }
        return true;
    }

    z_stream m_stream{};
    bool m_started = false;
    bool m_ended = false;
    qint64 m_bound;
    qint64 m_inflated = 0;
    QByteArray m_window;
    qsizetype m_at = 0;
};

// One zlib stream made of runs each deflated alone and ended with a full flush, which leaves the
// stream at a byte boundary with nothing after it depending on what came before: a run's deflated
// bytes are the same wherever it stands, and any reader of a zlib stream reads the runs as one.
class PieceStream {
public:
    // Appends to what `out` already holds and keeps references to both arguments, which must
    // outlive the stream.
    PieceStream(QByteArray &out, SyncReplicaFile::KeptPieces &kept) : m_out(out), m_kept(kept)
    {
        // Negative window bits give raw deflate data. With the zlib wrapper every run would get a
        // head and checksum of its own, so both are written by hand, once for the whole stream.
        m_ok = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        // The head deflateInit writes at the default level: 32 KiB window, no dictionary.
        m_out.append(char(0x78));
        m_out.append(char(0x9c));
    }
    ~PieceStream() { deflateEnd(&m_stream); }
    PieceStream(const PieceStream &) = delete;
    PieceStream &operator=(const PieceStream &) = delete;

    // Deflated afresh every time: small, and never kept.
    void putFresh(const QByteArray &raw)
    {
        SyncReplicaFile::KeptPieces::Piece piece;
        deflatePiece(raw, piece, Z_FULL_FLUSH);
        m_out.append(piece.deflated);
        take(piece);
    }
    // A run known by a print of what it holds; made and deflated only when no kept run has that print.
    template <typename Make> void putKept(const QByteArray &print, const Make &make)
    {
        auto found = m_kept.pieces.constFind(print);
        if (found == m_kept.pieces.cend()) {
            // Only a print that is not in the cache gets here, so `make`, which writes out all
            // elements of the run, is not called for a run that is unchanged.
            SyncReplicaFile::KeptPieces::Piece piece;
            deflatePiece(make(), piece, Z_FULL_FLUSH);
            // Deflated into room for the run as it was before deflating, some ten times its size:
            // kept between rounds, a run holds only its own bytes.
            piece.deflated.squeeze();
            found = m_kept.pieces.insert(print, std::move(piece));
        }
        m_out.append(found->deflated);
        take(*found);
        // Remembered so that finish can drop the runs this encoding did not use.
        m_used.insert(print);
    }
    // An empty piece deflated with Z_FINISH gives the final block. The Adler-32 of all
    // uncompressed bytes follows, highest byte first, as the zlib format has it.
    bool finish()
    {
        SyncReplicaFile::KeptPieces::Piece last;
        deflatePiece(QByteArray(), last, Z_FINISH);
        m_out.append(last.deflated);
        for (int i = 0; i < 4; ++i)
            m_out.append(char(quint8(m_adler >> (24 - 8 * i))));
        // Only the runs of this encoding are kept for the next.
        m_kept.pieces.removeIf([&](const auto &it) { return !m_used.contains(it.key()); });
        return m_ok;
    }

private:
    void take(const SyncReplicaFile::KeptPieces::Piece &piece)
    {
        // Joins the checksum of a run to the total from its checksum and length alone, so a kept
        // run needs neither its uncompressed bytes nor another pass over them.
        m_adler = adler32_combine(m_adler, piece.adler, z_off_t(piece.size));
    }
    void deflatePiece(const QByteArray &raw, SyncReplicaFile::KeptPieces::Piece &piece, int flush)
    {
        piece.size = raw.size();
        // The inner call, with no data, gives the start value of an Adler-32.
        piece.adler = quint32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size())));
        // The reset makes the run forget everything before it. Without it the deflated bytes would
        // depend on the preceding runs and could not be used again elsewhere.
        if (!m_ok || deflateReset(&m_stream) != Z_OK)
            return void(m_ok = false);
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
        m_stream.avail_in = uInt(raw.size());
        int status = Z_OK;
        // A full flush is complete only when deflate leaves room in the output. As long as it
        // fills the buffer it has to be called again, or the marker that ends the run would be cut
        // off.
        do {
            const qsizetype old = piece.deflated.size();
            const qsizetype room = qsizetype(deflateBound(&m_stream, m_stream.avail_in)) + 64;
            piece.deflated.resize(old + room);
            m_stream.next_out = reinterpret_cast<Bytef *>(piece.deflated.data() + old);
            m_stream.avail_out = uInt(room);
            status = deflate(&m_stream, flush);
            piece.deflated.resize(old + room - qsizetype(m_stream.avail_out));
        } while (status == Z_OK && (m_stream.avail_in > 0 || m_stream.avail_out == 0 || flush == Z_FINISH));
        // Z_BUF_ERROR appears when the previous call filled the output exactly and nothing was
        // left to write, so it is fine for a flush but not for the end of the stream.
        m_ok = flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK || status == Z_BUF_ERROR;
    }

    QByteArray &m_out;
    SyncReplicaFile::KeptPieces &m_kept;
    QSet<QByteArray> m_used;
    z_stream m_stream{};
    // The Adler-32 of no bytes at all, which the first run is combined with.
    uLong m_adler = 1;
    bool m_ok = false;
};

// A node's number in the file; the elements of one machine follow one another, so the last is kept.
class NodeNumbers {
public:
    explicit NodeNumbers(const QHash<QString, quint32> &nodes) : m_nodes(nodes) {}
    quint32 operator()(const QString &node)
    {
        // Keeps the address of the text, not a copy, so a text passed in must still exist at the
        // next call. The comparison is by content, so equal names at other addresses are
        // recognised.
        if (!m_last || *m_last != node) {
            m_last = &node;
            // A name missing from the table would give 0. encodeState therefore collects the nodes
            // of all stamps before any element is written.
            m_number = m_nodes.value(node);
        }
        return m_number;
    }

private:
    const QHash<QString, quint32> &m_nodes;
    const QString *m_last = nullptr;
    quint32 m_number = 0;
};

// Writes the length in bytes, then the UTF-8 text: "42" becomes 0x02 0x34 0x32.
void putKey(QByteArray &out, const QString &key)
{
    const ushort *text = key.utf16();
    const qsizetype size = key.size();
    // Plain ASCII is the same in UTF-8, one byte per character, so such keys are narrowed straight
    // into the output without a temporary array. Both branches write the same format.
    if (std::any_of(text, text + size, [](ushort c) { return c >= 0x80; })) {
        const QByteArray utf8 = key.toUtf8();
        putVarint(out, quint64(utf8.size()));
        out.append(utf8);
        return;
    }
    putVarint(out, quint64(size));
    const qsizetype at = out.size();
    out.resize(at + size);
    std::copy(text, text + size, out.data() + at);
}

// Writes key, flags, presence stamp, record stamp, record length and bytes, order stamp and order.
// The record and order stamps are left out where they equal the presence stamp. readElement
// expects exactly this sequence.
void putElement(QByteArray &body, const QString &key, const SyncState::Element &e, NodeNumbers &nodes)
{
    const auto stamp = [&](const HlcStamp &s) {
        putVarint(body, quint64(s.millis));
        putVarint(body, s.counter);
        putVarint(body, nodes(s.node));
    };
    putKey(body, key);
    const double order = e.order.value;
    // Below 9.0e15 a double holds every whole number exactly, so going through qint64 loses
    // nothing. Infinities and NaN fail the test and are written as bits.
    const bool whole = order == std::trunc(order) && std::abs(order) < 9.0e15;
    const quint8 flags = (e.present.value ? kReplicaPresent : 0) | (e.record.stamp == e.present.stamp ? kReplicaRecordStampShared : 0) |
        (e.order.stamp == e.present.stamp ? kReplicaOrderStampShared : 0) | (whole ? kReplicaOrderWhole : 0);
    body.append(char(flags));
    stamp(e.present.stamp);
    if (!(flags & kReplicaRecordStampShared))
        stamp(e.record.stamp);
    putVarint(body, quint64(e.record.value.size()));
    body.append(e.record.value);
    if (!(flags & kReplicaOrderStampShared))
        stamp(e.order.stamp);
    if (whole) {
        const qint64 n = qint64(order);
        // Moves the sign into the lowest bit, so that small negative numbers stay short too: 3
        // becomes 6 and -3 becomes 5.
        putVarint(body, (quint64(n) << 1) ^ quint64(n >> 63));
    } else {
        quint64 bits = 0;
        std::memcpy(&bits, &order, sizeof bits);
        // The raw bits of a fraction make a long number: 1.5 takes nine bytes, while the whole
        // order 2 takes one.
        putVarint(body, bits);
    }
}

// A run ends after an element whose key hashes to this many low zero bits (about 512 elements), or
// at about this size, or at the end of its list.
constexpr size_t kPieceEndMask = (1u << 9) - 1;
constexpr qsizetype kMaximumPiece = 1024 * 1024;

// Two independent hashes of all an element writes: its key, record, stamps with their node numbers,
// presence and order. Equal prints, equal bytes; reading the record is far cheaper than writing it.
void printElement(const QString &key, const SyncState::Element &e, NodeNumbers &nodes, quint64 (&print)[2])
{
    // Node numbers are included because the file holds numbers, not names: the same element under
    // a renumbered node table writes other bytes. Slot 10 is filled with the bits of the order
    // just below, slots 12 and 13 with the hashes of key and record for each seed.
    quint64 scalars[14] = {quint64(e.present.value), quint64(e.present.stamp.millis), e.present.stamp.counter,
                           nodes(e.present.stamp.node), quint64(e.record.stamp.millis), e.record.stamp.counter,
                           nodes(e.record.stamp.node), quint64(e.order.stamp.millis), e.order.stamp.counter,
                           nodes(e.order.stamp.node), 0, quint64(key.size()), 0, 0};
    std::memcpy(&scalars[10], &e.order.value, sizeof(double));
    constexpr size_t seeds[2] = {0x5d1e, size_t(0x9e3779b97f4a7c15ull)};
    for (int i = 0; i < 2; ++i) {
        scalars[12] = qHashBits(key.constData(), size_t(key.size()) * sizeof(QChar), seeds[i]);
        scalars[13] = qHashBits(e.record.value.constData(), size_t(e.record.value.size()), seeds[i]) ^ quint64(e.record.value.size());
        const quint64 chained[2] = {print[i], quint64(qHashBits(scalars, sizeof scalars, seeds[i]))};
        // The previous print goes into the new one, so the sequence of the elements in a run
        // counts, not only which ones it holds.
        print[i] = qHashBits(chained, sizeof chained, seeds[i]);
    }
}

// Writes the same uncompressed bytes as the plain path of encodeElements, but cut into runs whose
// deflated form can come from `kept`. Each list starts with its count and closes its last run at
// its own end, so no run spans two lists.
bool encodeElementsInPieces(const SyncState &state, const QHash<QString, quint32> &nodes, QByteArray &out,
                            SyncReplicaFile::KeptPieces &kept)
{
    PieceStream stream(out, kept);
    QByteArray body;
    body.reserve(kMaximumPiece + 64 * 1024);
    NodeNumbers numbers(nodes);
    for (int list = 0; list < SyncState::ListCount; ++list) {
        const SyncState::Elements &elements = state.elements(SyncState::List(list));
        body.clear();
        putVarint(body, quint64(elements.size()));
        // The count changes whenever an element comes or goes, so it stands in a small piece of
        // its own and does not spoil the first run.
        stream.putFresh(body);
        auto start = elements.cbegin();
        quint64 print[2] = {0, 0};
        qsizetype count = 0;
        qsizetype size = 0;
        const auto putRun = [&](SyncState::Elements::const_iterator end) {
            // The cache key is the list number, the element count and both prints, 32 bytes
            // together.
            QByteArray key(4 * sizeof(quint64), Qt::Uninitialized);
            const quint64 parts[4] = {quint64(list), quint64(count), print[0], print[1]};
            std::memcpy(key.data(), parts, sizeof parts);
            // putKept calls this function, if at all, before it returns, so `start` still marks
            // the beginning of the run; it is moved on only afterwards.
            stream.putKept(key, [&] {
                body.clear();
                for (auto it = start; it != end; ++it)
                    putElement(body, it.key(), *it, numbers);
                return body;
            });
            start = end;
            print[0] = print[1] = 0;
            count = size = 0;
        };
        for (auto it = elements.cbegin(); it != elements.cend();) {
            printElement(it.key(), *it, numbers, print);
            ++count;
            // A rough size, with 32 bytes assumed for the stamps and the rest. It only decides
            // where a run is cut, so it need not be exact, but another estimate would cut
            // elsewhere and miss the kept runs.
            size += it.key().size() + it->record.value.size() + 32;
            // The cut hangs on the key's own hash, with a fixed seed, and not on a running number.
            // An added or removed element thus changes the run around it, while cuts further on
            // can stay where they were.
            const bool ends = (qHash(it.key(), 0) & kPieceEndMask) == 0 || size >= kMaximumPiece;
            // Advanced before the run is written, because putRun takes the end as the position
            // after the last element.
            ++it;
            if (ends)
                putRun(it);
        }
        // What follows the last cut in a list forms a run as well.
        if (count > 0)
            putRun(elements.cend());
    }
    return stream.finish();
}

// With a cache the elements are deflated in runs, without one in a single continuous stream.
// Either way the result is one zlib stream that the same readers understand.
bool encodeElements(const SyncState &state, const QHash<QString, quint32> &nodes, QByteArray &out,
                    SyncReplicaFile::KeptPieces *kept)
{
    if (kept)
        return encodeElementsInPieces(state, nodes, out, *kept);
    DeflatingWriter writer(out);
    QByteArray &body = writer.piece();
    NodeNumbers numbers(nodes);
    for (int list = 0; list < SyncState::ListCount; ++list) {
        const SyncState::Elements &elements = state.elements(SyncState::List(list));
        putVarint(body, quint64(elements.size()));
        for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
            putElement(body, it.key(), *it, numbers);
            // Called between elements, when the piece may be deflated and emptied.
            writer.wrote();
        }
    }
    return writer.finish();
}

// One element as format 2 writes it, from either reader.
template <typename Reader>
bool readElement(Reader &in, const QList<HlcStamp::Node> &nodes, qint64 maximumMillis, QString &key, SyncState::Element &e, bool &ahead)
{
    // Checks the numbers before narrowing them and the node before using it as an index. A stamp
    // beyond maximumMillis is only noted in `ahead`; what that means is left to the caller.
    const auto stamp = [&](HlcStamp &s) {
        const quint64 millis = in.varint();
        const quint64 counter = in.varint();
        const quint64 node = in.varint();
        if (millis > quint64(std::numeric_limits<qint64>::max()) || counter > std::numeric_limits<quint32>::max() ||
            node >= quint64(nodes.size())) {
            in.ok = false;
            return;
        }
        s = {qint64(millis), quint32(counter), nodes[qsizetype(node)]};
        ahead = ahead || s.millis > maximumMillis;
    };
    const quint64 keySize = in.varint();
    if (!in.ok || keySize == 0 || keySize > quint64(kReplicaMaximumTextLength))
        return false;
    // Copied into a QString at once, since the next read may move the bytes the view points to.
    key = QString::fromUtf8(in.bytes(keySize));
    const QByteArrayView flagBytes = in.bytes(1);
    if (!in.ok)
        return false;
    const quint8 flags = quint8(flagBytes[0]);
    e.present.value = flags & kReplicaPresent;
    stamp(e.present.stamp);
    if (flags & kReplicaRecordStampShared)
        e.record.stamp = e.present.stamp;
    else
        stamp(e.record.stamp);
    const quint64 recordSize = in.varint();
    if (recordSize > quint64(kReplicaMaximumRecordSize))
        in.ok = false;
    e.record.value = in.bytes(recordSize).toByteArray();
    if (flags & kReplicaOrderStampShared)
        e.order.stamp = e.present.stamp;
    else
        stamp(e.order.stamp);
    const quint64 order = in.varint();
    if (flags & kReplicaOrderWhole) {
        // Undoes the folding of putElement: 5 gives 2 ^ -1, which is -3.
        e.order.value = double(qint64(order >> 1) ^ -qint64(order & 1));
    } else {
        std::memcpy(&e.order.value, &order, sizeof order);
    }
    // An infinite or NaN order is refused. NaN compares false with everything, so sorting by order
    // would have no consistent result.
    return in.ok && std::isfinite(e.order.value);
}

// Reads each list as its count followed by that many elements, then insists on the end of the
// stream. On false the state may be partly filled, so the caller must not use it.
bool decodeElements(InflatingReader &in, const QList<HlcStamp::Node> &nodes, qint64 maximumMillis, SyncState &state, QString *error)
{
    bool ahead = false;
    const auto damaged = [&] {
        if (in.tooLarge)
            setReplicaError(error, QStringLiteral("larger than %1 bytes unpacked").arg(kMaximumInflatedSize));
        else
            setReplicaError(error, QStringLiteral("damaged"));
        return false;
    };
    for (int list = 0; list < SyncState::ListCount && in.ok; ++list) {
        const quint64 count = in.varint();
        if (!in.ok || count > SyncReplicaFile::kMaximumElements)
            return damaged();
        SyncState::Elements &elements = state.elements(SyncState::List(list));
        // The reservation is capped, so a wrong count cannot claim memory for elements that never
        // come; a longer list simply grows as it is read.
        elements.reserve(qsizetype(std::min<quint64>(count, 1'000'000)));
        for (quint64 i = 0; i < count && in.ok; ++i) {
            QString key;
            SyncState::Element e;
            if (!readElement(in, nodes, maximumMillis, key, e, ahead))
                return damaged();
            // A key said twice is damage; the file is refused whole, so the second may overwrite.
            const qsizetype before = elements.size();
            elements.insert(key, std::move(e));
            // A size that did not grow means that the key was there already.
            if (elements.size() == before)
                return damaged();
        }
    }
    if (!in.ok || !in.atEnd())
        return damaged();
    // Tested after the damage checks, so this reason is given only for a file that is otherwise
    // intact.
    if (ahead)
        return setReplicaError(error, QStringLiteral("stamped more than a day ahead of this machine's clock")), false;
    return true;
}

// The bytes of one run, inflated.
class RunReader {
public:
    // Has the same ok, varint() and bytes() as InflatingReader, which is all readElement needs.
    // The whole run is in memory here, so its views hold as long as the data given to it.
    explicit RunReader(QByteArrayView data) : m_data(data) {}

    bool ok = true;

    quint64 varint()
    {
        const std::optional<quint64> value = readReplicaVarint([this]() -> std::optional<quint8> {
            if (m_at == m_data.size())
                return std::nullopt;
            return quint8(m_data[m_at++]);
        });
        ok = ok && value;
        return value.value_or(0);
    }
    QByteArrayView bytes(quint64 size)
    {
        // Compared with what is left rather than by adding to m_at, so a huge size cannot overflow
        // the test.
        if (!ok || size > quint64(kReplicaMaximumRecordSize) || size > quint64(m_data.size() - m_at))
            return ok = false, QByteArrayView();
        const QByteArrayView view = m_data.sliced(m_at, qsizetype(size));
        m_at += qsizetype(size);
        return view;
    }
    bool atEnd() const { return m_at == m_data.size(); }

private:
    QByteArrayView m_data;
    qsizetype m_at = 0;
};

// The elements as the runs give them, in the file's order: each list's count, then its elements.
class RunItems {
public:
    // Accepts counts and elements only in the order a file may have them, whether they were just
    // inflated or come from a kept run, and puts the elements into the state.
    RunItems(SyncState &state, qint64 maximumMillis) : m_state(state), m_maximumMillis(maximumMillis) {}

    bool count(quint64 count)
    {
        // A new count is refused while elements of the current list are outstanding, and after the
        // last list.
        if (m_left > 0 || m_list + 1 >= SyncState::ListCount || count > SyncReplicaFile::kMaximumElements)
            return false;
        ++m_list;
        m_left = count;
        m_state.elements(SyncState::List(m_list)).reserve(qsizetype(std::min<quint64>(count, 1'000'000)));
        return true;
    }
    int list() const { return m_list; }
    bool element(const QString &key, const SyncState::Element &e)
    {
        if (m_left == 0 || m_list < 0)
            return false;
        // Tested here as well as while reading, because elements from kept runs do not pass
        // through readElement and the limit may differ between calls.
        if (e.present.stamp.millis > m_maximumMillis || e.record.stamp.millis > m_maximumMillis || e.order.stamp.millis > m_maximumMillis)
            return false;
        SyncState::Elements &elements = m_state.elements(SyncState::List(m_list));
        const qsizetype before = elements.size();
        elements.insert(key, e);
        --m_left;
        // False if the key was in the list already.
        return elements.size() != before;
    }
    // Also true when the last list is full; count() then refuses whatever else follows.
    bool expectsCount() const { return m_left == 0; }
    bool done() const { return m_left == 0 && m_list == SyncState::ListCount - 1; }

private:
    SyncState &m_state;
    qint64 m_maximumMillis;
    // No list has begun: a count has to come first.
    int m_list = -1;
    quint64 m_left = 0;
};

// The bytes of one run, read as items; false where they do not end with an item.
bool readRun(QByteArrayView raw, const QList<HlcStamp::Node> &nodes, qint64 maximumMillis, RunItems &items,
             QList<SyncReplicaFile::KeptRuns::Item> &out)
{
    // An item must lie entirely within the run. Runs written here keep to that; for a stream cut
    // elsewhere this fails, and the caller reads it whole.
    RunReader in(raw);
    bool ahead = false;
    while (!in.atEnd()) {
        SyncReplicaFile::KeptRuns::Item item;
        if (items.expectsCount()) {
            item.count = in.varint();
            if (!in.ok || !items.count(item.count))
                return false;
        } else {
            SyncState::Element element;
            // A stamp too far ahead just gives false here. The whole read that follows finds it
            // again and reports the reason.
            if (!readElement(in, nodes, maximumMillis, item.key, element, ahead) || ahead || !items.element(item.key, element))
                return false;
        }
        // Taken after count() has moved on, so the item of a count carries the number of the list
        // it opens.
        item.list = items.list();
        out.append(std::move(item));
    }
    return true;
}

// A run of this version holds at most about kMaximumPiece and one element more: a stream not made of
// such runs is read whole at once, not inflated here first.
constexpr qsizetype kMaximumRunSize = 3 * 1024 * 1024;
// The length field of an empty stored block and its complement, the last bytes of a full flush.
// The length is given explicitly because the text starts with zero bytes, which would otherwise
// end it.
const QByteArrayView kFullFlushEnd("\x00\x00\xff\xff", 4);

// Serves only to find a candidate among the kept runs; the bytes themselves are compared
// afterwards.
size_t runHash(QByteArrayView bytes)
{
    return qHashBits(bytes.data(), size_t(bytes.size()), QHashSeed::globalSeed());
}

// Inflates one run from where the stream starts afresh up to the empty stored block a full flush ends
// it with, or up to the end of the stream. The input it used, or -1.
qsizetype inflateRun(z_stream &stream, QByteArrayView in, QByteArray &out, bool &last)
{
    if (inflateReset(&stream) != Z_OK)
        return -1;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    stream.avail_in = uInt(in.size());
    // Emptied but not released, so one buffer serves run after run.
    out.resize(0);
    qsizetype blockStart = 0;
    last = false;
    for (;;) {
        // Less than 64 KiB of room makes the buffer grow: 256 KiB, 512 KiB, 1 MiB, 2 MiB and at
        // last 3 MiB. Beyond that the run is given up.
        if (out.size() - qsizetype(stream.total_out) < 64 * 1024) {
            if (out.size() >= kMaximumRunSize)
                return -1;
            out.resize(std::min(kMaximumRunSize, std::max<qsizetype>(256 * 1024, out.size() * 2)));
        }
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        // Z_BLOCK makes inflate stop at block boundaries, the only places where a full flush can
        // be recognised.
        const int status = inflate(&stream, Z_BLOCK);
        const qsizetype used = qsizetype(stream.total_in);
        if (status == Z_STREAM_END) {
            out.resize(qsizetype(stream.total_out));
            last = true;
            return used;
        }
        // Z_BUF_ERROR with a full output only asks for more room; every other status means that
        // the run cannot be read.
        if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_out == 0))
            return -1;
        // Bit 128 says that a block has just ended, and the low three bits that no input bits are
        // left over, so this is a byte boundary. The block must also have produced nothing: the
        // same four bytes can occur within compressed data, where they end no run.
        if ((stream.data_type & 128) && (stream.data_type & 7) == 0 && used >= 4 && qsizetype(stream.total_out) == blockStart &&
            in.sliced(used - 4, 4) == kFullFlushEnd) {
            out.resize(qsizetype(stream.total_out));
            return used;
        }
        // The next block starts here in the output; the test above compares with it to see whether
        // that block was empty.
        if (stream.data_type & 128)
            blockStart = qsizetype(stream.total_out);
        // All input is used and neither a flush nor the end of the stream has come: the data is
        // cut short.
        if (stream.avail_in == 0 && stream.avail_out > 0)
            return -1;
    }
}

// The elements read run by run: a run whose deflated bytes the kept ones hold gives its items again,
// the others are inflated. The same state as decodeElements, or false (the caller reads it whole).
bool decodeElementsInRuns(const QByteArray &file, qsizetype compressedAt, const QStringList &nodes, const QList<HlcStamp::Node> &handles,
                          qint64 maximumMillis, qint64 bound,
                          SyncReplicaFile::KeptRuns &kept, SyncState &state)
{
    using Kept = SyncReplicaFile::KeptRuns;
    const QByteArrayView all(file);
    const qsizetype end = all.size() - kReplicaHashSize;
    // At least the two bytes of the zlib head and the four of the checksum.
    if (end - compressedAt < 2 + 4)
        return false;
    const quint8 cmf = quint8(all[compressedAt]);
    const quint8 flg = quint8(all[compressedAt + 1]);
    // The head must name deflate, a window of at most 32 KiB and no preset dictionary, and as a
    // 16-bit number be a multiple of 31: 0x789c is 30876, or 31 * 996. Any other head is left to
    // the whole read.
    if ((cmf & 0x0f) != Z_DEFLATED || (cmf >> 4) > 7 || (flg & 0x20) || (quint32(cmf) * 256 + flg) % 31 != 0)
        return false;
    // The runs hold node numbers, not names. Under another node table the same bytes mean other
    // nodes, so nothing kept can be used.
    if (kept.nodes != nodes)
        kept = Kept();
    // A stream deflated whole, with no run ended by a full flush.
    if (all.sliced(0, end).indexOf(kFullFlushEnd, compressedAt + 2) < 0)
        return false;
    // Built aside and moved into `kept` only at the end, because the kept runs of the previous
    // file are needed until then.
    Kept next;
    // The runs are noted as offsets into this file, so it has to be kept along with them.
    next.file = file;
    next.nodes = nodes;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // Ends the inflate stream on every way out of the function.
    struct End {
        z_stream &stream;
        ~End() { inflateEnd(&stream); }
    } ending{stream};
    RunItems items(state, maximumMillis);
    uLong adler = 1;
    qint64 inflated = 0;
    QByteArray raw;
    qsizetype at = compressedAt + 2;
    for (;;) {
        // A kept run starting here, ended by one of the next full flushes.
        const Kept::Run *found = nullptr;
        for (qsizetype from = at; !kept.runs.isEmpty();) {
            const qsizetype mark = all.sliced(0, end).indexOf(kFullFlushEnd, from);
            // No kept run is longer than kept.longest, so looking further ahead is pointless.
            if (mark < 0 || mark + 4 - at > kept.longest)
                break;
            const qsizetype length = mark + 4 - at;
            // The four bytes can also turn up inside a run, so a mark that leads to no kept run is
            // passed by one byte and the next one tried.
            from = mark + 1;
            // A cheap test first: only lengths that occur among the kept runs are worth hashing.
            if (!kept.lengths.contains(length))
                continue;
            const QByteArrayView bytes = all.sliced(at, length);
            const auto run = kept.runs.constFind(runHash(bytes));
            if (run != kept.runs.cend() && run->length == length && QByteArrayView(kept.file).sliced(run->at, length) == bytes) {
                found = &*run;
                break;
            }
        }
        if (found) {
            // Each element in the list it was read in: a run of elements that moved to another is
            // read whole (a count stands wherever it stands: empty lists share theirs).
            for (const Kept::Item &item : found->items) {
                // An empty key marks the item of a count; readElement refuses a key of length
                // zero.
                if (item.key.isEmpty()) {
                    if (!items.count(item.count))
                        return false;
                    continue;
                }
                // The element is taken from the state of the previous read instead of being parsed
                // again. as_const keeps the access from detaching, and so copying, that state.
                const SyncState::Elements &before = std::as_const(kept.state).elements(SyncState::List(item.list));
                const auto element = before.constFind(item.key);
                if (items.list() != item.list || element == before.cend() || !items.element(item.key, *element))
                    return false;
            }
            inflated += found->size;
            // Kept runs count towards the bound with their inflated size, so it limits the same
            // total as in a whole read.
            if (inflated > bound)
                return false;
            adler = adler32_combine(adler, found->adler, z_off_t(found->size));
            Kept::Run run = *found;
            // The run may stand elsewhere in the new file, and from now on its offset must refer
            // to that one.
            run.at = at;
            next.runs.insert(runHash(all.sliced(at, run.length)), std::move(run));
            next.lengths.insert(found->length);
            next.longest = std::max(next.longest, found->length);
            at += found->length;
            continue;
        }
        bool last = false;
        // Counts the runs that had to be inflated in this call.
        ++next.inflated;
        const qsizetype used = inflateRun(stream, all.sliced(at, end - at), raw, last);
        if (used < 0)
            return false;
        inflated += raw.size();
        if (inflated > bound)
            return false;
        Kept::Run run;
        run.at = at;
        run.length = used;
        run.size = raw.size();
        run.adler = quint32(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size())));
        if (!readRun(raw, handles, maximumMillis, items, run.items))
            return false;
        adler = adler32_combine(adler, run.adler, z_off_t(run.size));
        at += used;
        if (last) {
            // The stream's own check of everything inflated follows it, and nothing else.
            if (end - at != 4 || !items.done())
                return false;
            quint32 told = 0;
            for (int i = 0; i < 4; ++i)
                told = (told << 8) | quint8(all[at + i]);
            // The checksum covers kept and inflated runs together, so it also confirms that the
            // kept ones were fitted in correctly.
            if (told != quint32(adler))
                return false;
            break;
        }
        // The last run never gets here. It ends with the stream and not with a full flush, so the
        // search above could not find it again.
        if (run.length > 0) {
            next.lengths.insert(run.length);
            next.longest = std::max(next.longest, run.length);
            next.runs.insert(runHash(all.sliced(run.at, run.length)), std::move(run));
        }
    }
    // The state goes with the runs, since their items hold only keys and the elements are looked
    // up in it.
    next.state = state;
    kept = std::move(next);
    return true;
}

// Format 1, as earlier versions wrote it.
bool decodeElementsV1(QDataStream &in, const QList<HlcStamp::Node> &nodes, qint64 maximumMillis, SyncState &state, QString *error)
{
    // Reads the fields through QDataStream in a fixed order, with all three stamps written out for
    // each element and the presence and order as plain values. Errors are gathered in `valid` and
    // end the loops.
    bool valid = in.status() == QDataStream::Ok;
    bool ahead = false;
    const auto stamp = [&](HlcStamp &s) {
        quint32 node = 0;
        in >> s.millis >> s.counter >> node;
        // Checked before it is used as an index.
        if (node >= quint32(nodes.size()))
            valid = false;
        else
            s.node = nodes[node];
        ahead = ahead || s.millis > maximumMillis;
    };
    for (int list = 0; list < SyncState::ListCount && valid; ++list) {
        quint32 count = 0;
        in >> count;
        if (in.status() != QDataStream::Ok || count > SyncReplicaFile::kMaximumElements) {
            valid = false;
            break;
        }
        SyncState::Elements &elements = state.elements(SyncState::List(list));
        elements.reserve(qsizetype(std::min<quint32>(count, 1'000'000)));
        for (quint32 i = 0; i < count && valid; ++i) {
            QString key;
            SyncState::Element e;
            in >> key;
            stamp(e.present.stamp);
            in >> e.present.value;
            stamp(e.record.stamp);
            in >> e.record.value;
            stamp(e.order.stamp);
            in >> e.order.value;
            // A key that is already in the list is refused before it can overwrite the first one.
            if (in.status() != QDataStream::Ok || !std::isfinite(e.order.value) || key.isEmpty() || elements.contains(key))
                valid = false;
            else
                elements.insert(key, e);
        }
    }
    if (!valid || in.status() != QDataStream::Ok || !in.atEnd())
        return setReplicaError(error, QStringLiteral("damaged")), false;
    if (ahead)
        return setReplicaError(error, QStringLiteral("stamped more than a day ahead of this machine's clock")), false;
    return true;
}

} // namespace

QByteArray SyncReplicaFile::encode(const SyncReplica &replica)
{
    return encodeWithState(replica, encodeState(replica.state));
}

// Goes over the state twice: first to number the node names in the order they appear, then to
// write the elements with these numbers. Gives an empty array if deflating fails.
QByteArray SyncReplicaFile::encodeState(const SyncState &state, KeptPieces *kept)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    QHash<QString, quint32> nodes;
    QStringList nodeNames;
    const QString *last = nullptr;
    const auto node = [&](const QString &name) {
        // Neighbouring stamps often share a node, so the hash is asked only when the name changes.
        if (last && *last == name)
            return;
        last = &name;
        if (!nodes.contains(name)) {
            nodeNames.append(name);
            nodes.insert(name, quint32(nodeNames.size() - 1));
        }
    };
    for (int list = 0; list < SyncState::ListCount; ++list) {
        for (const SyncState::Element &e : state.elements(SyncState::List(list))) {
            node(e.present.stamp.node);
            node(e.record.stamp.node);
            node(e.order.stamp.node);
        }
    }
    out << quint32(nodeNames.size());
    for (const QString &name : nodeNames)
        out << name;
    // As a byte array of the stream would be, its size in front: deflated straight into place.
    const qsizetype sizeAt = bytes.size();
    // A placeholder, since the deflated size is known only afterwards.
    out << quint32(0);
    // The elements are appended to the array directly, past the stream's own position. Nothing may
    // be written through `out` after this, as it would land on top of them.
    if (!encodeElements(state, nodes, bytes, kept))
        return {};
    // The size does not include its own four bytes. They are filled in highest byte first, as
    // QDataStream writes a quint32: 300 becomes 00 00 01 2C.
    const quint32 size = quint32(bytes.size() - sizeAt - qsizetype(sizeof(quint32)));
    for (int i = 0; i < 4; ++i)
        bytes[sizeAt + i] = char(quint8(size >> (24 - 8 * i)));
    return bytes;
}

// Takes only the head fields from `head`; its state is not looked at. The elements are those in
// encodedState, which must come from encodeState.
QByteArray SyncReplicaFile::encodeWithState(const SyncReplica &head, const QByteArray &encodedState)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // Written raw: operator<< would put a length before the magic, and decodeWith looks for it
        // at the very start.
        out.writeRawData(kReplicaMagic.constData(), int(kReplicaMagic.size()));
        out << kReplicaFormatVersion << head.machineId << head.machineName << head.writtenMillis << head.localFingerprint
            << head.hostId;
    }
    bytes.reserve(bytes.size() + encodedState.size() + kReplicaHashSize);
    bytes.append(encodedState);
    // Covers everything before it, so it has to be appended last.
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return bytes;
}

// Checks from the outside in: size, magic, digest, head, node table, elements. With `kept` the
// elements are first tried run by run. The first check that fails sets the error text.
std::optional<SyncReplica> SyncReplicaFile::decodeWith(const QByteArray &bytes, KeptRuns *kept, QString *error, qint64 maximumMillis)
{
    if (bytes.size() > kMaximumSize) {
        setReplicaError(error, QStringLiteral("larger than %1 bytes").arg(kMaximumSize));
        return std::nullopt;
    }
    if (bytes.size() < kReplicaMagic.size() + kReplicaHashSize || !bytes.startsWith(kReplicaMagic)) {
        setReplicaError(error, QStringLiteral("not a replica file"));
        return std::nullopt;
    }
    const QByteArrayView body(bytes.constData(), bytes.size() - kReplicaHashSize);
    // Done before anything is parsed, so a file that was only partly written or copied is refused
    // here.
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(kReplicaHashSize)) {
        setReplicaError(error, QStringLiteral("incomplete or damaged"));
        return std::nullopt;
    }
    // Borrows the memory of `bytes` without copying it, and is valid only as long as that is.
    const QByteArray content = QByteArray::fromRawData(body.constData(), body.size());
    QDataStream in(content);
    in.setVersion(QDataStream::Qt_6_0);
    in.skipRawData(int(kReplicaMagic.size()));

    SyncReplica replica;
    quint32 version = 0;
    in >> version;
    if (version != kReplicaFormatVersion && version != kReplicaFormatVersionOne) {
        setReplicaError(error, QStringLiteral("written in format %1, which this version cannot read").arg(version));
        return std::nullopt;
    }
    in >> replica.machineId >> replica.machineName >> replica.writtenMillis >> replica.localFingerprint;
    if (replica.machineId.isEmpty() || replica.machineId.size() > kReplicaMaximumTextLength)
        return setReplicaError(error, QStringLiteral("without a machine id")), std::nullopt;
    // An overlong name is cut, while an overlong id refuses the file: the id tells machines apart
    // and must not be altered.
    replica.machineName.truncate(kReplicaMaximumTextLength);
    if (version != kReplicaFormatVersionOne)
        in >> replica.hostId;

    quint32 nodeCount = 0;
    in >> nodeCount;
    if (in.status() != QDataStream::Ok || nodeCount > kReplicaMaximumNodes)
        return setReplicaError(error, QStringLiteral("damaged header")), std::nullopt;
    QStringList nodes;
    for (quint32 i = 0; i < nodeCount && in.status() == QDataStream::Ok; ++i) {
        QString name;
        in >> name;
        nodes.append(name);
    }
    if (in.status() != QDataStream::Ok)
        return setReplicaError(error, QStringLiteral("damaged header")), std::nullopt;
    // Each node once: its stamps share it.
    const QList<HlcStamp::Node> handles(nodes.cbegin(), nodes.cend());
    if (version == kReplicaFormatVersionOne) {
        // Format 1 has no runs, so what was kept from another file is dropped.
        if (kept)
            *kept = KeptRuns();
        if (!decodeElementsV1(in, handles, maximumMillis, replica.state, error))
            return std::nullopt;
        return replica;
    }
    // The deflated elements are read where they lie, as they inflate.
    quint32 compressedSize = 0;
    in >> compressedSize;
    // The elements are read straight from memory and not through the stream, so their offset is
    // needed.
    const qint64 compressedAt = in.device() ? in.device()->pos() : -1;
    // The stated size must match the rest of the content exactly, which leaves no room for
    // anything after the elements.
    if (in.status() != QDataStream::Ok || compressedAt < 0 || compressedSize >= 0xfffffffe ||
        content.size() - compressedAt != qint64(compressedSize))
        return setReplicaError(error, QStringLiteral("damaged")), std::nullopt;
    // 10 KiB of deflated data may unpack to 1000 KiB plus 1 MiB. The fixed part lets small, very
    // repetitive files through.
    const qint64 bound = std::min(kMaximumInflatedSize, kMaximumInflationRatio * compressedSize + 1024 * 1024);
    if (kept) {
        // Passes `bytes` and not `content`: the kept runs hold on to the file beyond this call,
        // and `content` only borrows its memory.
        if (decodeElementsInRuns(bytes, qsizetype(compressedAt), nodes, handles, maximumMillis, bound, *kept, replica.state))
            return replica;
        // Whatever the runs could not tell, the whole stream does, with its reason.
        *kept = KeptRuns();
        // The failed attempt may have filled in some elements. Left there, they would make the
        // whole read see each of them as a key said twice.
        replica.state = SyncState();
    }
    InflatingReader elements(QByteArrayView(content.constData() + compressedAt, compressedSize), bound);
    if (!decodeElements(elements, handles, maximumMillis, replica.state, error))
        return std::nullopt;
    return replica;
}

std::optional<SyncReplica> SyncReplicaFile::decode(const QByteArray &bytes, QString *error, qint64 maximumMillis)
{
    return decodeWith(bytes, nullptr, error, maximumMillis);
}

std::optional<SyncReplica> SyncReplicaFile::decode(const QByteArray &bytes, KeptRuns &kept, QString *error, qint64 maximumMillis)
{
    std::optional<SyncReplica> replica = decodeWith(bytes, &kept, error, maximumMillis);
    // Refusals ahead of the elements leave the cache untouched in decodeWith, so it is cleared
    // here: after any failure the next read starts with no runs.
    if (!replica)
        kept = KeptRuns();
    return replica;
}

// Reads only the front of the file and does not check the digest, so a result says nothing about
// whether the rest is intact. Gives nothing for a file that cannot be opened, has another magic or
// is in an unknown format.
std::optional<QByteArray> SyncReplicaFile::peekLocalFingerprint(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // If the fields up to the fingerprint do not fit into this much, the stream runs short and the
    // result is nullopt.
    const QByteArray head = file.read(64 * 1024);
    if (!head.startsWith(kReplicaMagic))
        return std::nullopt;
    QDataStream in(head);
    in.setVersion(QDataStream::Qt_6_0);
    in.skipRawData(int(kReplicaMagic.size()));
    quint32 version = 0;
    QString machineId, machineName;
    qint64 written = 0;
    QByteArray fingerprint;
    in >> version >> machineId >> machineName >> written >> fingerprint;
    if (in.status() != QDataStream::Ok || (version != kReplicaFormatVersion && version != kReplicaFormatVersionOne))
        return std::nullopt;
    return fingerprint;
}
