#include "SyncReplicaFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <zlib.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QHash>

namespace {

const QByteArray kReplicaMagic = QByteArrayLiteral("DDRSYNC1");
constexpr quint32 kReplicaFormatVersionOne = 1;
constexpr quint32 kReplicaFormatVersion = 2;
constexpr int kReplicaHashSize = 32;
constexpr quint32 kReplicaMaximumNodes = 100'000;
constexpr int kReplicaMaximumTextLength = 4096;
constexpr qint64 kReplicaMaximumRecordSize = 1024 * 1024;
constexpr qint64 kMaximumInflatedSize = qint64(1024) * 1024 * 1024;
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
    kReplicaPresent = 1,
    kReplicaRecordStampShared = 2,
    kReplicaOrderStampShared = 4,
    kReplicaOrderWhole = 8,
};

void putVarint(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(quint8(value) | 0x80));
        value >>= 7;
    }
    out.append(char(quint8(value)));
}

struct ReplicaBodyReader {
    const char *at;
    const char *end;
    bool ok = true;

    quint64 varint()
    {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at == end) {
                ok = false;
                return 0;
            }
            const quint8 byte = quint8(*at++);
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        ok = false;
        return 0;
    }
    QByteArrayView bytes(quint64 size)
    {
        if (quint64(end - at) < size) {
            ok = false;
            return {};
        }
        const QByteArrayView view(at, qsizetype(size));
        at += size;
        return view;
    }
};

QByteArray deflated(const QByteArray &body)
{
    uLongf size = compressBound(uLong(body.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(body.constData()),
                  uLong(body.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.truncate(qsizetype(size));
    return out;
}

// Inflates at most the bound: a small file never becomes a large allocation.
std::optional<QByteArray> inflated(QByteArrayView compressed, qint64 bound)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (out.size() >= bound + 1)
            break;
        const qsizetype chunk = qsizetype(std::min<qint64>(qint64(1) << 20, bound + 1 - out.size()));
        const qsizetype old = out.size();
        out.resize(old + chunk);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + old);
        stream.avail_out = uInt(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(old + chunk - qsizetype(stream.avail_out));
    }
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0 && out.size() <= bound;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return out;
}

QByteArray encodeElements(const SyncState &state, const QHash<QString, quint32> &nodes)
{
    QByteArray body;
    const auto stamp = [&](const HlcStamp &s) {
        putVarint(body, quint64(s.millis));
        putVarint(body, s.counter);
        putVarint(body, nodes.value(s.node));
    };
    for (int list = 0; list < SyncState::ListCount; ++list) {
        const SyncState::Elements &elements = state.elements(SyncState::List(list));
        putVarint(body, quint64(elements.size()));
        for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
            const QByteArray key = it.key().toUtf8();
            putVarint(body, quint64(key.size()));
            body.append(key);
            const SyncState::Element &e = *it;
            const double order = e.order.value;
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
                putVarint(body, (quint64(n) << 1) ^ quint64(n >> 63));
            } else {
                quint64 bits = 0;
                std::memcpy(&bits, &order, sizeof bits);
                putVarint(body, bits);
            }
        }
    }
    return body;
}

bool decodeElements(QByteArrayView body, const QStringList &nodes, qint64 maximumMillis, SyncState &state, QString *error)
{
    ReplicaBodyReader in{body.data(), body.data() + body.size()};
    bool ahead = false;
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
    for (int list = 0; list < SyncState::ListCount && in.ok; ++list) {
        const quint64 count = in.varint();
        if (!in.ok || count > SyncReplicaFile::kMaximumElements)
            return setReplicaError(error, QStringLiteral("damaged")), false;
        SyncState::Elements &elements = state.elements(SyncState::List(list));
        elements.reserve(qsizetype(std::min<quint64>(count, 1'000'000)));
        for (quint64 i = 0; i < count && in.ok; ++i) {
            const QByteArrayView keyBytes = in.bytes(in.varint());
            const QByteArrayView flagBytes = in.bytes(1);
            if (!in.ok || keyBytes.isEmpty() || keyBytes.size() > kReplicaMaximumTextLength)
                return setReplicaError(error, QStringLiteral("damaged")), false;
            const quint8 flags = quint8(flagBytes[0]);
            SyncState::Element e;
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
                e.order.value = double(qint64(order >> 1) ^ -qint64(order & 1));
            } else {
                std::memcpy(&e.order.value, &order, sizeof order);
            }
            const QString key = QString::fromUtf8(keyBytes);
            if (!in.ok || !std::isfinite(e.order.value) || elements.contains(key))
                return setReplicaError(error, QStringLiteral("damaged")), false;
            elements.insert(key, std::move(e));
        }
    }
    if (!in.ok || in.at != in.end)
        return setReplicaError(error, QStringLiteral("damaged")), false;
    if (ahead)
        return setReplicaError(error, QStringLiteral("stamped more than a day ahead of this machine's clock")), false;
    return true;
}

// Format 1, as earlier versions wrote it.
bool decodeElementsV1(QDataStream &in, const QStringList &nodes, qint64 maximumMillis, SyncState &state, QString *error)
{
    bool valid = in.status() == QDataStream::Ok;
    bool ahead = false;
    const auto stamp = [&](HlcStamp &s) {
        quint32 node = 0;
        in >> s.millis >> s.counter >> node;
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

QByteArray SyncReplicaFile::encodeState(const SyncState &state)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    QHash<QString, quint32> nodes;
    QStringList nodeNames;
    const auto node = [&](const QString &name) {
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
    out << deflated(encodeElements(state, nodes));
    return bytes;
}

QByteArray SyncReplicaFile::encodeWithState(const SyncReplica &head, const QByteArray &encodedState)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out.writeRawData(kReplicaMagic.constData(), int(kReplicaMagic.size()));
        out << kReplicaFormatVersion << head.machineId << head.machineName << head.writtenMillis << head.localFingerprint
            << head.hostId;
    }
    bytes.reserve(bytes.size() + encodedState.size() + kReplicaHashSize);
    bytes.append(encodedState);
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return bytes;
}

std::optional<SyncReplica> SyncReplicaFile::decode(const QByteArray &bytes, QString *error, qint64 maximumMillis)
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
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(kReplicaHashSize)) {
        setReplicaError(error, QStringLiteral("incomplete or damaged"));
        return std::nullopt;
    }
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
    if (version == kReplicaFormatVersionOne) {
        if (!decodeElementsV1(in, nodes, maximumMillis, replica.state, error))
            return std::nullopt;
        return replica;
    }
    QByteArray compressed;
    in >> compressed;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return setReplicaError(error, QStringLiteral("damaged")), std::nullopt;
    const std::optional<QByteArray> elements =
        inflated(compressed, std::min(kMaximumInflatedSize, kMaximumInflationRatio * compressed.size() + 1024 * 1024));
    if (!elements)
        return setReplicaError(error, QStringLiteral("damaged, or larger than %1 bytes unpacked").arg(kMaximumInflatedSize)),
               std::nullopt;
    if (!decodeElements(*elements, nodes, maximumMillis, replica.state, error))
        return std::nullopt;
    return replica;
}

std::optional<QByteArray> SyncReplicaFile::peekLocalFingerprint(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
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
