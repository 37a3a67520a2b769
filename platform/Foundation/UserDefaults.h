#pragma once

#include <memory>

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QSettings;

// The user-defaults store: values the program writes live in an INI file under Paths; values
// registered with registerDefaults answer when nothing was written. Thread-safe.
class UserDefaults final {
    Q_DISABLE_COPY_MOVE(UserDefaults)

public:
    static UserDefaults &standardUserDefaults();

    void registerDefaults(const QVariantMap &defaults);
    // Values given on the command line for this run: they answer before stored values and are
    // never written. Replaces earlier ones.
    void setArgumentValues(const QVariantMap &values);

    // Argument value, else stored value, else registered default, else invalid.
    QVariant objectForKey(const QString &key) const;
    bool hasStoredValue(const QString &key) const;
    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;

    void setObject(const QVariant &value, const QString &key);
    void setBool(bool value, const QString &key) { setObject(value, key); }
    void setInteger(qint64 value, const QString &key) { setObject(value, key); }
    void setDouble(double value, const QString &key) { setObject(value, key); }
    void removeObjectForKey(const QString &key);

    // Writes pending changes to disk; false when the file could not be written.
    bool synchronize();

    // Drops registered defaults and argument values, and reopens the file under the current Paths root (tests).
    void reset();

private:
    UserDefaults();
    void openLocked() const;

    mutable QMutex m_mutex;
    mutable std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
    QVariantMap m_arguments;
};
