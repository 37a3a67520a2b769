#include "KeyedUnarchiver.h"

#include <cmath>
#include <exception>
#include <limits>

#include <QDateTime>
#include <QTimeZone>
#include <QtDebug>

#include <plist/plist.h>

#include "PropertyListReader.h"

namespace {

constexpr qint64 kReferenceDateMSecs = 978307200000; // 2001-01-01T00:00:00Z
// A keyed archive is flat: root, $objects, an object, its array of references.
constexpr int kMaxPropertyListNesting = 32;
// Objects inside objects, counted through UID references.
constexpr int kMaxObjectDepth = 64;
// About 31,700 years either side of 2001: far beyond any real date, well inside QDateTime.
constexpr double kMaxDateSeconds = 1e12;

enum class BuiltIn { None, Array, Dictionary, String, Data, Date };

BuiltIn builtInKind(const QString &className)
{
    static const QHash<QString, BuiltIn> kinds{
        {"NSArray", BuiltIn::Array},
        {"NSMutableArray", BuiltIn::Array},
        {"NSSet", BuiltIn::Array},
        {"NSMutableSet", BuiltIn::Array},
        {"NSDictionary", BuiltIn::Dictionary},
        {"NSMutableDictionary", BuiltIn::Dictionary},
        {"NSString", BuiltIn::String},
        {"NSMutableString", BuiltIn::String},
        {"NSData", BuiltIn::Data},
        {"NSMutableData", BuiltIn::Data},
        {"NSDate", BuiltIn::Date},
    };
    return kinds.value(className, BuiltIn::None);
}

QByteArray fieldKey(const QString &key)
{
    return (key.startsWith(u'$') ? u'$' + key : key).toUtf8();
}

bool hasType(plist_t node, plist_type type)
{
    return node && plist_get_node_type(node) == type;
}

// Binary archives hold UID nodes; libplist reads the XML form {"CF$UID": n} as a plain dictionary.
bool uidOf(plist_t node, quint64 *uid)
{
    if (hasType(node, PLIST_UID)) {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        *uid = value;
        return true;
    }
    if (!hasType(node, PLIST_DICT) || plist_dict_get_size(node) != 1)
        return false;
    plist_t value = plist_dict_get_item(node, "CF$UID");
    if (!hasType(value, PLIST_UINT))
        return false;
    uint64_t number = 0;
    plist_get_uint_val(value, &number);
    *uid = number;
    return true;
}

QString stringOf(plist_t node)
{
    uint64_t length = 0;
    const char *utf8 = plist_get_string_ptr(node, &length);
    return utf8 ? QString::fromUtf8(utf8, qsizetype(length)) : QString();
}

// Integer nodes hold 64 bits; one read as the unsigned 128-bit kind differs from a plain node of the
// same bits, which is how a value above INT64_MAX is told from a negative one.
QVariant integerOf(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(value);
    plist_t signedNode = plist_new_uint(value);
    const bool isSigned = plist_compare_node_value(node, signedNode);
    plist_free(signedNode);
    return isSigned ? QVariant(qint64(value)) : QVariant(quint64(value));
}

QVariant dateFromReference(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
        return {};
    const qint64 msecs = kReferenceDateMSecs + qint64(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

QVariant scalarOf(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT:
        return integerOf(node);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING:
        return stringOf(node);
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return QByteArray(bytes, qsizetype(length));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return dateFromReference(double(seconds) + double(microseconds) / 1e6);
    }
    default:
        return {};
    }
}

QVariant typedScalar(plist_t node, plist_type type)
{
    return hasType(node, type) ? scalarOf(node) : QVariant();
}

QVariant dateOf(plist_t time)
{
    const QVariant seconds =
        hasType(time, PLIST_REAL) || hasType(time, PLIST_UINT) ? scalarOf(time) : QVariant();
    return seconds.isValid() ? dateFromReference(seconds.toDouble()) : QVariant();
}

} // namespace

namespace {

// libplist keeps arrays as linked lists, so indexing walks from the front: an archive of n objects
// read by index would cost n squared. One walk with the iterator gives constant-time access.
QList<plist_t> arrayItems(plist_t array)
{
    QList<plist_t> items;
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    if (!iter)
        return items;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.append(item);
    }
    free(iter);
    return items;
}

} // namespace

KeyedUnarchiver::KeyedUnarchiver(const QByteArray &data)
    : m_root(PropertyListReader::parse(data, kMaxPropertyListNesting))
{
    if (!hasType(m_root, PLIST_DICT))
        return;
    plist_t archiver = plist_dict_get_item(m_root, "$archiver");
    plist_t objects = plist_dict_get_item(m_root, "$objects");
    plist_t top = plist_dict_get_item(m_root, "$top");
    if (!hasType(archiver, PLIST_STRING) || stringOf(archiver) != QLatin1String("NSKeyedArchiver"))
        return;
    if (!hasType(objects, PLIST_ARRAY) || !hasType(top, PLIST_DICT))
        return;
    m_objects = arrayItems(objects);
    m_current = top;
    m_valid = true;
}

KeyedUnarchiver::~KeyedUnarchiver()
{
    plist_free(m_root);
}

void KeyedUnarchiver::setClass(const QString &className, Factory factory)
{
    m_classes.insert(className, std::move(factory));
    m_decoded.clear(); // objects of that class may have been decoded as not allowed
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString &key)
{
    if (!m_valid)
        return {};
    plist_t item = plist_dict_get_item(m_current, fieldKey(key).constData());
    if (!item)
        return {};
    quint64 uid = 0;
    if (uidOf(item, &uid))
        return decodeUid(uid, m_depth);
    return scalarOf(item); // written inline, as the platform does for plain numbers
}

