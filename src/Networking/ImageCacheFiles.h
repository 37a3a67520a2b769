#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

// The image cache folder and its files: one file per webcam and image kind, named "<kind>_<id>".
// Only a decimal directory id or a UUID names a file, so no name can leave the folder. Nothing
// here creates the folder: the program does that at start, and where it is missing nothing is
// written. A link in the folder's place or a file's is neither read nor written through, and no
// file is read beyond kMaxFileBytes. Thread-safe.
class ImageCacheFiles final {
public:
    struct FileState {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        // Present, not empty and not larger than any picture stored here: such a file counts as
        // missing, so that a download replaces it.
        bool isUsable() const;
    };

    // As large as a download may be.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    ImageCacheFiles() = delete;

    static QString folder();
    // The folder itself: a link in its place counts as no folder, since the cleaning empties it.
    static bool folderExists();
    // "<kind>_<id>"; empty for an id that is neither a directory id nor a UUID.
    static QString fileName(int kind, const QString &id);
    // The folder joined with fileName; empty when there is no name.
    static QString path(int kind, const QString &id);

    static FileState state(const QString &path);
    // The bytes of a regular file of at most kMaxFileBytes; empty otherwise.
    static QByteArray read(const QString &path);
    // The file's image, or null when the file is missing, empty or does not decode.
    static QImage readImage(const QString &path);
    // Replaces the whole file at once, so that a reader sees the old or the new content. Refused
    // when the folder is missing or the path lies outside it.
    static bool writeAtomically(const QString &path, const QByteArray &data);
    static bool setModificationTime(const QString &path, const QDateTime &time);
};
