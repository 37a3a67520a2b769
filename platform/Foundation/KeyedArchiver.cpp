#include "KeyedArchiver.h"

#include <limits>

#include <QScopeGuard>
#include <QtDebug>

#include <plist/plist.h>

namespace {

constexpr qint64 kReferenceDateMSecs = 978307200000; // 2001-01-01T00:00:00Z
constexpr uint64_t kArchiveVersion = 100000;

// Keys of the archive itself start with '$'; the platform escapes a field key that does too.
QByteArray fieldKey(const QString &key)
{
    return (key.startsWith(u'$') ? u'$' + key : key).toUtf8();
}

// libplist 2.2 writes every integer node as signed 64 bits; only its XML reader marks a value as the
// unsigned 128-bit integer that holds values above INT64_MAX.
plist_t newUnsigned(quint64 value)
{
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return plist_new_uint(value);
    const QByteArray xml =
        "<plist version=\"1.0\"><integer>" + QByteArray::number(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
    return node;
}

// libplist takes strings as C strings: a U+0000 inside would end the text there and lose the rest, so
// that character alone is left out.
plist_t newString(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    utf8.replace('\0', QByteArrayView());
    return plist_new_string(utf8.constData());
}

plist_t newStrings(const QStringList &strings)
{
    plist_t array = plist_new_array();
    for (const QString &string : strings)
        plist_array_append_item(array, newString(string));
    return array;
}

} // namespace

KeyedArchiver::KeyedArchiver() : m_objects(plist_new_array()), m_top(plist_new_dict()), m_current(m_top)
{
    append(plist_new_string("$null"));
}

KeyedArchiver::~KeyedArchiver()
{
    plist_free(m_objects);
    plist_free(m_top);
}

void KeyedArchiver::encodeObject(const QVariant &value, const QString &key)
{
    if (m_finished) {
        qWarning() << "KeyedArchiver: encoding" << key << "after the archive was finished";
        return;
    }
    const quint64 uid = addValue(value);
    plist_dict_set_item(m_current, fieldKey(key).constData(), plist_new_uid(uid));
}

void KeyedArchiver::encodeObject(const KeyedObject &object, const QString &key)
{
    encodeObject(object ? QVariant::fromValue(object) : QVariant(), key);
}

QByteArray KeyedArchiver::encodedData()
{
    if (m_finished)
        return m_data;
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root, "$objects", m_objects);
    plist_dict_set_item(root, "$top", m_top);
    plist_dict_set_item(root, "$version", plist_new_uint(kArchiveVersion));
    m_objects = m_top = m_current = nullptr;

    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    m_data = QByteArray(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    m_retained.clear();
    m_finished = true;
    return m_data;
}

QByteArray KeyedArchiver::archivedData(const QString &rootKey, const QVariant &root)
{
    KeyedArchiver archiver;
    archiver.encodeObject(root, rootKey);
    return archiver.encodedData();
}

quint64 KeyedArchiver::addValue(const QVariant &value)
{
    if (!value.isValid())
        return 0;
    if (value.metaType() == QMetaType::fromType<KeyedObject>())
        return addObject(value.value<KeyedObject>());
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return append(newString(value.toString()));
    case QMetaType::Bool:
        return append(plist_new_bool(value.toBool()));
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return append(plist_new_uint(quint64(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return append(newUnsigned(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return append(plist_new_real(value.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return append(plist_new_data(data.constData(), uint64_t(data.size())));
    }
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
    quint64 uid = 0;
    plist_t dict = reserveObject(&uid);
    m_written.insert(object.get(), uid);
    m_retained.append(object);
    {
        const plist_t previous = m_current;
        const auto restore = qScopeGuard([this, previous] { m_current = previous; });
        m_current = dict;
        object->encodeWithCoder(*this);
    }
    const QString className = object->archiveClassName();
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid(className, {className, "NSObject"})));
    return uid;
}

quint64 KeyedArchiver::addDate(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    quint64 uid = 0;
    plist_t dict = reserveObject(&uid);
    const double seconds = double(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
    plist_dict_set_item(dict, "NS.time", plist_new_real(seconds));
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid("NSDate", {"NSDate", "NSObject"})));
    return uid;
}

quint64 KeyedArchiver::addArray(const QVariantList &items)
{
    quint64 uid = 0;
    plist_t dict = reserveObject(&uid);
    plist_t refs = plist_new_array();
    plist_dict_set_item(dict, "NS.objects", refs);
    for (const QVariant &item : items)
        plist_array_append_item(refs, plist_new_uid(addValue(item)));
    const QStringList chain{"NSMutableArray", "NSArray", "NSObject"};
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid(chain.first(), chain)));
    return uid;
}

quint64 KeyedArchiver::addDictionary(const QVariantMap &entries)
{
    quint64 uid = 0;
    plist_t dict = reserveObject(&uid);
    plist_t keys = plist_new_array();
    plist_t values = plist_new_array();
    plist_dict_set_item(dict, "NS.keys", keys);
    plist_dict_set_item(dict, "NS.objects", values);
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
        plist_array_append_item(keys, plist_new_uid(addValue(entry.key())));
    for (const QVariant &value : entries)
        plist_array_append_item(values, plist_new_uid(addValue(value)));
    plist_dict_set_item(dict, "$class",
                        plist_new_uid(classUid("NSDictionary", {"NSDictionary", "NSObject"})));
    return uid;
}

quint64 KeyedArchiver::append(plist_t node)
{
    // Counted here: libplist walks the whole array to tell its size.
    plist_array_append_item(m_objects, node);
    return m_objectCount++;
}

plist_t KeyedArchiver::reserveObject(quint64 *uid)
{
    plist_t dict = plist_new_dict();
    *uid = append(dict);
    return dict;
}

quint64 KeyedArchiver::classUid(const QString &className, const QStringList &chain)
{
    if (const auto found = m_classes.constFind(className); found != m_classes.cend())
        return *found;
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "$classes", newStrings(chain));
    plist_dict_set_item(dict, "$classname", newString(className));
    const quint64 uid = append(dict);
    m_classes.insert(className, uid);
    return uid;
}
