// Writes a bundle image as its pixels (DecodedImage), for the images the launch screen shows before
// anything could decode them: decoded_image_pack IN.png OUT.decoded
#include <cstdio>

#include <QImage>
#include <QSaveFile>

#include "Foundation/DecodedImage.h"

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: decoded_image_pack IN.png OUT.decoded\n", stderr);
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    const QByteArray bytes = DecodedImage::toBytes(image);
    if (bytes.isEmpty()) {
        std::fprintf(stderr, "decoded_image_pack: %s is no image of at most %d pixels a side\n", argv[1],
                     DecodedImage::kMaxSide);
        return 1;
    }
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "decoded_image_pack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
