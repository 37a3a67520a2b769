#include "KeyedArchiver.h"

#include "BinaryPropertyList.h"
#include "HugePages.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <QScopeGuard>
#include <QtDebug>

namespace {

constexpr qint64 kReferenceDateMSecs = 978307200000; // 2001-01-01T00:00:00Z
constexpr qint64 kArchiveVersion = 100000;

// Keys of the archive itself start with '$'; the platform escapes a field key that does too.
QString fieldKey(const QString &key)
{
    return key.startsWith(u'$') ? u'$' + key : key;
}

constexpr qint32 kNilValue = -1;
// What an object's kept encoding takes at a guess, and the most one block of them takes.
constexpr qsizetype kRecordingGuess = 256;
constexpr qsizetype kRecordingBlockMaximum = qsizetype(1) << 20;
// A kept list archive takes the changes of at most this many objects, or this share of them, and
// values replaced of at most this share of its bytes.
constexpr qsizetype kMostReplacedItems = 64;
constexpr qsizetype kReplacedShare = 16;
constexpr qsizetype kReplacedBytesShare = 8;

quint64 bigEndianAt(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// Puts other bytes of the same length in place of a leaf of a binary property list, found through
// its offset table; false when the leaf there is not the one expected.
bool replaceLeaf(QByteArray &list, quint64 leaf, const QByteArray &was, QByteArrayView now)
{
    constexpr qsizetype kTrailer = 32;
    if (was.size() != now.size() || list.size() < kTrailer + 8)
        return false;
    const qsizetype trailer = list.size() - kTrailer;
    const int offsetSize = quint8(list[trailer + 6]);
    const quint64 count = bigEndianAt(list, trailer + 8, 8);
    const quint64 table = bigEndianAt(list, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || leaf >= count || table + count * quint64(offsetSize) > quint64(trailer))
        return false;
    const quint64 offset = bigEndianAt(list, qsizetype(table + leaf * quint64(offsetSize)), offsetSize);
    if (offset + quint64(was.size()) > table || QByteArrayView(list.constData() + offset, was.size()) != QByteArrayView(was))
        return false;
    std::memcpy(list.data() + offset, now.data(), size_t(now.size()));
    return true;
}

// A value of a kept archive replaced: the place in the root list of the object whose field it is,
// that object and the value's own object in "$objects", and the leaf it was and is.
struct ValueChange {
    qsizetype place = 0;
    quint64 owner = 0;
    quint64 uid = 0;
    QByteArrayView was;
    QByteArrayView now;
};

// Adds each changed value's leaf to the archive under the root key after its last object, and turns
// the value's entry in "$objects" to it; in place where the bytes are the archive's own and have room.
// False, the archive unchanged, when it is not laid out as the writer lays it out, or when a value is
// not where and what the change says it was.
bool replaceValues(QByteArray &bytes, const QByteArray &rootKey, const std::vector<ValueChange> &changes)
{
    // Read only through this until every check passed: a write would copy bytes the list below shares.
    const QByteArray &view = bytes;
    constexpr qsizetype kTrailer = 32;
    if (view.size() < kTrailer + 8)
        return false;
    const qsizetype trailer = view.size() - kTrailer;
    const int offsetSize = quint8(view[trailer + 6]);
    const int refSize = quint8(view[trailer + 7]);
    const quint64 count = bigEndianAt(view, trailer + 8, 8);
    const quint64 table = bigEndianAt(view, trailer + 24, 8);
    // The offsets right before the trailer, as the writer puts them.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table < 8 || table > quint64(trailer) ||
        quint64(trailer) - table != count * quint64(offsetSize))
        return false;
    std::optional<quint64> objectReferences;
    quint64 added = 0;
    {
        // Read through a list that shares the bytes: it goes before they are written.
        const BinaryPropertyList list(view);
        if (!list.isValid())
            return false;
        using Type = BinaryPropertyList::Type;
        const auto offsetOf = [&](quint64 object) {
            return bigEndianAt(view, qsizetype(table + object * quint64(offsetSize)), offsetSize);
        };
        // Where an array's references start, after its marker and its count where the marker has no room
        // for it; nothing for any other object.
        const auto referencesOf = [&](BinaryPropertyList::Object array) -> std::optional<quint64> {
            if (array >= count || list.type(array) != Type::Array)
                return std::nullopt;
            quint64 at = offsetOf(array);
            const bool counted = (quint8(view[qsizetype(at)]) & 0xF) == 0xF;
            ++at;
            if (counted)
                at += 1 + (quint64(1) << (quint8(view[qsizetype(at)]) & 0xF));
            if (at + quint64(list.count(array)) * quint64(refSize) > table)
                return std::nullopt;
            return at;
        };
        const auto referenceAt = [&](quint64 references, quint64 index) {
            return bigEndianAt(view, qsizetype(references + index * quint64(refSize)), refSize);
        };
        const BinaryPropertyList::Object objects = list.value(list.top(), "$objects");
        objectReferences = referencesOf(objects);
        if (!objectReferences)
            return false;
        const auto uids = quint64(list.count(objects));
        // The root list's items, each an object's UID.
        const BinaryPropertyList::Object rootUid = list.value(list.value(list.top(), "$top"), rootKey);
        if (rootUid >= count || list.type(rootUid) != Type::Uid || list.uid(rootUid) >= uids)
            return false;
        const BinaryPropertyList::Object root = referenceAt(*objectReferences, list.uid(rootUid));
        const BinaryPropertyList::Object items = root < count && list.type(root) == Type::Dictionary ? list.value(root, "NS.objects")
                                                                                                      : BinaryPropertyList::kNoObject;
        const std::optional<quint64> itemReferences = referencesOf(items);
        if (!itemReferences)
            return false;
        const auto itemCount = quint64(list.count(items));
        for (const ValueChange &change : changes) {
            if (change.uid >= uids || quint64(change.place) >= itemCount)
                return false;
            // The object is the one at its place, and the value holds what the change replaces.
            const BinaryPropertyList::Object owner = referenceAt(*itemReferences, quint64(change.place));
            if (owner >= count || list.type(owner) != Type::Uid || list.uid(owner) != change.owner)
                return false;
            const quint64 leaf = referenceAt(*objectReferences, change.uid);
            if (leaf >= count)
                return false;
            const quint64 at = offsetOf(leaf);
            if (at + quint64(change.was.size()) > table || QByteArrayView(view.constData() + at, change.was.size()) != change.was)
                return false;
            added += quint64(change.now.size());
        }
    }
    const quint64 newCount = count + changes.size();
    const quint64 newTable = table + added;
    if ((refSize < 8 && ((newCount - 1) >> (8 * refSize)) != 0) || (offsetSize < 8 && ((newTable - 1) >> (8 * offsetSize)) != 0))
        return false;
    const quint64 tableBytes = count * quint64(offsetSize);
    const qsizetype size = qsizetype(newTable + newCount * quint64(offsetSize)) + kTrailer;
    char trailerBytes[kTrailer];
    std::memcpy(trailerBytes, bytes.constData() + trailer, size_t(kTrailer));
    if (bytes.isDetached() && bytes.capacity() >= size) {
        // Fresh pages for a long list's archive, at every change, cost more than the few bytes moved.
        bytes.resize(size);
        std::memmove(bytes.data() + newTable, bytes.constData() + table, size_t(tableBytes));
    } else {
        // Room for the changes of the next rounds.
        QByteArray grown;
        grown.reserve(size + size / kReplacedBytesShare);
        HugePages::advise(grown.constData(), size_t(grown.capacity()));
        grown.resize(size);
        std::memcpy(grown.data(), bytes.constData(), size_t(table));
        std::memcpy(grown.data() + newTable, bytes.constData() + table, size_t(tableBytes));
        bytes = std::move(grown);
    }
    char *const begin = bytes.data();
    char *at = begin + table;
    char *offsetAt = begin + newTable + tableBytes;
    for (size_t i = 0; i < changes.size(); ++i) {
        offsetAt = BinaryPropertyListWriter::putBigEndianAt(offsetAt, quint64(at - begin), offsetSize);
        std::memcpy(at, changes[i].now.data(), size_t(changes[i].now.size()));
        at += changes[i].now.size();
        BinaryPropertyListWriter::putBigEndianAt(begin + *objectReferences + changes[i].uid * quint64(refSize), count + i, refSize);
    }
    std::memcpy(offsetAt, trailerBytes, size_t(kTrailer));
    BinaryPropertyListWriter::putBigEndianAt(offsetAt + 8, newCount, 8);
    BinaryPropertyListWriter::putBigEndianAt(offsetAt + 24, newTable, 8);
    return true;
}

void appendLength(QByteArray &out, qint32 length)
{
    out.append(reinterpret_cast<const char *>(&length), sizeof length);
}

qint32 lengthAt(const char *at)
{
    qint32 length = 0;
    std::memcpy(&length, at, sizeof length);
    return length;
}

} // namespace

