/*
 * Keeps a bounded set of thumbnails in one checksummed file and hands the previous run's back. The
 * file is read lazily into m_previous, at the first take(), untaken() or save() that needs it, and
 * m_taken records which of those were handed out. New pictures gather in m_noted through note(),
 * which sets m_dirty, and save() merges both lists into a new file. The members are guarded by
 * m_mutex; the methods ending in Locked expect the caller to hold it.
 */
#include "KeptThumbnails.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include "DataModel/Global.h"
#include "Foundation/CacheFileWriter.h"
#include "Foundation/Paths.h"
#include "Foundation/RegularFile.h"

namespace {

constexpr char kMagic[] = "DDKEPT01";
// Leaves out the terminating zero, so 8 bytes go into the file.
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr qsizetype kChecksumSize = 16; // MD5: it tells a file cut short or altered, nothing more
// The id length, the time in milliseconds and the data length of one entry; it has to match what
// encode() writes.
constexpr qsizetype kEntryOverhead = 4 + 8 + 4;

QByteArray checksum(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

} // namespace

QString KeptThumbnails::defaultPath()
{
    return Paths::cachesDirectory() + QStringLiteral("/kept-thumbnails");
}

// The size of a full file: 8 + 4 + 40 * (16 + 64 + 131072) + 16 = 5246108 bytes. loadLocked()
// passes it as the reading limit, and decode() refuses anything larger.
qsizetype KeptThumbnails::maxFileBytes()
{
    return kMagicSize + 4 + kMaxEntries * (kEntryOverhead + kMaxIdBytes + kMaxThumbnailBytes) + kChecksumSize;
}

KeptThumbnails::KeptThumbnails(QString path) : m_path(std::move(path)) {}

// note() and decode() share this test, so a file cannot bring in an entry that note() would
// refuse. The id is measured in UTF-8 bytes, not in characters.
bool KeptThumbnails::acceptable(const QString &id, const QByteArray &data)
{
    // Only the directory's public pictures: a camera of one's own keeps its files as a bookmark, and
    // its picture must not outlive its removal here.
    return Global::isDirectoryId(id) && id.toUtf8().size() <= kMaxIdBytes && !data.isEmpty()
           && data.size() <= kMaxThumbnailBytes;
}

// The layout is the magic, the entry count, the entries and the checksum; decode() reads in the
// same order, so both must change together. The entries are not tested here, but a single
// unacceptable one makes decode() refuse the whole file.
QByteArray KeptThumbnails::encode(const QList<Entry> &entries)
{
    QByteArray bytes(kMagic, kMagicSize);
    {
        // Appending puts the fields behind the magic, and the inner scope ends the stream before
        // the checksum is added to the same array.
        QDataStream stream(&bytes, QIODevice::Append);
        // A fixed stream version keeps the layout the same under a newer Qt.
        stream.setVersion(QDataStream::Qt_6_0);
        const qsizetype count = std::min<qsizetype>(entries.size(), kMaxEntries);
        stream << quint32(count);
        for (qsizetype i = 0; i < count; ++i) {
            const QByteArray id = entries[i].id.toUtf8();
            stream << quint32(id.size());
            // Raw writes add no length of their own, which is why the length is written just
            // before.
            stream.writeRawData(id.constData(), int(id.size()));
            stream << qint64(entries[i].time.toMSecsSinceEpoch());
            stream << quint32(entries[i].data.size());
            stream.writeRawData(entries[i].data.constData(), int(entries[i].data.size()));
        }
    }
    // The sum covers everything before it, the magic included.
    bytes += checksum(bytes);
    return bytes;
}

std::optional<QList<KeptThumbnails::Entry>> KeptThumbnails::decode(const QByteArray &bytes)
{
    // The smallest file, one with no entries, has 8 + 4 + 16 = 28 bytes, so the count below can
    // always be read.
    if (bytes.size() < kMagicSize + 4 + kChecksumSize || bytes.size() > maxFileBytes()
        || !bytes.startsWith(QByteArrayView(kMagic, kMagicSize)))
        return std::nullopt;
    const QByteArrayView body = QByteArrayView(bytes).first(bytes.size() - kChecksumSize);
    if (checksum(body) != QByteArrayView(bytes).last(kChecksumSize))
        return std::nullopt;
    QByteArray content = body.sliced(kMagicSize).toByteArray();
    QDataStream stream(content);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    stream >> count;
    if (count > quint32(kMaxEntries))
        return std::nullopt;
    QList<Entry> entries;
    QSet<QString> ids;
    for (quint32 i = 0; i < count; ++i) {
        quint32 idSize = 0;
        stream >> idSize;
        // The announced size is checked before memory is taken for it.
        if (stream.status() != QDataStream::Ok || idSize > quint32(kMaxIdBytes))
            return std::nullopt;
        QByteArray id(qsizetype(idSize), Qt::Uninitialized);
        if (stream.readRawData(id.data(), int(idSize)) != int(idSize))
            return std::nullopt;
        qint64 msecs = 0;
        quint32 dataSize = 0;
        stream >> msecs >> dataSize;
        if (stream.status() != QDataStream::Ok || dataSize > quint32(kMaxThumbnailBytes))
            return std::nullopt;
        QByteArray data(qsizetype(dataSize), Qt::Uninitialized);
        if (stream.readRawData(data.data(), int(dataSize)) != int(dataSize))
            return std::nullopt;
        Entry entry{QString::fromUtf8(id), QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC), data};
        // A repeated id, like an unacceptable entry, makes the whole file invalid, so each id
        // occurs once in m_previous.
        if (!acceptable(entry.id, entry.data) || ids.contains(entry.id))
            return std::nullopt;
        ids.insert(entry.id);
        entries.append(std::move(entry));
    }
    // Bytes left over after the last entry mean that the count does not fit the content.
    if (!stream.atEnd())
        return std::nullopt;
    return entries;
}

