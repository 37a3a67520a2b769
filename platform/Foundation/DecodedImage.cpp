/*
 * Turns an image into a flat block of 32-bit pixels behind a fixed header, and such a block back
 * into an image without copying the pixels. Both directions use the header offsets 8, 12 and 16,
 * so a change of layout has to be made in both. What they refuse comes back as an empty array or a
 * null image.
 */
#include "DecodedImage.h"

#include <cstring>

#include <QtEndian>

namespace {

constexpr char kDecodedMagic[8] = {'D', 'D', 'I', 'M', 'G', 'R', 'G', 'B'};
// Magic, width, height and format, then zeros: the rows start 32 bytes in, as aligned as the array.
constexpr qsizetype kDecodedHeaderSize = 32;

bool isStoredFormat(quint32 format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

QByteArray DecodedImage::toBytes(const QImage &image)
{
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return {};
    const QImage stored =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const qsizetype rowBytes = qsizetype(stored.width()) * 4;
    QByteArray bytes(kDecodedHeaderSize + rowBytes * stored.height(), '\0');
    char *out = bytes.data();
    std::memcpy(out, kDecodedMagic, sizeof(kDecodedMagic));
    qToLittleEndian<quint32>(quint32(stored.width()), out + 8);
    qToLittleEndian<quint32>(quint32(stored.height()), out + 12);
    qToLittleEndian<quint32>(quint32(stored.format()), out + 16);
    // Copied row by row, since the source's stride may be wider than its pixels while stored rows
    // have no padding.
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(out + kDecodedHeaderSize + rowBytes * y, stored.constScanLine(y), size_t(rowBytes));
    return bytes;
}

QImage DecodedImage::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() < kDecodedHeaderSize || std::memcmp(bytes.constData(), kDecodedMagic, sizeof(kDecodedMagic)) != 0)
        return {};
    const quint32 width = qFromLittleEndian<quint32>(bytes.constData() + 8);
    const quint32 height = qFromLittleEndian<quint32>(bytes.constData() + 12);
    const quint32 format = qFromLittleEndian<quint32>(bytes.constData() + 16);
    // Checked before the size is computed: at the limit, 8192 * 8192 * 4 is 268435456, which
    // qsizetype holds.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || !isStoredFormat(format))
        return {};
    // A 2 by 3 image needs exactly 32 + 2 * 3 * 4 = 56 bytes; a shorter or longer array is
    // refused.
    if (bytes.size() != kDecodedHeaderSize + qsizetype(width) * height * 4)
        return {};
    // The image reads the rows where they are; the copy of the array it holds keeps them alive.
    auto *kept = new QByteArray(bytes);
    return QImage(reinterpret_cast<const uchar *>(kept->constData() + kDecodedHeaderSize), int(width), int(height),
                  qsizetype(width) * 4, QImage::Format(format), [](void *info) { delete static_cast<QByteArray *>(info); },
                  kept);
}
