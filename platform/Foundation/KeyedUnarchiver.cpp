#include "KeyedUnarchiver.h"

#include <cmath>
#include <exception>
#include <limits>

#include <QDateTime>
#include <QTimeZone>
#include <QVarLengthArray>
#include <QtDebug>

#include "Foundation/PlistLibrary.h"

#include "PropertyListReader.h"

namespace {

constexpr qint64 kReferenceDateMSecs = 978307200000; // 2001-01-01T00:00:00Z
// A keyed archive is flat: root, $objects, an object, its array of references.
constexpr int kMaxPropertyListNesting = 32;
// Objects inside objects, counted through UID references.
constexpr int kMaxObjectDepth = 64;
// About 31,700 years either side of 2001: far beyond any real date, well inside QDateTime.
constexpr double kMaxDateSeconds = 1e12;
// A real archive follows about one reference for every two or three bytes; the spare steps are for
// a small archive whose few objects share much.
constexpr qint64 kSpareSteps = 65536;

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

// Keys are short and nearly always ASCII: spelled out on the stack rather than in a new QByteArray
// for every field read.
using KeyBytes = QVarLengthArray<char, 64>;

QByteArrayView fieldKey(const QString &key, KeyBytes &bytes)
{
    bytes.clear();
    if (key.startsWith(u'$'))
        bytes.append('$');
    for (const QChar c : key) {
        if (c.unicode() >= 0x80) {
            const QByteArray utf8 = key.toUtf8();
            bytes.resize(key.startsWith(u'$') ? 1 : 0);
            bytes.append(utf8.constData(), utf8.size());
            break;
        }
        bytes.append(char(c.unicode()));
    }
    return QByteArrayView(bytes.constData(), bytes.size());
}

QVariant dateFromReference(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
        return {};
    const qint64 msecs = kReferenceDateMSecs + qint64(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

// An XML archive is rewritten in the binary form, so that one reader serves both; XML names every
// object once, so libplist's tree of it is no larger than the text.
QByteArray binaryFromXml(const QByteArray &data)
{
    plist_t root = PropertyListReader::parse(data, kMaxPropertyListNesting);
    if (!root)
        return {};
    char *bytes = nullptr;
    uint32_t length = 0;
    PlistLibrary::functions().plist_to_bin(root, &bytes, &length);
    const QByteArray binary(bytes, qsizetype(length));
    PlistLibrary::functions().plist_to_bin_free(bytes);
    PlistLibrary::functions().plist_free(root);
    return binary;
}

constexpr quint32 kUnseen = 0;
constexpr quint32 kFirstValue = 1;
constexpr quint32 kInProgress = std::numeric_limits<quint32>::max();

} // namespace

KeyedUnarchiver::KeyedUnarchiver(const QByteArray &data)
    : m_list(BinaryPropertyList::isBinary(data) ? data : binaryFromXml(data))
{
    using Type = BinaryPropertyList::Type;
    const Object root = m_list.top();
    if (m_list.type(root) != Type::Dictionary)
        return;
    const Object archiver = m_list.value(root, "$archiver");
    const Object objects = m_list.value(root, "$objects");
    const Object top = m_list.value(root, "$top");
    if (m_list.type(archiver) != Type::String || m_list.string(archiver) != QLatin1String("NSKeyedArchiver"))
        return;
    if (m_list.type(objects) != Type::Array || m_list.type(top) != Type::Dictionary)
        return;
    m_objects = m_list.items(objects);
    m_current = top;
    m_maxSteps = qint64(data.size()) + kSpareSteps;
    m_valid = true;
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

void KeyedUnarchiver::setClass(const QString &className, Factory factory)
{
    m_classes.insert(className, std::move(factory));
    // Objects of that class may have been decoded as not allowed; objects being decoded stay so.
    for (quint32 &slot : m_slots) {
        if (slot != kInProgress)
            slot = kUnseen;
    }
    m_decoded.clear();
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString &key)
{
    if (!m_valid)
        return {};
    KeyBytes bytes;
    const Object item = m_list.value(m_current, fieldKey(key, bytes));
    if (item == BinaryPropertyList::kNoObject)
        return {};
    quint64 uid = 0;
    if (!uidOf(item, &uid))
        return scalarOf(item); // written inline, as the platform does for plain numbers
    const QVariant value = decodeUid(uid, m_depth);
    // Past the bound, whatever was decoded so far is incomplete: nothing of the archive counts.
    return m_steps > m_maxSteps ? QVariant() : value;
}

bool KeyedUnarchiver::containsValueForKey(const QString &key) const
{
    KeyBytes bytes;
    return m_valid && m_list.value(m_current, fieldKey(key, bytes)) != BinaryPropertyList::kNoObject;
}

QVariant KeyedUnarchiver::unarchiveTopObject(const QByteArray &data, const QString &rootKey,
                                             const QHash<QString, Factory> &classes)
{
    KeyedUnarchiver unarchiver(data);
    for (auto entry = classes.cbegin(); entry != classes.cend(); ++entry)
        unarchiver.setClass(entry.key(), entry.value());
    return unarchiver.decodeObjectForKey(rootKey);
}

bool KeyedUnarchiver::step()
{
    if (m_steps > m_maxSteps)
        return false;
    if (++m_steps <= m_maxSteps)
        return true;
    qWarning() << "KeyedUnarchiver: refusing an archive that would take more than" << m_maxSteps
               << "steps to decode";
    return false;
}

// Results are kept per object, failures too, so that an archive sharing objects many times over costs
// no more than its size. A cycle or the depth limit fails at once and is not kept: it depends on the
// path that led there.
QVariant KeyedUnarchiver::decodeUid(quint64 uid, int depth)
{
    if (!step() || uid == 0 || uid >= quint64(m_objects.size()) || depth > kMaxObjectDepth)
        return {};
    const Object object = m_objects.at(qsizetype(uid));
    if (object >= m_list.objectCount())
        return {}; // names nothing in the list
    if (m_slots.empty())
        m_slots.assign(size_t(m_list.objectCount()), kUnseen);
    quint32 &slot = m_slots[size_t(object)];
    if (slot == kInProgress)
        return {};
    if (slot != kUnseen)
        return m_decoded.at(qsizetype(slot - kFirstValue));
    slot = kInProgress;
    const QVariant value = decodeNode(object, depth);
    // m_slots is sized once, so the reference holds however deep decodeNode went.
    if (m_decoded.size() < qsizetype(kInProgress - kFirstValue)) {
        slot = quint32(m_decoded.size()) + kFirstValue;
        m_decoded.append(value);
    } else {
        slot = kUnseen;
    }
    return value;
}

QVariant KeyedUnarchiver::decodeNode(Object node, int depth)
{
    using Type = BinaryPropertyList::Type;
    if (m_list.type(node) != Type::Dictionary)
        return scalarOf(node);
    const QString className = classNameOf(node);
    switch (builtInKind(className)) {
    case BuiltIn::Array:
        return decodeArray(m_list.value(node, "NS.objects"), depth);
    case BuiltIn::Dictionary:
        return decodeDictionary(node, depth);
    case BuiltIn::String:
        return typedScalar(m_list.value(node, "NS.string"), Type::String);
    case BuiltIn::Data:
        return typedScalar(m_list.value(node, "NS.data"), Type::Data);
    case BuiltIn::Date:
        return dateOf(m_list.value(node, "NS.time"));
    case BuiltIn::None:
        break;
    }
    return decodeCustom(node, className, depth);
}

QVariant KeyedUnarchiver::decodeArray(Object refs, int depth)
{
    if (m_list.type(refs) != BinaryPropertyList::Type::Array)
        return {};
    QVariantList items;
    for (Object ref : m_list.items(refs)) {
        quint64 uid = 0;
        if (!step())
            return {};
        if (!uidOf(ref, &uid))
            continue;
        const QVariant item = decodeUid(uid, depth + 1);
        if (item.isValid())
            items.append(item);
    }
    return items;
}

QVariant KeyedUnarchiver::decodeDictionary(Object object, int depth)
{
    using Type = BinaryPropertyList::Type;
    const Object keys = m_list.value(object, "NS.keys");
    const Object values = m_list.value(object, "NS.objects");
    if (m_list.type(keys) != Type::Array || m_list.type(values) != Type::Array)
        return {};
    const QList<Object> keyRefs = m_list.items(keys);
    const QList<Object> valueRefs = m_list.items(values);
    if (keyRefs.size() != valueRefs.size())
        return {};
    QVariantMap entries;
    for (qsizetype i = 0; i < keyRefs.size(); ++i) {
        quint64 keyUid = 0;
        quint64 valueUid = 0;
        if (!step())
            return {};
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
QVariant KeyedUnarchiver::decodeCustom(Object object, const QString &className, int depth)
{
    // A copy: the factory may register classes while it runs.
    const Factory factory = m_classes.value(className);
    if (className.isEmpty() || !factory)
        return {};
    const Object previousObject = m_current;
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

QString KeyedUnarchiver::classNameOf(Object object) const
{
    quint64 uid = 0;
    if (!uidOf(m_list.value(object, "$class"), &uid) || uid == 0 || uid >= quint64(m_objects.size()))
        return {};
    const Object name = m_list.value(m_objects.at(qsizetype(uid)), "$classname");
    return m_list.type(name) == BinaryPropertyList::Type::String ? m_list.string(name) : QString();
}

// Binary archives hold UID objects; the XML form writes {"CF$UID": n}, a plain dictionary.
bool KeyedUnarchiver::uidOf(Object node, quint64 *uid) const
{
    using Type = BinaryPropertyList::Type;
    const Type type = m_list.type(node);
    if (type == Type::Uid) {
        *uid = m_list.uid(node);
        return true;
    }
    if (type != Type::Dictionary || m_list.count(node) != 1)
        return false;
    const Object value = m_list.value(node, "CF$UID");
    bool isUnsigned = false;
    if (m_list.type(value) != Type::Integer)
        return false;
    *uid = quint64(m_list.integer(value, &isUnsigned));
    return true;
}

QVariant KeyedUnarchiver::scalarOf(Object node) const
{
    switch (m_list.type(node)) {
    case BinaryPropertyList::Type::Boolean:
        return m_list.boolean(node);
    case BinaryPropertyList::Type::Integer: {
        bool isUnsigned = false;
        const qint64 value = m_list.integer(node, &isUnsigned);
        return isUnsigned ? QVariant(quint64(value)) : QVariant(value);
    }
    case BinaryPropertyList::Type::Real:
        return m_list.real(node);
    case BinaryPropertyList::Type::String:
        return m_list.string(node);
    case BinaryPropertyList::Type::Data:
        return m_list.data(node);
    case BinaryPropertyList::Type::Date:
        return dateFromReference(m_list.real(node));
    default:
        return {};
    }
}

QVariant KeyedUnarchiver::typedScalar(Object node, BinaryPropertyList::Type type) const
{
    return m_list.type(node) == type ? scalarOf(node) : QVariant();
}

QVariant KeyedUnarchiver::dateOf(Object time) const
{
    using Type = BinaryPropertyList::Type;
    const Type type = m_list.type(time);
    const QVariant seconds = type == Type::Real || type == Type::Integer ? scalarOf(time) : QVariant();
    return seconds.isValid() ? dateFromReference(seconds.toDouble()) : QVariant();
}