// The kept encodings of one archive, side by side in a few blocks rather than each in its own
// allocation; a block goes when the last encoding in it does.
struct KeyedArchiverBlock {
    explicit KeyedArchiverBlock(qsizetype size)
        : bytes(new char[size_t(size)])
        , room(size)
    {}
    std::unique_ptr<char[]> bytes;
    qsizetype used = 0;
    qsizetype room = 0;
};

// An object's encoding as it was kept: each field's key, as where its leaf stands among the keys of
// the archive it was kept from (the same few keys for a whole list, stored once), then its value's
// leaf or nil.
class KeyedArchiverRecording final : public KeyedCodable {
public:
    KeyedArchiverRecording(QString className, std::shared_ptr<const QByteArray> keys,
                           std::shared_ptr<const KeyedArchiverBlock> block, QByteArrayView fields)
        : m_className(std::move(className))
        , m_keys(std::move(keys))
        , m_block(std::move(block))
        , m_fields(fields)
    {
        for (const char *at = m_fields.data(), *end = at + m_fields.size(); end - at >= 2 * qsizetype(sizeof(qint32));) {
            at += sizeof(qint32);
            const qint32 value = lengthAt(at);
            at += sizeof(qint32) + (value == kNilValue ? 0 : value);
            ++m_fieldCount;
        }
    }
    QString archiveClassName() const override { return m_className; }
    void encodeWithCoder(KeyedArchiver &coder) const override { coder.replay(*m_keys, m_fields); }
    struct Field {
        QByteArrayView key;
        QByteArrayView value; // the leaf's bytes
        bool nil = false;
    };
    std::vector<Field> fields() const
    {
        std::vector<Field> fields;
        fields.reserve(size_t(m_fieldCount));
        for (const char *at = m_fields.data(), *end = at + m_fields.size(); end - at >= 2 * qsizetype(sizeof(qint32));) {
            const char *const key = m_keys->constData() + lengthAt(at);
            at += sizeof(qint32);
            const qint32 length = lengthAt(at);
            at += sizeof(qint32);
            Field field{QByteArrayView(key + sizeof(qint32), lengthAt(key)), {}, length == kNilValue};
            if (!field.nil) {
                field.value = QByteArrayView(at, length);
                at += length;
            }
            fields.push_back(field);
        }
        return fields;
    }
    quint64 fieldCount() const { return m_fieldCount; }
    // The bytes its fields take written out.
    qsizetype size() const { return m_fields.size() + qsizetype(m_fieldCount) * 16; }

private:
    QString m_className;
    std::shared_ptr<const QByteArray> m_keys;
    std::shared_ptr<const KeyedArchiverBlock> m_block;
    QByteArrayView m_fields; // within the block
    quint64 m_fieldCount = 0;
};

