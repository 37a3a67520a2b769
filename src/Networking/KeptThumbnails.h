#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

// The directory webcams' thumbnails a run stored first (its first list's, as a rule), kept in one
// file beside the image cache folder, so that the next start shows them at once while it fetches
// them anew. The cache folder's cleaning keeps only the bookmarks' images; this file is apart from
// it and bounded: at most kMaxEntries thumbnails of at most kMaxThumbnailBytes each. A file that is
// not whole (cut short, altered, over the bounds) or is a link is ignored as a whole. Thread-safe.
class KeptThumbnails final {
    Q_DISABLE_COPY_MOVE(KeptThumbnails)

public:
    static constexpr int kMaxEntries = 40;
    static constexpr qsizetype kMaxThumbnailBytes = 128 * 1024;
    static constexpr qsizetype kMaxIdBytes = 64;

    struct Entry {
        QString id;
        QDateTime time;
        QByteArray data;
    };

    // The file in the caches folder.
    static QString defaultPath();
    static qsizetype maxFileBytes();

    // Empty: defaultPath() at the first read or write.
    explicit KeptThumbnails(QString path = {});

    // The previous run's thumbnail of the webcam, once per webcam and run; the file is read on the
    // first call.
    std::optional<Entry> take(const QString &id);
    // The previous run's thumbnails not taken yet, the first `count` of them, in the file's order
    // (the order they were first stored in); nothing is taken.
    QList<Entry> untaken(qsizetype count);
    // A thumbnail stored in this run. It is kept when its webcam is among the first kMaxEntries
    // of the run, replacing an earlier one of the same webcam. True when that changed what a save
    // would write.
    bool note(const QString &id, const QByteArray &data, const QDateTime &time);
    // Writes this run's thumbnails, then those of the previous run not replaced, up to the bound;
    // nothing when nothing was noted since the last save. False when the write failed.
    bool save();

    // The file's bytes for the entries (at most kMaxEntries of them are written) and back; nullopt
    // for bytes that are not such a file, whole.
    static QByteArray encode(const QList<Entry> &entries);
    static std::optional<QList<Entry>> decode(const QByteArray &bytes);

private:
    static bool acceptable(const QString &id, const QByteArray &data);
    void loadLocked();

    QString pathLocked();

    QString m_path;
    QMutex m_mutex;
    bool m_loaded = false;
    QList<Entry> m_previous;
    QSet<QString> m_taken;
    QList<Entry> m_noted;
    bool m_dirty = false;
};
