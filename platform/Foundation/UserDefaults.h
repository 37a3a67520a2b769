#pragma once

#include <functional>
#include <memory>

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class SettingsFile;

// The user-defaults store: values the program writes live in Preferences/defaults.ini under Paths,
// a file a person may read and edit (SettingsFile); values registered with registerDefaults answer
// when nothing was written; between the two answer values a remote configuration brought, kept in
// the file's kRemoteGroup section, so that the person's own values win over them. A stored value that cannot stand for its registered default's type (a
// word where a number belongs) is reported once and the default answers; the person's text stays
// in the file. Thread-safe.
class UserDefaults final {
    Q_DISABLE_COPY_MOVE(UserDefaults)

public:
    // Receives each problem with the file once, as a sentence; called without the store's lock.
    using ProblemHandler = std::function<void(const QString &problem)>;

    static inline const QString kRemoteGroup = QStringLiteral("RemoteConfiguration");

    static UserDefaults &standardUserDefaults();

    void registerDefaults(const QVariantMap &defaults);
    // Values given on the command line for this run: they answer before stored values and are
    // never written. Replaces earlier ones.
    void setArgumentValues(const QVariantMap &values);
    QVariantMap argumentValues() const;

    // Argument value, else stored value, else remote value, else registered default, else invalid.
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

    // Writes pending changes to disk; false when the file could not be written. While saves are
    // held, it only notes the wish (true) and the save follows when they are let go.
    bool synchronize();
    // The start-up holds saves until its first screen is painted: a save waits for the disk to
    // sync. Letting go saves what was held back; false when that could not be written.
    void holdSaves();
    bool releaseSaves();

    // Problems found before a handler is set wait for it.
    void setProblemHandler(ProblemHandler handler);

    // Whether the text is a value of the same kind as `example`: a number for a number (a whole one
    // a 64-bit integer holds for an integer), true or false (yes, no, 1, 0) for a flag; anything for
    // text. The converted value, or invalid.
    static QVariant convertedLike(const QVariant &value, const QVariant &example);
    // What convertedLike asks of a value for `example`, for messages: "a whole number" and so on.
    static QString kindName(const QVariant &example);

    // Writes what is pending, drops registered defaults, argument values and the handler, and
    // reopens the file under the current Paths root (tests).
    void reset();

private:
    UserDefaults();
    ~UserDefaults();
    void openLocked() const;
    void report(const QStringList &problems) const;

    mutable QMutex m_mutex;
    mutable std::unique_ptr<SettingsFile> m_file;
    mutable QStringList m_pendingProblems;
    mutable QSet<QString> m_reportedKeys;
    ProblemHandler m_problemHandler;
    QVariantMap m_registered;
    QVariantMap m_arguments;
    bool m_savesHeld = false;
    bool m_saveWanted = false;
};
