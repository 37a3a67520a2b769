/*
 * Does small throwaway pieces of the first screens' work ahead of time, so that their first real
 * use finds everything loaded. start() asks for the images and the kept thumbnails on the calling
 * thread, then hands run() to the global thread pool. run() discards its results, since only the
 * loading they cause matters. drawFirstTexts() is not part of that chain and has to be called
 * separately.
 */
#include "App/ProgramWarmUp.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QThreadPool>

#include "DataModel/WebcamTravelAnswer.h"
#include "Foundation/Bundle.h"
#include "Networking/ImageQueueController.h"
#include "OfflineDirectory/OfflineDirectory.h"
#include "OfflineDirectory/OfflineDirectoryPicture.h"
#include "UI/Device.h"

// A tablet gets 11 names and a phone 15, ten of them shared. The appends are split to keep the
// drawing order, so a new image belongs at its place in the sequence.
QStringList ProgramWarmUp::firstListImages(bool tablet)
{
    QStringList names{QStringLiteral("glyph_refresh2.png"), QStringLiteral("glyph_play2.png"),
                      QStringLiteral("glyph_pause2.png")};
    if (tablet)
        names.append(QStringLiteral("info.png"));
    else
        names.append(QStringLiteral("bg_stripes.png"));
    names.append({QStringLiteral("bg.png"), QStringLiteral("mini_frame.png"), QStringLiteral("webcam_highlight.png"),
                  QStringLiteral("bookmarked.png")});
    if (!tablet) {
        names.append({QStringLiteral("page_curl.png"), QStringLiteral("thumb_frame.png"),
                      QStringLiteral("thumb_highlight.png"), QStringLiteral("emptyThumb.png")});
    }
    names.append({QStringLiteral("cam_live.png"), QStringLiteral("cam_video.png"), QStringLiteral("cam_timelapse.png")});
    return names;
}

void ProgramWarmUp::start(bool offlineDirectory)
{
    Bundle::preloadImagesNamed(firstListImages(Device::currentDevice().isPad()));
    ImageQueueController::sharedImageQueueController()->prepareKeptThumbnails();
    // The flag is captured by value because start() can return before the worker runs.
    QThreadPool::globalInstance()->start([offlineDirectory] { run(offlineDirectory); });
}

void ProgramWarmUp::drawFirstTexts()
{
    // The rows, tiles, bars and segments draw the application's font, plain and bold, at these
    // pixel sizes.
    static const QString kTexts = QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789,.:-()");
    QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // Two weights at five sizes make ten draws; the baseline at 24 leaves 24 pixels above it and 8
    // below.
    for (const bool bold : {false, true}) {
        for (const int size : {11, 12, 13, 14, 20}) {
            QFont font;
            font.setBold(bold);
            font.setPixelSize(size);
            painter.setFont(font);
            painter.drawText(QPointF(0, 24), kTexts);
        }
    }
}

void ProgramWarmUp::run(bool offlineDirectory)
{
    // A directory answer of one webcam, read as the lists read theirs.
    static const QByteArray kAnswer = R"({"status":"ok","webcams":{"count":1,"webcam":[{"webcamid":"1000000000",)"
                                      R"("title":"A","country":"CH","latitude":46.9,"longitude":7.4}]}})";
    WebcamTravelAnswer::parse(kAnswer);
    WebcamTravelAnswer::countryName(QStringLiteral("CH"));
    // A JPEG written and read back: the codec every thumbnail comes through.
    QImage square(8, 8, QImage::Format_RGB32);
    square.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (buffer.open(QIODevice::WriteOnly) && square.save(&buffer, "JPEG"))
        QImage::fromData(jpeg, "JPEG");
    // The emptiness test guards first(), which needs a list with at least one element.
    if (offlineDirectory && !OfflineDirectory::cameras().isEmpty())
        OfflineDirectoryPicture::jpeg(OfflineDirectory::cameras().first(), QStringLiteral("thumbnail"), 120, 90,
                                      QDateTime::currentDateTimeUtc());
}