void KeyedArchiver::Fields::set(Object key, Object value)
{
    // Keys are stored once each, so equal keys are the same object.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            values[i] = value;
            return;
        }
    }
    keys.push_back(key);
    values.push_back(value);
}

KeyedArchiver::KeyedArchiver()
{
    append(m_writer.string("$null"));
}

KeyedArchiver::~KeyedArchiver() = default;

void KeyedArchiver::encodeObject(const QVariant &value, const QString &key)
{
    if (m_finished) {
        qWarning() << "KeyedArchiver: encoding" << key << "after the archive was finished";
        return;
    }
    const quint64 uid = addValue(value);
    const Object keyObject = m_writer.string(fieldKey(key));
    m_current->set(keyObject, m_writer.uid(uid));
    // The fields of an object of the root's list are kept while every one is nil or a single leaf (a
    // date, a list or an object is a dictionary).
    if (m_recordable && m_levels == 1) {
        const QByteArrayView valueBytes = uid == 0 ? QByteArrayView() : m_writer.leafBytes(m_objects[uid]);
        if (uid != 0 && valueBytes.isEmpty()) {
            m_recordable = false;
            return;
        }
        auto keyAt = m_recordedKeyAt.find(keyObject);
        if (keyAt == m_recordedKeyAt.end()) {
            if (!m_recordedKeys)
                m_recordedKeys = std::make_shared<QByteArray>();
            const QByteArrayView keyBytes = m_writer.leafBytes(keyObject);
            keyAt = m_recordedKeyAt.emplace(keyObject, qint32(m_recordedKeys->size())).first;
            appendLength(*m_recordedKeys, qint32(keyBytes.size()));
            m_recordedKeys->append(keyBytes.data(), keyBytes.size());
        }
        appendLength(m_recording, keyAt->second);
        appendLength(m_recording, uid == 0 ? kNilValue : qint32(valueBytes.size()));
        m_recording.append(valueBytes.data(), valueBytes.size());
    }
}

