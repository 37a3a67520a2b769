#include "KeyedArchiver.h"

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

} // namespace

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
    m_current->set(m_writer.string(fieldKey(key)), m_writer.uid(uid));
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

QList<QByteArray> KeyedArchiver::archivedData(const QStringList &rootKeys, const QVariant &root)
{
    KeyedArchiver archiver;
    const quint64 uid = archiver.addValue(root);
    QList<QByteArray> archives;
    // Finishing adds a handful of leaves: the key, the archive's own keys and values, the top's UID.
    constexpr quint64 kFinishingLeaves = 16;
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
        top.set(writer.string(fieldKey(rootKeys[i])), writer.uid(uid));
        archives.append(finished(writer, archiver.m_objects, top));
        if (inPlace && !last) {
            // The table had room for every leaf finishing adds: it did not grow.
            const bool takenBack = writer.rollBack(mark);
            Q_ASSERT(takenBack);
            Q_UNUSED(takenBack);
        }
    }
    return archives;
}

QByteArray KeyedArchiver::finished(BinaryPropertyListWriter &writer, const std::vector<Object> &objects, const Fields &top)
{
    Fields root;
    root.set(writer.string("$archiver"), writer.string("NSKeyedArchiver"));
    root.set(writer.string("$objects"), writer.array(objects));
    root.set(writer.string("$top"), writer.dictionary(top.keys, top.values));
    root.set(writer.string("$version"), writer.integer(kArchiveVersion));
    return writer.encoded(writer.dictionary(root.keys, root.values));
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
    const QString className = object->archiveClassName();
    fields.set(m_writer.string("$class"), m_writer.uid(classUid(className, {className, "NSObject"})));
    m_objects[uid] = m_writer.dictionary(fields.keys, fields.values);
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
    for (const QVariant &item : items)
        uids.push_back(addValue(item));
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
