#pragma once

#include <QImage>
#include <QString>

// The person's picture folder (Paths::picturesDirectory), where saved webcam images go. A file is
// never overwritten: each image gets the sanitised title and the time, numbered when taken.
class PhotoLibrary final {
public:
    PhotoLibrary() = delete;

    enum class AuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };

    // Authorized while the folder can be written, Denied otherwise.
    static AuthorizationStatus authorizationStatus();
    enum class Problem {
        None,
        NoPicture,         // a null image
        FolderNotWritable, // no new file can be made in the folder
        WriteFailed,       // the file was made but its bytes did not all arrive (a full disk)
        EncodingFailed,    // the image cannot be written as JPEG
        NoFreeName,        // every numbered name of this title and time is taken
    };
    struct Saved {
        QString path; // the new file; empty on failure
        Problem problem = Problem::None;
        QString folder; // where it went or would have gone
    };

    // Writes the image as JPEG. A failed write leaves no file behind.
    static Saved saveImage(const QImage &image, const QString &title);
};
