#include "SyncReplicaFile.h"

#include <cmath>

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QHash>

namespace {

const QByteArray kReplicaMagic = QByteArrayLiteral("DDRSYNC1");
constexpr quint32 kReplicaFormatVersion = 1;
constexpr int kReplicaHashSize = 32;
constexpr quint32 kReplicaMaximumNodes = 100'000;
constexpr int kReplicaMaximumTextLength = 4096;

void setReplicaError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QByteArray SyncReplicaFile::encode(const SyncReplica &replica)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out.writeRawData(kReplicaMagic.constData(), int(kReplicaMagic.size()));
        out << kReplicaFormatVersion << replica.machineId << replica.machineName << replica.writtenMillis
            << replica.localFingerprint;

        QHash<QString, quint32> nodes;
        QStringList nodeNames;
        const auto node = [&](const QString &name) {
            auto it = nodes.constFind(name);
            if (it != nodes.cend())
                return *it;
            nodeNames.append(name);
            return *nodes.insert(name, quint32(nodeNames.size() - 1));
        };
        for (int list = 0; list < SyncState::ListCount; ++list) {
            for (const SyncState::Element &e : replica.state.elements(SyncState::List(list))) {
                node(e.present.stamp.node);
                node(e.record.stamp.node);
                node(e.order.stamp.node);
            }
        }
        out << quint32(nodeNames.size());
        for (const QString &name : nodeNames)
            out << name;
        const auto stamp = [&](const HlcStamp &s) { out << s.millis << s.counter << nodes.value(s.node); };
        for (int list = 0; list < SyncState::ListCount; ++list) {
            const SyncState::Elements &elements = replica.state.elements(SyncState::List(list));
            out << quint32(elements.size());
            for (auto it = elements.cbegin(); it != elements.cend(); ++it) {
                out << it.key();
                stamp(it->present.stamp);
                out << it->present.value;
                stamp(it->record.stamp);
                out << it->record.value;
                stamp(it->order.stamp);
                out << it->order.value;
            }
        }
    }
    bytes.append(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    return bytes;
}

std::optional<SyncReplica> SyncReplicaFile::decode(const QByteArray &bytes, QString *error)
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
    if (version != kReplicaFormatVersion) {
        setReplicaError(error, QStringLiteral("written in format %1, which this version cannot read").arg(version));
        return std::nullopt;
    }
    in >> replica.machineId >> replica.machineName >> replica.writtenMillis >> replica.localFingerprint;
    if (replica.machineId.isEmpty() || replica.machineId.size() > kReplicaMaximumTextLength)
        return setReplicaError(error, QStringLiteral("without a machine id")), std::nullopt;
    replica.machineName.truncate(kReplicaMaximumTextLength);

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
    bool valid = in.status() == QDataStream::Ok;
    const auto stamp = [&](HlcStamp &s) {
        quint32 node = 0;
        in >> s.millis >> s.counter >> node;
        if (node >= quint32(nodes.size()))
            valid = false;
        else
            s.node = nodes[node];
    };
    for (int list = 0; list < SyncState::ListCount && valid; ++list) {
        quint32 count = 0;
        in >> count;
        if (in.status() != QDataStream::Ok || count > kMaximumElements) {
            valid = false;
            break;
        }
        SyncState::Elements &elements = replica.state.elements(SyncState::List(list));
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
    if (!valid || in.status() != QDataStream::Ok || !in.atEnd()) {
        setReplicaError(error, QStringLiteral("damaged"));
        return std::nullopt;
    }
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
    if (in.status() != QDataStream::Ok || version != kReplicaFormatVersion)
        return std::nullopt;
    return fingerprint;
}
