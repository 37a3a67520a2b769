#pragma once

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A settings file that a person reads and edits: "key = value" lines in UTF-8 under INI sections
// ("[General]" for plain keys, "[Group]" for "Group/key"), values as plain typed text: numbers,
// true/false, text (in double quotes only where it would read as something else), dates in ISO 8601,
// lists and maps in JSON, binary data as @bytes(base64). Comments, blank lines, the order of the
// lines and keys nobody asks for stay as they stand; saving rewrites only the lines of values that
// changed. Not thread-safe.
class SettingsFile final {
public:
    explicit SettingsFile(const QString &path);

    QString path() const { return m_path; }

    // What becomes of a file that is not text (random bytes) when it is read.
    enum class NotText { MoveAside, LeaveAlone };

    // Reads the file. A file that is not text is renamed aside (or, for a reader that only looks,
    // left as it is) and never written over; in a text file a line that is not UTF-8 stays as it
    // stands and a value on it is not read. Problems are added to `problems` as sentences naming
    // the file.
    void load(QStringList *problems, NotText notText = NotText::MoveAside);

    const QVariantMap &values() const { return m_values; }
    // The text after "=" as it stands in the file, for reports.
    QString rawText(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool hasChanges() const { return !m_changes.isEmpty(); }

    // Writes the changes, merged into what is on disk now (a person may have edited the file
    // meanwhile). False when the file could not be written; the changes stay pending then.
    bool save(QStringList *problems);

    // The text a value is written as; nullopt when the value has no plain form that reads back as
    // itself with its type.
    static std::optional<QString> formatValue(const QVariant &value);
    static QVariant parseValue(const QString &text);

private:
    struct Line {
        QString text;
        QByteArray undecoded; // a line that is not text, written back byte for byte
        bool crlf = false;    // ended with "\r\n"
    };

    void parse(const QList<QByteArray> &lines, const QList<bool> &crlf, QStringList *problems);
    Line newLine(const QString &text) const;
    void apply(const QString &key, const std::optional<QVariant> &value);
    void insertLine(const QString &key, const QString &text);
    void reindex();
    void shiftIndex(qsizetype from, qsizetype by);
    QString lineFor(const QString &key, const QVariant &value) const;
    void rememberDiskState();
    bool diskChanged() const;

    QString m_path;
    QList<Line> m_lines;
    QVariantMap m_values;
    QHash<QString, qsizetype> m_lineOfKey;     // last line of each key
    QHash<QString, QString> m_rawText;
    QHash<QString, std::optional<QVariant>> m_changes; // since the last save; nullopt: removed
    bool m_writable = true;
    bool m_crlf = false; // the file's lines end with "\r\n"
    QDateTime m_diskModified;
    qint64 m_diskSize = -1;
};
