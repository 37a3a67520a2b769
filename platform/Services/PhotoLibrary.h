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
    // Writes the image as JPEG; the new file's path, or empty when it could not be written.
    static QString saveImage(const QImage &image, const QString &title);
};
