/*
 * Measures and decodes image bytes with QImageReader, at full size or reduced. All decoding passes
 * through the local read function, which sets the allocation limit before the first decode and
 * counts each attempt. decodeToFit ties the parts together: it measures, checks the limit, picks a
 * reduced size of the same proportions and decodes to it.
 */
#include "ImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>

#include <QBuffer>
#include <QImageReader>

namespace {

std::atomic<quint64> s_decodes{0};

void applyAllocationLimit()
{
    // The limit is one setting for the whole process, so it is set once even when several threads
    // decode first.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(ImageDecoder::kAllocationLimitMB); });
}

QImage read(const QByteArray &data, const QSize &scaledSize)
{
    if (data.isEmpty())
        return {};
    applyAllocationLimit();
    s_decodes.fetch_add(1, std::memory_order_relaxed);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Orientation data is ignored, so the decoded sides match those that measure reports.
    reader.setAutoTransform(false);
    // A default QSize is invalid and stands for the full size.
    if (scaledSize.isValid())
        reader.setScaledSize(scaledSize);
    return reader.read();
}

} // namespace

QSize ImageDecoder::measure(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return {};
    QSize size = reader.size();
    // Some formats tell their size only by decoding.
    if (!size.isValid())
        size = decode(data).size();
    return size.isValid() && !size.isEmpty() ? size : QSize();
}

bool ImageDecoder::fitsAllocationLimit(const QSize &size)
{
    // Decoders allocate four bytes a pixel.
    const qint64 bytes = qint64(std::max(0, size.width())) * std::max(0, size.height()) * 4;
    return bytes <= qint64(kAllocationLimitMB) * 1024 * 1024;
}

QImage ImageDecoder::decode(const QByteArray &data)
{
    return read(data, {});
}

QImage ImageDecoder::decodeScaled(const QByteArray &data, const QSize &size)
{
    if (size.isEmpty())
        return {};
    QImage image = read(data, size);
    // Readers that cannot scale while decoding leave it to us.
    if (!image.isNull() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QSize ImageDecoder::sizeCovering(const QSize &imageSize, const QSizeF &atLeast)
{
    if (imageSize.isEmpty() || atLeast.isEmpty())
        return imageSize;
    // Every size of exactly these proportions is a whole multiple of the reduced side lengths.
    const int common = std::gcd(imageSize.width(), imageSize.height());
    const int unitWidth = imageSize.width() / common;
    const int unitHeight = imageSize.height() / common;
    // A hundredth of a pixel spares a whole step to rounding in the caller's arithmetic.
    const int multiple = int(std::max(std::ceil(atLeast.width() / unitWidth - 0.01),
                                      std::ceil(atLeast.height() / unitHeight - 0.01)));
    if (multiple >= common)
        return imageSize;
    return QSize(unitWidth, unitHeight) * std::max(1, multiple);
}

QImage ImageDecoder::decodeToFit(const QByteArray &data, const QSizeF &box, QSize *fullSize)
{
    const QSize size = measure(data);
    if (fullSize)
        *fullSize = size;
    if (size.isEmpty() || !fitsAllocationLimit(size))
        return {};
    // 1920 x 1080 in a box of 400 x 400 gives about 0.208, limited by the width, and so a decode
    // to 400 x 225.
    const qreal fit = box.isEmpty() ? 1.0 : std::min(box.width() / size.width(), box.height() / size.height());
    const QSize covering = fit >= 1.0 ? size : sizeCovering(size, QSizeF(size) * fit);
    if (covering == size)
        return decode(data);
    QImage image = decodeScaled(data, covering);
    // In that example the ratio is 400 / 1920, so the small image still reports a
    // device-independent width of 1920.
    image.setDevicePixelRatio(qreal(covering.width()) / size.width());
    return image;
}

quint64 ImageDecoder::decodeCount()
{
    return s_decodes.load(std::memory_order_relaxed);
}
