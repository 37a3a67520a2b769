#include "UserDefaults.h"

#include <optional>

#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QSettings>

#include "Paths.h"

namespace {

// INI keeps only text: numbers and booleans would come back as strings and one-element lists as
// plain values. Strings are stored as they are (readable in the file); every other value is stored
// as its QVariant stream, which keeps the type.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

std::optional<QVariant> streamed(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    return value;
}

// Invalid when the value has no stream form that reads back as itself.
QVariant encoded(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << value;
    if (stream.status() != QDataStream::Ok)
        return {};
    // Some types write without complaint yet cannot be read (pointers, for one).
    const std::optional<QVariant> back = streamed(bytes);
    if (!back || back->metaType() != value.metaType())
        return {};
    return bytes;
}

QVariant decoded(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QByteArray)
        return stored; // a string, or a value written by hand
    return streamed(stored.toByteArray()).value_or(stored);
}

QVariantMap storedValues(const QSettings &settings)
{
    QVariantMap values;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        values.insert(key, settings.value(key));
    return values;
}

bool isTrueText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QChar first = trimmed.front().toLower();
    if (first == QLatin1Char('y') || first == QLatin1Char('t'))
        return true;
    return trimmed.toDouble() != 0;
}

} // namespace

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults() = default;

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker locker(&m_mutex);
    m_registered.insert(defaults);
}

void UserDefaults::setArgumentValues(const QVariantMap &values)
{
    QMutexLocker locker(&m_mutex);
    m_arguments = values;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    const auto argument = m_arguments.constFind(key);
    if (argument != m_arguments.constEnd())
        return *argument;
    openLocked();
    const QVariant stored = m_settings->value(key);
    if (stored.isValid())
        return decoded(stored);
    return m_registered.value(key);
}

bool UserDefaults::hasStoredValue(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    openLocked();
    return m_settings->contains(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return {};
    default:
        return value.toString();
    }
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return isTrueText(value.toString());
    return value.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // 2.5 and "2.5" read as 2, as a C cast would; QVariant would round.
    const bool real = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
    bool ok = false;
    if (!real) {
        const qint64 integer = value.toLongLong(&ok);
        if (ok)
            return integer;
    }
    const double number = value.toDouble(&ok);
    return ok ? qint64(number) : 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QVariant stored = encoded(value);
    if (!stored.isValid()) {
        qWarning() << "UserDefaults: cannot store a value of type" << value.metaType().name() << "for"
                   << key;
        return;
    }
    QMutexLocker locker(&m_mutex);
    openLocked();
    m_settings->setValue(key, stored);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    openLocked();
    m_settings->remove(key);
}

bool UserDefaults::synchronize()
{
    QMutexLocker locker(&m_mutex);
    openLocked();
    if (m_settings->status() != QSettings::NoError) {
        // QSettings keeps a failure for good: carry the values over to a fresh object, so that this
        // attempt reports itself.
        const QVariantMap values = storedValues(*m_settings);
        m_settings.reset();
        openLocked();
        m_settings->clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            m_settings->setValue(it.key(), it.value());
    }
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

void UserDefaults::reset()
{
    QMutexLocker locker(&m_mutex);
    m_settings.reset(); // writes what is pending
    m_registered.clear();
    m_arguments.clear();
}

void UserDefaults::openLocked() const
{
    if (m_settings)
        return;
    const QString file = Paths::preferencesDirectory() + QStringLiteral("/defaults.ini");
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
}