// The same steps as encodeObject took for each field, from the leaves kept.
void KeyedArchiver::replay(const QByteArray &keys, QByteArrayView fields)
{
    // The encodings of a list share a few keys: each key's leaf is looked up once for them. Their keys
    // stay where they are while this archiver retains the encodings.
    if (&keys != m_replayedKeys) {
        m_replayedKeys = &keys;
        m_replayedKeyLeaves.clear();
    }
    const char *at = fields.constData();
    const char *const end = at + fields.size();
    while (end - at >= qsizetype(sizeof(qint32))) {
        const qint32 keyAt = lengthAt(at);
        at += sizeof(qint32);
        const qint32 valueLength = lengthAt(at);
        at += sizeof(qint32);
        quint64 uid = 0;
        if (valueLength != kNilValue) {
            uid = append(m_writer.encodedLeaf(QByteArrayView(at, valueLength)));
            at += valueLength;
        }
        const auto known = std::find_if(m_replayedKeyLeaves.cbegin(), m_replayedKeyLeaves.cend(),
                                        [keyAt](const auto &keyLeaf) { return keyLeaf.first == keyAt; });
        Object keyObject = 0;
        if (known != m_replayedKeyLeaves.cend()) {
            keyObject = known->second;
        } else {
            const char *const key = keys.constData() + keyAt;
            keyObject = m_writer.encodedLeaf(QByteArrayView(key + sizeof(qint32), lengthAt(key)));
            m_replayedKeyLeaves.emplace_back(keyAt, keyObject);
        }
        m_current->set(keyObject, m_writer.uid(uid));
    }
}

void KeyedArchiver::encodeObject(const KeyedObject &object, const QString &key)
{
    encodeObject(object ? QVariant::fromValue(object) : QVariant(), key);
}

QByteArray KeyedArchiver::encodedData()
{
    if (m_finished)
        return m_data;
    m_data = finished(m_writer, m_objects, m_top);
    m_writer = BinaryPropertyListWriter();
    m_classKey.reset();
    m_objects = {};
    m_top = {};
    m_fields.clear();
    m_current = &m_top;
    m_retained.clear();
    m_written.clear();
    m_finished = true;
    return m_data;
}

QByteArray KeyedArchiver::archivedData(const QString &rootKey, const QVariant &root)
{
    KeyedArchiver archiver;
    archiver.encodeObject(root, rootKey);
    return archiver.encodedData();
}

QList<QByteArray> KeyedArchiver::archivedData(const QStringList &rootKeys, const QVariant &root, QList<KeyedObject> *recordings)
{
    return archived(rootKeys, root, recordings, nullptr);
}

QList<KeyedObject> KeyedArchiver::recordings(const QList<KeyedObject> &objects)
{
    QList<KeyedObject> made;
    made.reserve(objects.size());
    std::shared_ptr<KeyedArchiverBlock> block;
    const qsizetype room = std::clamp<qsizetype>(objects.size() * kRecordingGuess, kRecordingGuess, kRecordingBlockMaximum);
    // A writer a short run: its tables stay small, and their room is used again from one run to the
    // next. The encodings of every run go side by side into the same blocks.
    constexpr qsizetype kRun = 64;
    for (qsizetype from = 0; from < objects.size(); from += kRun) {
        KeyedArchiver archiver;
        archiver.m_keeping = true;
        archiver.m_recordedBlock = std::move(block);
        archiver.m_blockRoom = room;
        for (qsizetype i = from; i < std::min(objects.size(), from + kRun); ++i) {
            archiver.m_kept.reset();
            archiver.addObject(objects[i]);
            made.append(std::exchange(archiver.m_kept, nullptr));
        }
        block = std::move(archiver.m_recordedBlock);
    }
    return made;
}

