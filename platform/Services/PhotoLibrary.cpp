/*
 * Saves images as JPEG files in the person's picture folder. saveImage() builds a name from the
 * title and the local time, tries to create it as a new file and goes on to the next number only
 * while names are taken. Any other outcome ends the call, with a Problem that tells which step
 * failed.
 */
#include "PhotoLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include "Foundation/Clock.h"
#include "Foundation/FileNames.h"
#include "Foundation/Paths.h"

namespace {

constexpr int kJpegQuality = 90;
constexpr int kMaxNumber = 1000;

} // namespace

PhotoLibrary::AuthorizationStatus PhotoLibrary::authorizationStatus()
{
    return QFileInfo(Paths::picturesDirectory()).isWritable() ? AuthorizationStatus::Authorized
                                                              : AuthorizationStatus::Denied;
}

PhotoLibrary::Saved PhotoLibrary::saveImage(const QImage &image, const QString &title)
{
    const QString folder = Paths::picturesDirectory();
    if (image.isNull())
        return {{}, Problem::NoPicture, folder};
    const QString base = folder + QLatin1Char('/') + FileNames::sanitized(title, QStringLiteral("Webcam"))
        + QLatin1Char(' ') + Clock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    for (int number = 1; number <= kMaxNumber; ++number) {
        const QString path = number == 1 ? base + QStringLiteral(".jpg")
                                         : base + QStringLiteral(" %1.jpg").arg(number);
        QFile file(path);
        // NewOnly makes the check and the creation one step, so a file that another program makes
        // in between is not overwritten. A second image within the same second gets " 2.jpg".
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            return {{}, Problem::FolderNotWritable, folder};
        }
        QImageWriter writer(&file, "jpeg");
        writer.setQuality(kJpegQuality);
        // The file buffers its bytes, so a full disk may show only at flush().
        const bool written = writer.write(image) && file.flush();
        if (written)
            return {path, Problem::None, folder};
        // Both errors are read before remove(), which resets the file's own.
        const bool deviceFailed = writer.error() == QImageWriter::DeviceError || file.error() != QFileDevice::NoError;
        file.remove();
        return {{}, deviceFailed ? Problem::WriteFailed : Problem::EncodingFailed, folder};
    }
    return {{}, Problem::NoFreeName, folder};
}
