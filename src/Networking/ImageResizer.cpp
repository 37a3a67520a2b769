/*
 * Turns decoded images or encoded bytes into JPEG data at sizes chosen from the screen's kind and
 * scale. The four resizing methods share one path: work out the target size, decode or stretch
 * inside drawn(), then encode with jpegData() on the calling thread. A null image stands for
 * failure along that path and comes out as empty data. The only state is the pointer to the draw
 * queue, which is not owned and must outlive its use here.
 */
#include "ImageResizer.h"

#include <functional>

#include <QBuffer>
#include <QImageWriter>

#include "DataModel/ScreenTraits.h"
#include "Foundation/DispatchQueue.h"

#include "ImageDecoder.h"

namespace {

bool isHighResolution()
{
    return ScreenTraits::scale() > 1.0;
}

// An opaque source keeps no alpha channel; the JPEG has none anyway.
QImage::Format drawFormat(const QImage &image)
{
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// Both sides are forced to the size asked for, so the proportions are the caller's concern: a 16:9
// picture is squeezed into a 4:3 thumbnail. A null image or an empty size gives a null image.
QImage stretched(const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    QImage result = image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return result.convertToFormat(drawFormat(image));
}

} // namespace

QSize ImageResizer::storageLimit()
{
    if (ScreenTraits::isTablet())
        return isHighResolution() ? QSize(3072, 2304) : QSize(2048, 1536);
    return isHighResolution() ? QSize(1920, 1280) : QSize(640, 480);
}

QSize ImageResizer::resizeLimit()
{
    if (ScreenTraits::isTablet())
        return QSize(2048, 1536);
    return isHighResolution() ? QSize(1920, 1280) : QSize(640, 480);
}

QSize ImageResizer::fullscreenTargetSize(const QSize &source)
{
    // An empty source would lead to a division by zero below.
    if (source.isEmpty())
        return {};
    const QSize limit = resizeLimit();
    const double width = source.width();
    const double height = source.height();
    // Only one side is tied to the limit. With 1920x1280, a 5000x4000 source gives 1920x1536 and a
    // 2000x4000 source gives 640x1280. A smaller source is enlarged too, so a caller that wants it
    // left alone has to check the size first.
    if (width > height)
        return QSize(limit.width(), int(limit.width() / (width / height)));
    return QSize(int(limit.height() / (height / width)), limit.height());
}

QSize ImageResizer::thumbnailSize()
{
    if (ScreenTraits::isTablet() || ScreenTraits::scale() == 1.0)
        return QSize(128, 96);
    return QSize(256, 192);
}

bool ImageResizer::fitsStorageLimit(const QSize &size)
{
    const QSize limit = storageLimit();
    return size.width() <= limit.width() && size.height() <= limit.height();
}

QImage ImageResizer::drawn(const std::function<QImage()> &draw) const
{
    if (!m_drawQueue)
        return draw();
    QImage result;
    // The block writes to a local variable by reference, so the call has to wait until the drawing
    // is over.
    dispatchSyncOnQueue(*m_drawQueue, [&] { result = draw(); });
    return result;
}

QByteArray ImageResizer::resizedThumbImage(const QImage &image) const
{
    const QSize size = thumbnailSize();
    return jpegData(drawn([&] { return stretched(image, size); }));
}

QByteArray ImageResizer::resizedFullscreenImage(const QImage &image) const
{
    const QSize size = fullscreenTargetSize(image.size());
    return jpegData(drawn([&] { return stretched(image, size); }));
}

QByteArray ImageResizer::resizedThumbData(const QByteArray &data) const
{
    const QSize size = thumbnailSize();
    // stretched() brings whatever size the decoder returns to the exact target, and passes a null
    // image on.
    return jpegData(drawn([&] { return stretched(ImageDecoder::decodeScaled(data, size), size); }));
}

QByteArray ImageResizer::resizedFullscreenData(const QByteArray &data) const
{
    // The size is measured from the bytes first, since the target depends on the proportions. An
    // empty measure gives an empty target and so empty data.
    const QSize size = fullscreenTargetSize(ImageDecoder::measure(data));
    return jpegData(drawn([&] { return stretched(ImageDecoder::decodeScaled(data, size), size); }));
}

QByteArray ImageResizer::jpegData(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    // A failed write may have left part of a JPEG in the buffer, so empty data is returned
    // instead.
    if (!writer.write(image))
        return {};
    return data;
}