QList<QByteArray> KeyedArchiver::archivedData(const QStringList &rootKeys, const QList<KeyedObject> &items,
                                              QList<KeyedObject> *recordings, KeptList *kept)
{
    if (kept && patched(*kept, rootKeys, items, recordings))
        return kept->archives;
    // Written whole, the last archives are of no more use: a long list's are let go before the new
    // ones are made, not after.
    if (kept)
        *kept = {};
    QVariantList list;
    list.reserve(items.size());
    for (const KeyedObject &item : items)
        list.append(QVariant::fromValue(item));
    QList<KeyedObject> made;
    QList<KeyedObject> *const keeping = recordings ? recordings : kept ? &made : nullptr;
    if (keeping)
        keeping->clear();
    std::vector<quint64> uids;
    QList<QByteArray> archives = archived(rootKeys, list, keeping, kept ? &uids : nullptr);
    if (kept) {
        *kept = {};
        // A list of which no item is kept is never taken up again.
        if (keeping->size() == items.size() && qsizetype(uids.size()) == items.size() && !archives.isEmpty()) {
            *kept = KeptList{rootKeys, archives, *keeping, std::move(uids), 0};
        }
    }
    return archives;
}

QList<QByteArray> KeyedArchiver::archived(const QStringList &rootKeys, const QVariant &root, QList<KeyedObject> *recordings,
                                          std::vector<quint64> *rootUids)
{
    KeyedArchiver archiver;
    archiver.m_recordings = recordings;
    archiver.m_rootUids = rootUids;
    const quint64 uid = archiver.addValue(root);
    QList<QByteArray> archives;
    // Finishing adds a handful of leaves: the key, the archive's own keys and values, the top's UID.
    constexpr quint64 kFinishingLeaves = 16;
    // Where the first archive's key leaf is, when it was a new leaf: an archive under another key of
    // as many bytes, whose leaf is new at the same place and whose objects are as many, is the first
    // one with that leaf's bytes replaced.
    std::optional<Object> firstKeyLeaf;
    QByteArray firstKeyBytes;
    quint64 firstCount = 0;
    struct Patch {
        qsizetype index;
        QByteArray keyBytes;
    };
    QList<Patch> patches;
    for (qsizetype i = 0; i < rootKeys.size(); ++i) {
        const bool last = i + 1 == rootKeys.size();
        // What follows the objects differs by the key: each archive is finished, then taken back to
        // the objects for the next one. Where taking back could not be done, a copy is finished.
        const bool inPlace = last || archiver.m_writer.leavesBeforeGrowing() > kFinishingLeaves;
        std::optional<BinaryPropertyListWriter> copy;
        if (!inPlace)
            copy.emplace(archiver.m_writer);
        BinaryPropertyListWriter &writer = inPlace ? archiver.m_writer : *copy;
        const BinaryPropertyListWriter::Mark mark = writer.mark();
        Fields top;
        const Object keyLeaf = writer.string(fieldKey(rootKeys[i]));
        top.set(keyLeaf, writer.uid(uid));
        const Object root = finishing(writer, archiver.m_objects, top);
        const bool newLeaf = keyLeaf >= mark.objects;
        if (i == 0) {
            archives.append(writer.encoded(root));
            if (newLeaf) {
                firstKeyLeaf = keyLeaf;
                firstKeyBytes = writer.leafBytes(keyLeaf).toByteArray();
            }
            firstCount = writer.objectCount();
        } else if (newLeaf && firstKeyLeaf == keyLeaf && writer.objectCount() == firstCount &&
                   writer.leafBytes(keyLeaf).size() == firstKeyBytes.size() &&
                   replaceLeaf(archives.first(), keyLeaf, firstKeyBytes, firstKeyBytes)) {
            // Copied from the first once the objects are gone (the leaf was just found where it is
            // replaced): a long list's archive is not held three times at once.
            patches.append({archives.size(), writer.leafBytes(keyLeaf).toByteArray()});
            archives.append(QByteArray());
        } else {
            archives.append(writer.encoded(root));
        }
        if (inPlace && !last) {
            // The table had room for every leaf finishing adds: it did not grow.
            const bool takenBack = writer.rollBack(mark);
            Q_ASSERT(takenBack);
            Q_UNUSED(takenBack);
        }
    }
    if (patches.isEmpty())
        return archives;
    archiver.m_writer = BinaryPropertyListWriter();
    archiver.m_objects = {};
    archiver.m_retained.clear();
    archiver.m_written.clear();
    for (const Patch &patch : std::as_const(patches)) {
        // A copy of its own, written into room taken for it.
        const QByteArray &first = archives.first();
        QByteArray patched(first.size(), Qt::Uninitialized);
        HugePages::advise(patched.constData(), size_t(patched.size()));
        std::memcpy(patched.data(), first.constData(), size_t(first.size()));
        // Only a leaf of the same length was ever taken for a patch.
        const bool replaced = replaceLeaf(patched, *firstKeyLeaf, firstKeyBytes, patch.keyBytes);
        Q_ASSERT(replaced);
        Q_UNUSED(replaced);
        archives[patch.index] = std::move(patched);
    }
    return archives;
}

