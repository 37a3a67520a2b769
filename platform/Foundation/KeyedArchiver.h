#pragma once

#include <deque>
#include <memory>
#include <unordered_map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "BinaryPropertyListWriter.h"
#include "KeyedCodable.h"

// Writes a keyed archive: a binary property list with "$archiver" "NSKeyedArchiver", "$version"
// 100000, "$top", "$objects" and UID references, in the layout the platform's own archiver uses, so
// that files move between the two.
//
// A value may be: an invalid QVariant (nil), QString, bool, any integer, double or float, QByteArray
// (data), QDateTime (date), QVariantList or QStringList (a mutable array), QVariantMap or QVariantHash
// (a dictionary) or a KeyedObject (QVariant::fromValue), whose encodeWithCoder is called; an object
// written twice is stored once. Any other type is written as nil, with a warning. The time and memory
// an archive takes grow in step with its objects; an archiver may work on any one thread.
struct KeyedArchiverBlock;

class KeyedArchiver final {
    Q_DISABLE_COPY_MOVE(KeyedArchiver)

public:
    KeyedArchiver();
    ~KeyedArchiver();

    // At the top level the key names a root object ("$top"); inside encodeWithCoder it names a field.
    void encodeObject(const QVariant &value, const QString &key);
    void encodeObject(const KeyedObject &object, const QString &key);

    // Finishes the archive and returns its bytes; no encoding is possible afterwards.
    QByteArray encodedData();

    static QByteArray archivedData(const QString &rootKey, const QVariant &root);
    // The same root under each key, the objects encoded once: each archive is the one archivedData
    // makes under its key, byte for byte.
    // With recordings, the root being a list, each of its objects gets there, in the list's order, its
    // encoding kept: an object to archive later in its place, which writes what it wrote, byte for
    // byte, without it, so that an archive of a long list of which few objects changed encodes only
    // those. Null for an item that is no object, an object listed before, or one with a field that is
    // not a plain value (text, number, boolean, data or nil). A kept encoding archived is kept as is.
    static QList<QByteArray> archivedData(const QStringList &rootKeys, const QVariant &root,
                                          QList<KeyedObject> *recordings = nullptr);
    // The kept encoding archivedData's recordings give back for each of the objects, made without an
    // archive: a long list's objects can be encoded on several threads at once, and the list then
    // archived from their encodings. Each object is to be given once: one given again may be encoded
    // again, where an archive writes it once.
    static QList<KeyedObject> recordings(const QList<KeyedObject> &objects);

    // The last archives of a list of objects, kept to write the next ones from. Only archivedData below
    // fills it; a kept list that does not fit the next call is written anew.
    struct KeptList {
        QStringList rootKeys;
        QList<QByteArray> archives;
        // Each place's kept encoding, as the recordings were given back, and its object in "$objects".
        QList<KeyedObject> items;
        std::vector<quint64> uids;
        // The bytes the archives took on since they were last written whole.
        qsizetype added = 0;
    };
    // The same, with the archives of the last call kept: where the list is as long as the last one,
    // and few of its objects are not the very encodings given back for their place, each as many fields
    // of the same keys, each value a plain value or nil as it was, the last archives are taken and only
    // the changed values added at their end, in place of the ones they replace. Read back, each archive
    // is the one archivedData makes of the list (not byte for byte: the replaced values stay behind,
    // unread, until a later call writes the list whole again). Anything else writes the list whole.
    static QList<QByteArray> archivedData(const QStringList &rootKeys, const QList<KeyedObject> &items,
                                          QList<KeyedObject> *recordings, KeptList *kept);

private:
    friend class KeyedArchiverRecording;
    static QList<QByteArray> archived(const QStringList &rootKeys, const QVariant &root, QList<KeyedObject> *recordings,
                                      std::vector<quint64> *rootUids);
    static bool patched(KeptList &kept, const QStringList &rootKeys, const QList<KeyedObject> &items,
                        QList<KeyedObject> *recordings);
    using Object = BinaryPropertyListWriter::Object;
    // The keys and values of a dictionary being filled.
    struct Fields {
        std::vector<Object> keys;
        std::vector<Object> values;
        void set(Object key, Object value);
    };

    static QByteArray finished(BinaryPropertyListWriter &writer, const std::vector<Object> &objects, const Fields &top);
    // The archive's top object, added with the archive's own keys and values.
    static Object finishing(BinaryPropertyListWriter &writer, const std::vector<Object> &objects, const Fields &top);
    quint64 addValue(const QVariant &value);
    quint64 addObject(const KeyedObject &object);
    void replay(const QByteArray &keys, QByteArrayView fields);
    quint64 addDate(const QDateTime &date);
    quint64 addArray(const QVariantList &items);
    quint64 addDictionary(const QVariantMap &entries);
    quint64 append(Object object);
    quint64 reserveObject();
    quint64 classUid(const QString &className, const QStringList &chain);
    Object uidArray(const std::vector<quint64> &uids);

    BinaryPropertyListWriter m_writer;
    std::vector<Object> m_objects; // "$objects", by UID
    Fields m_top;
    Fields *m_current = &m_top; // fields of the object being encoded, or $top
    std::deque<Fields> m_fields; // by level of nesting; a deque, so that a level stays where it is
    size_t m_levels = 0;
    QHash<QString, quint64> m_classes;
    std::optional<Object> m_classKey; // the "$class" key's leaf
    QHash<const void *, quint64> m_written;
    QList<KeyedObject> m_retained; // keeps written objects alive so that no address is reused
    QByteArray m_data;
    bool m_finished = false;
    QList<KeyedObject> *m_recordings = nullptr;
    // While the root list's items are encoded: the fields of the one being encoded, while it can still
    // be kept, and its kept encoding.
    bool m_keeping = false;
    bool m_recordable = false;
    QByteArray m_recording;
    // The keys the recordings name, each stored once for all of them, and where each key's leaf is.
    std::shared_ptr<QByteArray> m_recordedKeys;
    std::unordered_map<Object, qint32> m_recordedKeyAt;
    // Where the next kept encodings go, and the room of a new block for them.
    std::shared_ptr<KeyedArchiverBlock> m_recordedBlock;
    qsizetype m_blockRoom = 0;
    KeyedObject m_kept;
    // The keys of the encodings last replayed, and the leaf of each by where it stands among them.
    const QByteArray *m_replayedKeys = nullptr;
    std::vector<std::pair<qint32, Object>> m_replayedKeyLeaves;
    // The objects of the root list's items, where asked for.
    std::vector<quint64> *m_rootUids = nullptr;
};
