#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include "BinaryPropertyList.h"
#include "KeyedCodable.h"

// Reads a keyed archive written by KeyedArchiver or by the platform's own archiver. Archives come
// from disk and from other devices, so nothing here trusts them: every key is decoded by itself and a
// reference out of range, a cycle, a wrong type or a class that was not allowed yields an invalid
// QVariant for that key alone. Only arrays, dictionaries, strings, numbers, dates, data and the
// classes registered with setClass decode. The work is bounded by the size of the archive: an object
// is decoded once however many references name it, and an archive whose references would still be
// walked more often than its bytes allow decodes to nothing.
class KeyedUnarchiver final {
    Q_DISABLE_COPY_MOVE(KeyedUnarchiver)

public:
    // Decodes one object; the unarchiver stands inside that object while the factory runs, so its
    // decodeObjectForKey calls read the object's own fields.
    using Factory = std::function<KeyedObject(KeyedUnarchiver &coder)>;

    explicit KeyedUnarchiver(const QByteArray &data);
    ~KeyedUnarchiver();

    // False when the bytes are no keyed archive at all; every decode then yields an invalid QVariant.
    bool isValid() const { return m_valid; }

    void setClass(const QString &className, Factory factory);

    // Strings come back as QString, integers as qint64 (above INT64_MAX as quint64), reals as double,
    // booleans as bool, data as QByteArray, dates as QDateTime (UTC), arrays and sets as QVariantList,
    // dictionaries as QVariantMap, registered classes as KeyedObject. Absent, nil or undecodable:
    // invalid QVariant. An element of an array or dictionary that does not decode is left out.
    // An object referenced several times is decoded once and shared.
    QVariant decodeObjectForKey(const QString &key);
    bool containsValueForKey(const QString &key) const;

    template <class T> std::shared_ptr<T> decodeObjectOfClass(const QString &key)
    {
        const QVariant value = decodeObjectForKey(key);
        if (!value.canConvert<KeyedObject>())
            return nullptr;
        return std::dynamic_pointer_cast<T>(value.value<KeyedObject>());
    }

    // References followed and items walked so far.
    qint64 steps() const { return m_steps; }

    static QVariant unarchiveTopObject(const QByteArray &data, const QString &rootKey,
                                       const QHash<QString, Factory> &classes);

private:
    using Object = BinaryPropertyList::Object;

    bool step();
    QVariant decodeUid(quint64 uid, int depth);
    QVariant decodeNode(Object node, int depth);
    QVariant decodeArray(Object refs, int depth);
    QVariant decodeDictionary(Object object, int depth);
    QVariant decodeCustom(Object object, const QString &className, int depth);
    QString classNameOf(Object object) const;
    bool uidOf(Object node, quint64 *uid) const;
    QVariant scalarOf(Object node) const;
    QVariant typedScalar(Object node, BinaryPropertyList::Type type) const;
    QVariant dateOf(Object time) const;

    BinaryPropertyList m_list;
    QList<Object> m_objects; // "$objects", indexed by UID
    Object m_current = BinaryPropertyList::kNoObject; // dictionary of the object being decoded, or $top
    bool m_valid = false;
    QHash<QString, Factory> m_classes;
    // By the object a UID names, as several "$objects" entries may name one: a slot for each object
    // of the list, kUnseen, kInProgress or the place of its value in m_decoded. Four bytes an object,
    // which the file's own offset table already spends at least one byte on.
    std::vector<quint32> m_slots;
    QList<QVariant> m_decoded;
    int m_depth = 0;
    qint64 m_steps = 0;
    qint64 m_maxSteps = 0;
};