bool KeyedArchiver::patched(KeptList &kept, const QStringList &rootKeys, const QList<KeyedObject> &items,
                            QList<KeyedObject> *recordings)
{
    const qsizetype count = items.size();
    if (kept.archives.isEmpty() || kept.rootKeys != rootKeys || kept.archives.size() != rootKeys.size() ||
        kept.items.size() != count || qsizetype(kept.uids.size()) != count)
        return false;
    // Past this many changed, the list is written whole, which drops the values replaced so far too.
    const qsizetype most = std::max(kMostReplacedItems, count / kReplacedShare);
    std::vector<ValueChange> changes;
    QList<std::pair<qsizetype, KeyedObject>> replaced;
    qsizetype added = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (items[i] == kept.items[i])
            continue;
        if (replaced.size() >= most || !items[i])
            return false;
        const auto *was = dynamic_cast<const KeyedArchiverRecording *>(kept.items[i].get());
        KeyedObject recording = items[i];
        if (!dynamic_cast<const KeyedArchiverRecording *>(recording.get())) {
            QList<KeyedObject> made;
            archived({QStringLiteral("$")}, QVariantList{QVariant::fromValue(items[i])}, &made, nullptr);
            recording = made.value(0);
        }
        const auto *now = dynamic_cast<const KeyedArchiverRecording *>(recording.get());
        if (!was || !now || was->archiveClassName() != now->archiveClassName())
            return false;
        const std::vector<KeyedArchiverRecording::Field> before = was->fields();
        const std::vector<KeyedArchiverRecording::Field> after = now->fields();
        if (before.size() != after.size())
            return false;
        // The object's values follow it in "$objects", one a field that is not nil.
        quint64 uid = kept.uids[size_t(i)];
        for (size_t f = 0; f < before.size(); ++f) {
            if (before[f].key != after[f].key || before[f].nil != after[f].nil)
                return false;
            if (before[f].nil)
                continue;
            ++uid;
            if (before[f].value != after[f].value) {
                changes.push_back({i, kept.uids[size_t(i)], uid, before[f].value, after[f].value});
                added += after[f].value.size() + qsizetype(sizeof(quint64));
            }
        }
        replaced.append({i, recording});
    }
    // An object listed twice is one object in a whole archive: written twice here, it would read back as two.
    if (!replaced.isEmpty()) {
        QHash<const KeyedCodable *, qsizetype> listings;
        for (const auto &[i, recording] : std::as_const(replaced))
            listings.insert(items[i].get(), 0);
        for (const KeyedObject &item : items) {
            if (const auto found = listings.find(item.get()); found != listings.end() && ++*found > 1)
                return false;
        }
    }
    if (!changes.empty()) {
        // The values replaced stay behind unread: once they are an eighth of the archive, it is written whole.
        if (kept.added + added > kept.archives.first().size() / kReplacedBytesShare)
            return false;
        // Taken out, so that bytes no one else holds any more are written in place.
        QList<QByteArray> archives = std::exchange(kept.archives, {});
        for (qsizetype a = 0; a < archives.size(); ++a) {
            if (!replaceValues(archives[a], fieldKey(rootKeys[a]).toUtf8(), changes))
                return false;
        }
        kept.archives = std::move(archives);
        kept.added += added;
    }
    for (const auto &[i, recording] : std::as_const(replaced))
        kept.items[i] = recording;
    if (recordings)
        *recordings = kept.items;
    return true;
}