QString KeptThumbnails::pathLocked()
{
    if (m_path.isEmpty())
        m_path = defaultPath();
    return m_path;
}

void KeptThumbnails::loadLocked()
{
    if (m_loaded)
        return;
    // Set before reading, so a missing or refused file is not tried again in this run; m_previous
    // then stays empty.
    m_loaded = true;
    if (const std::optional<RegularFile::Contents> file = RegularFile::read(pathLocked(), maxFileBytes())) {
        if (std::optional<QList<Entry>> entries = decode(file->bytes))
            m_previous = std::move(*entries);
    }
}

std::optional<KeptThumbnails::Entry> KeptThumbnails::take(const QString &id)
{
    QMutexLocker locker(&m_mutex);
    loadLocked();
    if (m_taken.contains(id))
        return std::nullopt;
    for (const Entry &entry : std::as_const(m_previous)) {
        if (entry.id == id) {
            // The entry stays in m_previous, so save() can still write it if no new picture
            // replaces it.
            m_taken.insert(id);
            return entry;
        }
    }
    return std::nullopt;
}

QList<KeptThumbnails::Entry> KeptThumbnails::untaken(qsizetype count)
{
    QMutexLocker locker(&m_mutex);
    loadLocked();
    QList<Entry> entries;
    for (const Entry &entry : std::as_const(m_previous)) {
        if (entries.size() >= count)
            break;
        if (!m_taken.contains(entry.id))
            entries.append(entry);
    }
    return entries;
}

bool KeptThumbnails::note(const QString &id, const QByteArray &data, const QDateTime &time)
{
    if (!acceptable(id, data))
        return false;
    QMutexLocker locker(&m_mutex);
    // A replaced picture keeps its place, which preserves the order of first storing. The same
    // data with the same time changes nothing and leaves m_dirty alone.
    for (Entry &entry : m_noted) {
        if (entry.id == id) {
            if (entry.data == data && entry.time == time)
                return false;
            entry.data = data;
            entry.time = time;
            m_dirty = true;
            return true;
        }
    }
    // Checked only after the search, so webcams already noted can still be updated when the list
    // is full.
    if (m_noted.size() >= kMaxEntries)
        return false;
    m_noted.append({id, time, data});
    m_dirty = true;
    return true;
}

bool KeptThumbnails::save()
{
    QList<Entry> entries;
    QString path;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_dirty)
            return true;
        // The old file must be in memory before it is replaced, or its entries not noted again
        // would be lost.
        loadLocked();
        path = pathLocked();
        entries = m_noted;
        QSet<QString> ids;
        for (const Entry &entry : std::as_const(m_noted))
            ids.insert(entry.id);
        // This run's entries come first and old ones fill the rest. With 15 noted and 40 old ones,
        // 10 of them for the same webcams, 25 of the other 30 still fit.
        for (const Entry &entry : std::as_const(m_previous)) {
            if (entries.size() >= kMaxEntries)
                break;
            if (!ids.contains(entry.id))
                entries.append(entry);
        }
        // Cleared together with taking the copy: a note() that arrives during the write sets it
        // again, and the next save() picks it up.
        m_dirty = false;
    }
    // The write runs without the lock, so take() and note() do not wait for the disk.
    if (CacheFileWriter::replace(QFileInfo(path).absolutePath(), path, encode(entries)))
        return true;
    QMutexLocker locker(&m_mutex);
    // Nothing new may be noted before the next save(), so the failed one must mark the work as
    // still to be done.
    m_dirty = true;
    return false;
}
