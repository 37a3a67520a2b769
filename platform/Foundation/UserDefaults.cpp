/*
 * Answers reads from command-line values, the settings file and registered defaults, and keeps
 * writes in the file object until synchronize() saves them. The typed getters go through
 * objectForKey() and the setters through setObject(), so order and checks live in one place. One
 * mutex guards the state, and the file is opened by the first call that needs it. Problems are
 * queued under the lock and handed out by report() once it is released, because the mutex is not
 * recursive and a handler may call the store again.
 */
#include "UserDefaults.h"

#include <cmath>
#include <utility>

#include <QDebug>

#include "Paths.h"
#include "SettingsFile.h"

namespace {

// Goes by the first letter, so "Yes" and "true" count; other text counts when it is a number other
// than zero, such as "2".
bool isTrueText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QChar first = trimmed.front().toLower();
    if (first == QLatin1Char('y') || first == QLatin1Char('t'))
        return true;
    // Text that is no number gives 0 here, so "no" and "false" come out false.
    return trimmed.toDouble() != 0;
}

bool isNumberType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Bool is not among the number types, so a flag does not pass for an integer.
bool isIntegerType(int typeId)
{
    return isNumberType(typeId) && typeId != QMetaType::Double && typeId != QMetaType::Float;
}

// Whether a double stands for a value of a 64-bit integer; a cast of anything else is undefined.
bool fitsInteger(double number)
{
    // The upper bound is exclusive because a double cannot hold 2^63 - 1 and would round it up to
    // 2^63. NaN fails both comparisons.
    return number >= -9223372036854775808.0 && number < 9223372036854775808.0;
}

} // namespace

UserDefaults &UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults;
    return defaults;
}

// Defined here because unique_ptr needs the complete SettingsFile to delete it, and the header
// only declares that class.
UserDefaults::UserDefaults() = default;
UserDefaults::~UserDefaults() = default;

// Expects a flag or a number as the example: convertedLike() takes any valid value for other
// types, so objectForKey() has no mismatch to name there.
QString UserDefaults::kindName(const QVariant &example)
{
    if (example.typeId() == QMetaType::Bool)
        return QStringLiteral("true or false");
    if (isIntegerType(example.typeId()))
        return QStringLiteral("a whole number");
    return QStringLiteral("a number");
}

QVariant UserDefaults::convertedLike(const QVariant &value, const QVariant &example)
{
    if (!value.isValid())
        return {};
    if (example.typeId() == QMetaType::Bool) {
        if (value.typeId() == QMetaType::Bool)
            return value;
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("0"))
            return false;
        return {};
    }
    // A text example, or an invalid one, accepts the value as it is.
    if (!isNumberType(example.typeId()))
        return value;
    QVariant number = value;
    if (!isNumberType(value.typeId())) {
        if (value.typeId() != QMetaType::QString)
            return {};
        number = SettingsFile::parseValue(value.toString());
        if (!isNumberType(number.typeId()))
            return {};
    }
    // Only a fractional number meant for an integer still needs a check.
    if (!isIntegerType(example.typeId()) || isIntegerType(number.typeId()))
        return number;
    // 3.0 becomes 3, while 3.5 and 1e19 are refused. The range is tested before the cast below,
    // which is undefined outside it.
    const double real = number.toDouble();
    if (!fitsInteger(real) || real != std::trunc(real))
        return {};
    return qint64(real);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker locker(&m_mutex);
    // Adds to earlier registrations; a key registered again takes the newer value.
    m_registered.insert(defaults);
}

void UserDefaults::setArgumentValues(const QVariantMap &values)
{
    QMutexLocker locker(&m_mutex);
    m_arguments = values;
}

QVariantMap UserDefaults::argumentValues() const
{
    QMutexLocker locker(&m_mutex);
    return m_arguments;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QStringList problems;
    // The lambda gives up the lock on whichever return it takes, before report() locks the same
    // mutex.
    const QVariant result = [&]() -> QVariant {
        QMutexLocker locker(&m_mutex);
        const auto argument = m_arguments.constFind(key);
        if (argument != m_arguments.constEnd())
            return *argument;
        // Reached only without an argument value, so a key given on the command line does not open
        // the file.
        openLocked();
        QVariant stored = m_file->values().value(key);
        if (!stored.isValid())
            stored = m_file->values().value(kRemoteGroup + QLatin1Char('/') + key);
        const QVariant registered = m_registered.value(key);
        if (!stored.isValid())
            return registered;
        // The check only decides whether the stored value may answer. It is returned unconverted,
        // and the typed getters do the conversion.
        if (!registered.isValid() || convertedLike(stored, registered).isValid())
            return stored;
        // A key is reported once, until setObject() or removeObjectForKey() takes it out of this
        // set.
        if (!m_reportedKeys.contains(key)) {
            m_reportedKeys.insert(key);
            problems.append(QStringLiteral("%1: %2 = %3 is not %4; %5 applies")
                                .arg(m_file->path(), key, m_file->rawText(key), kindName(registered),
                                     SettingsFile::formatValue(registered).value_or(QString())));
        }
        return registered;
    }();
    report(problems);
    return result;
}