QByteArray KeyedArchiver::finished(BinaryPropertyListWriter &writer, const std::vector<Object> &objects, const Fields &top)
{
    return writer.encoded(finishing(writer, objects, top));
}

KeyedArchiver::Object KeyedArchiver::finishing(BinaryPropertyListWriter &writer, const std::vector<Object> &objects, const Fields &top)
{
    Fields root;
    root.set(writer.string("$archiver"), writer.string("NSKeyedArchiver"));
    root.set(writer.string("$objects"), writer.array(objects));
    root.set(writer.string("$top"), writer.dictionary(top.keys, top.values));
    root.set(writer.string("$version"), writer.integer(kArchiveVersion));
    return writer.dictionary(root.keys, root.values);
}

quint64 KeyedArchiver::addValue(const QVariant &value)
{
    if (!value.isValid())
        return 0;
    if (value.metaType() == QMetaType::fromType<KeyedObject>())
        return addObject(value.value<KeyedObject>());
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return append(m_writer.string(value.toString()));
    case QMetaType::Bool:
        return append(m_writer.boolean(value.toBool()));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return append(m_writer.integer(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return append(m_writer.unsignedInteger(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return append(m_writer.real(value.toDouble()));
    case QMetaType::QByteArray:
        return append(m_writer.data(value.toByteArray()));
    case QMetaType::QDateTime:
        return addDate(value.toDateTime());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return addArray(value.toList());
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return addDictionary(value.toMap());
    default:
        qWarning() << "KeyedArchiver: cannot archive a" << value.metaType().name() << "; writing nil";
        return 0;
    }
}

// Like the platform, the object's slot is taken before its fields and its class after them.
quint64 KeyedArchiver::addObject(const KeyedObject &object)
{
    if (!object)
        return 0;
    if (const auto found = m_written.constFind(object.get()); found != m_written.cend())
        return *found;
    const quint64 uid = reserveObject();
    m_written.insert(object.get(), uid);
    m_retained.append(object);
    const bool keep = m_keeping && m_levels == 0;
    const bool kept = keep && dynamic_cast<const KeyedArchiverRecording *>(object.get()) != nullptr;
    if (keep && !kept) {
        // The room is kept from one object to the next; each recording is copied into a block.
        m_recording.resize(0);
        m_recordable = true;
    }
    // The fields of objects being encoded, one a level, keep their room from one object to the next.
    if (m_levels == m_fields.size())
        m_fields.emplace_back();
    Fields &fields = m_fields[m_levels++];
    fields.keys.clear();
    fields.values.clear();
    {
        Fields *const previous = m_current;
        const auto restore = qScopeGuard([this, previous] {
            m_current = previous;
            --m_levels;
        });
        m_current = &fields;
        object->encodeWithCoder(*this);
    }
    // Every object names its class: the key and the class are found without building their texts again.
    const QString className = object->archiveClassName();
    const auto knownClass = m_classes.constFind(className);
    const quint64 classId = knownClass != m_classes.cend() ? *knownClass : classUid(className, {className, QStringLiteral("NSObject")});
    if (!m_classKey)
        m_classKey = m_writer.string("$class");
    fields.set(*m_classKey, m_writer.uid(classId));
    m_objects[uid] = m_writer.dictionary(fields.keys, fields.values);
    if (keep) {
        if (kept)
            m_kept = object;
        else if (m_recordable)
        {
            const qsizetype size = m_recording.size();
            if (!m_recordedBlock || m_recordedBlock->room - m_recordedBlock->used < size)
                m_recordedBlock = std::make_shared<KeyedArchiverBlock>(std::max(size, m_blockRoom));
            char *const at = m_recordedBlock->bytes.get() + m_recordedBlock->used;
            if (size > 0)
                std::memcpy(at, m_recording.constData(), size_t(size));
            m_recordedBlock->used += size;
            m_kept = std::make_shared<KeyedArchiverRecording>(className, m_recordedKeys, m_recordedBlock, QByteArrayView(at, size));
        }
        m_recordable = false;
    }
    return uid;
}

quint64 KeyedArchiver::addDate(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    const quint64 uid = reserveObject();
    const double seconds = double(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
    const Object time = m_writer.real(seconds);
    const Object dateClass = m_writer.uid(classUid("NSDate", {"NSDate", "NSObject"}));
    m_objects[uid] = m_writer.dictionary({m_writer.string("NS.time"), m_writer.string("$class")}, {time, dateClass});
    return uid;
}

quint64 KeyedArchiver::addArray(const QVariantList &items)
{
    const quint64 uid = reserveObject();
    std::vector<quint64> uids;
    uids.reserve(size_t(items.size()));
    const bool collect = m_recordings && m_levels == 0 && !m_keeping;
    if (collect) {
        m_keeping = true;
        m_recordings->reserve(m_recordings->size() + items.size());
        // The room a list of objects takes, from the kept encodings among them and a guess for the
        // others: each field a value, its UID and two references, each object a dictionary.
        quint64 fields = 0;
        quint64 bytes = 0;
        qsizetype made = 0;
        for (const QVariant &item : items) {
            const auto *kept = item.metaType() == QMetaType::fromType<KeyedObject>()
                ? dynamic_cast<const KeyedArchiverRecording *>(item.value<KeyedObject>().get())
                : nullptr;
            fields += kept ? kept->fieldCount() : 16;
            bytes += kept ? quint64(kept->size()) : 256;
            made += kept ? 0 : 1;
        }
        // The blocks of the new encodings: about what they take, so that a list of which few changed
        // keeps no room it does not use.
        m_blockRoom = std::clamp<qsizetype>(made * kRecordingGuess, kRecordingGuess, kRecordingBlockMaximum);
        const quint64 count = quint64(items.size());
        m_objects.reserve(m_objects.size() + size_t(count + fields));
        // The references: each object's keys and values, and the archive's list of all objects.
        m_writer.reserve(count + 2 * fields, 3 * (count + fields), bytes);
    }
    for (const QVariant &item : items) {
        m_kept.reset();
        uids.push_back(addValue(item));
        if (collect)
            m_recordings->append(item.metaType() == QMetaType::fromType<KeyedObject>() ? std::exchange(m_kept, nullptr) : nullptr);
    }
    if (collect) {
        m_keeping = false;
        m_recordings = nullptr;
        if (m_rootUids)
            *m_rootUids = uids;
    }
    const Object refs = uidArray(uids);
    const QStringList chain{"NSMutableArray", "NSArray", "NSObject"};
    const Object arrayClass = m_writer.uid(classUid(chain.first(), chain));
    m_objects[uid] = m_writer.dictionary({m_writer.string("NS.objects"), m_writer.string("$class")}, {refs, arrayClass});
    return uid;
}

quint64 KeyedArchiver::addDictionary(const QVariantMap &entries)
{
    const quint64 uid = reserveObject();
    std::vector<quint64> keys;
    std::vector<quint64> values;
    keys.reserve(size_t(entries.size()));
    values.reserve(size_t(entries.size()));
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        keys.push_back(addValue(entry.key()));
    for (const QVariant &value : entries)
        values.push_back(addValue(value));
    const Object keyRefs = uidArray(keys);
    const Object valueRefs = uidArray(values);
    const Object dictionaryClass = m_writer.uid(classUid("NSDictionary", {"NSDictionary", "NSObject"}));
    m_objects[uid] = m_writer.dictionary(
        {m_writer.string("NS.keys"), m_writer.string("NS.objects"), m_writer.string("$class")},
        {keyRefs, valueRefs, dictionaryClass});
    return uid;
}

quint64 KeyedArchiver::append(Object object)
{
    m_objects.push_back(object);
    return m_objects.size() - 1;
}

// The slot holds "$null" until the object's dictionary, made after everything it names, takes it.
quint64 KeyedArchiver::reserveObject()
{
    return append(m_objects.front());
}

quint64 KeyedArchiver::classUid(const QString &className, const QStringList &chain)
{
    if (const auto found = m_classes.constFind(className); found != m_classes.cend())
        return *found;
    std::vector<Object> names;
    for (const QString &name : chain)
        names.push_back(m_writer.string(name));
    const Object classes = m_writer.array(names);
    const Object name = m_writer.string(className);
    const quint64 uid = append(m_writer.dictionary({m_writer.string("$classes"), m_writer.string("$classname")}, {classes, name}));
    m_classes.insert(className, uid);
    return uid;
}

BinaryPropertyListWriter::Object KeyedArchiver::uidArray(const std::vector<quint64> &uids)
{
    std::vector<Object> refs;
    refs.reserve(uids.size());
    for (const quint64 uid : uids)
        refs.push_back(m_writer.uid(uid));
    return m_writer.array(refs);
}