bool KeyedUnarchiver::containsValueForKey(const QString &key) const
{
    return m_valid && plist_dict_get_item(m_current, fieldKey(key).constData()) != nullptr;
}

QVariant KeyedUnarchiver::unarchiveTopObject(const QByteArray &data, const QString &rootKey,
                                             const QHash<QString, Factory> &classes)
{
    KeyedUnarchiver unarchiver(data);
    for (auto entry = classes.cbegin(); entry != classes.cend(); ++entry)
        unarchiver.setClass(entry.key(), entry.value());
    return unarchiver.decodeObjectForKey(rootKey);
}

// Results are kept per UID, failures too, so that an archive sharing objects many times over costs
// no more than its size. A cycle or the depth limit fails at once and is not kept: it depends on the
// path that led there.
QVariant KeyedUnarchiver::decodeUid(quint64 uid, int depth)
{
    if (uid == 0 || uid >= quint64(m_objects.size()) || depth > kMaxObjectDepth || m_inProgress.contains(uid))
        return {};
    if (const auto found = m_decoded.constFind(uid); found != m_decoded.cend())
        return *found;
    m_inProgress.insert(uid);
    const QVariant value = decodeNode(m_objects.at(qsizetype(uid)), depth);
    m_inProgress.remove(uid);
    m_decoded.insert(uid, value);
    return value;
}

QVariant KeyedUnarchiver::decodeNode(plist_t node, int depth)
{
    if (!hasType(node, PLIST_DICT))
        return scalarOf(node);
    const QString className = classNameOf(node);
    switch (builtInKind(className)) {
    case BuiltIn::Array:
        return decodeArray(plist_dict_get_item(node, "NS.objects"), depth);
    case BuiltIn::Dictionary:
        return decodeDictionary(node, depth);
    case BuiltIn::String:
        return typedScalar(plist_dict_get_item(node, "NS.string"), PLIST_STRING);
    case BuiltIn::Data:
        return typedScalar(plist_dict_get_item(node, "NS.data"), PLIST_DATA);
    case BuiltIn::Date:
        return dateOf(plist_dict_get_item(node, "NS.time"));
    case BuiltIn::None:
        break;
    }
    return decodeCustom(node, className, depth);
}

QVariant KeyedUnarchiver::decodeArray(plist_t refs, int depth)
{
    if (!hasType(refs, PLIST_ARRAY))
        return {};
    QVariantList items;
    for (plist_t ref : arrayItems(refs)) {
        quint64 uid = 0;
        if (!uidOf(ref, &uid))
            continue;
        const QVariant item = decodeUid(uid, depth + 1);
        if (item.isValid())
            items.append(item);
    }
    return items;
}

QVariant KeyedUnarchiver::decodeDictionary(plist_t object, int depth)
{
    plist_t keys = plist_dict_get_item(object, "NS.keys");
    plist_t values = plist_dict_get_item(object, "NS.objects");
    if (!hasType(keys, PLIST_ARRAY) || !hasType(values, PLIST_ARRAY))
        return {};
    const QList<plist_t> keyRefs = arrayItems(keys);
    const QList<plist_t> valueRefs = arrayItems(values);
    if (keyRefs.size() != valueRefs.size())
        return {};
    QVariantMap entries;
    for (qsizetype i = 0; i < keyRefs.size(); ++i) {
        quint64 keyUid = 0;
        quint64 valueUid = 0;
        if (!uidOf(keyRefs.at(i), &keyUid) || !uidOf(valueRefs.at(i), &valueUid))
            continue;
        const QVariant key = decodeUid(keyUid, depth + 1);
        if (key.metaType() != QMetaType::fromType<QString>())
            continue;
        const QVariant value = decodeUid(valueUid, depth + 1);
        if (value.isValid())
            entries.insert(key.toString(), value);
    }
    return entries;
}

// The factory reads the object's own fields; the position is restored whatever the factory does.
QVariant KeyedUnarchiver::decodeCustom(plist_t object, const QString &className, int depth)
{
    // A copy: the factory may register classes while it runs.
    const Factory factory = m_classes.value(className);
    if (className.isEmpty() || !factory)
        return {};
    const plist_t previousObject = m_current;
    const int previousDepth = m_depth;
    m_current = object;
    m_depth = depth + 1;
    KeyedObject result;
    try {
        result = factory(*this);
    } catch (const std::exception &error) {
        qWarning() << "KeyedUnarchiver: decoding a" << className << "failed:" << error.what();
    } catch (...) {
        qWarning() << "KeyedUnarchiver: decoding a" << className << "failed";
    }
    m_current = previousObject;
    m_depth = previousDepth;
    return result ? QVariant::fromValue(result) : QVariant();
}

QString KeyedUnarchiver::classNameOf(plist_t object) const
{
    quint64 uid = 0;
    if (!uidOf(plist_dict_get_item(object, "$class"), &uid) || uid == 0 || uid >= quint64(m_objects.size()))
        return {};
    plist_t classDict = m_objects.at(qsizetype(uid));
    plist_t name = hasType(classDict, PLIST_DICT) ? plist_dict_get_item(classDict, "$classname") : nullptr;
    return hasType(name, PLIST_STRING) ? stringOf(name) : QString();
}
