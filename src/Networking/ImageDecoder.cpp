#include "ImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QBuffer>
#include <QImageReader>

namespace {

std::atomic<quint64> s_decodes{0};

void applyAllocationLimit()
{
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
    reader.setAutoTransform(false);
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

quint64 ImageDecoder::decodeCount()
{
    return s_decodes.load(std::memory_order_relaxed);
}