bool UserDefaults::hasStoredValue(const QString &key) const
{
    bool stored = false;
    {
        QMutexLocker locker(&m_mutex);
        openLocked();
        // Looks for the key itself only: argument values, registered defaults and the remote
        // section do not count.
        stored = m_file->values().contains(key);
    }
    // Opening the file may have queued load problems, which can be delivered now that the lock is
    // gone.
    report({});
    return stored;
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // These types give empty text, where QVariant would turn some of them, such as a date, into a
    // string.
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
    // QVariant takes any text but "", "0" and "false" for true, so "no" needs isTrueText().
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
    // Integers skip the double, which cannot hold every whole number above 2^53. Text like "2.5"
    // fails here and goes on to the conversion below.
    if (!real) {
        const qint64 integer = value.toLongLong(&ok);
        if (ok)
            return integer;
    }
    const double number = value.toDouble(&ok);
    // Unreadable and out-of-range values give 0.
    return ok && fitsInteger(number) ? qint64(number) : 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    // Handed over before the lock is taken, since removeObjectForKey() takes it too.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    if (!SettingsFile::formatValue(value)) {
        qWarning() << "UserDefaults: cannot store a value of type" << value.metaType().name() << "for"
                   << key;
        return;
    }
    QMutexLocker locker(&m_mutex);
    openLocked();
    m_file->setValue(key, value);
    // A new value earns a new report if it does not fit its default either.
    m_reportedKeys.remove(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    openLocked();
    m_file->remove(key);
    m_reportedKeys.remove(key);
}

bool UserDefaults::synchronize()
{
    QStringList problems;
    bool saved = false;
    {
        QMutexLocker locker(&m_mutex);
        openLocked();
        // True here means only that the save is noted; releaseSaves() learns whether it worked.
        if (m_savesHeld) {
            m_saveWanted = true;
            return true;
        }
        saved = m_file->save(&problems);
    }
    report(problems);
    return saved;
}

void UserDefaults::holdSaves()
{
    QMutexLocker locker(&m_mutex);
    m_savesHeld = true;
}

bool UserDefaults::releaseSaves()
{
    {
        // This scope ends before synchronize(), which locks again. Several saves asked for during
        // the hold become one.
        QMutexLocker locker(&m_mutex);
        m_savesHeld = false;
        if (!std::exchange(m_saveWanted, false))
            return true;
    }
    return synchronize();
}

void UserDefaults::setProblemHandler(ProblemHandler handler)
{
    {
        QMutexLocker locker(&m_mutex);
        m_problemHandler = std::move(handler);
    }
    // Delivers what was queued while no handler was set.
    report({});
}

void UserDefaults::report(const QStringList &problems) const
{
    QStringList all;
    ProblemHandler handler;
    {
        QMutexLocker locker(&m_mutex);
        m_pendingProblems += problems;
        // Without a handler the problems stay queued.
        if (!m_problemHandler || m_pendingProblems.isEmpty())
            return;
        // Emptying the queue under the lock keeps two threads from delivering the same problem.
        // The copied handler stays valid even if another thread replaces it during the calls.
        all.swap(m_pendingProblems);
        handler = m_problemHandler;
    }
    for (const QString &problem : std::as_const(all))
        handler(problem);
}

void UserDefaults::reset()
{
    QStringList problems;
    QMutexLocker locker(&m_mutex);
    // Saves even during a hold, so the wish noted in m_saveWanted can be dropped below.
    if (m_file)
        m_file->save(&problems);
    m_file.reset();
    m_registered.clear();
    m_arguments.clear();
    m_reportedKeys.clear();
    m_pendingProblems.clear();
    m_problemHandler = nullptr;
    m_savesHeld = false;
    m_saveWanted = false;
}

// The caller must hold m_mutex. It is const, with mutable members, because reads open the file
// too.
void UserDefaults::openLocked() const
{
    if (m_file)
        return;
    Paths::preferencesDirectory();
    m_file = std::make_unique<SettingsFile>(Paths::settingsFilePath());
    QStringList problems;
    m_file->load(&problems);
    m_pendingProblems += problems; // delivered by report() once the lock is released
}
