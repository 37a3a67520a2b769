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

QString PhotoLibrary::saveImage(const QImage &image, const QString &title)
{
    if (image.isNull())
        return {};
    const QString base = Paths::picturesDirectory() + QLatin1Char('/')
        + FileNames::sanitized(title, QStringLiteral("Webcam")) + QLatin1Char(' ')
        + Clock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    for (int number = 1; number <= kMaxNumber; ++number) {
        const QString path = number == 1 ? base + QStringLiteral(".jpg")
                                         : base + QStringLiteral(" %1.jpg").arg(number);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            return {};
        }
        QImageWriter writer(&file, "jpeg");
        writer.setQuality(kJpegQuality);
        if (writer.write(image))
            return path;
        file.remove();
        return {};
    }
    return {};
}
