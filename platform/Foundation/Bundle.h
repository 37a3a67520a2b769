#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include "TextKey.h"

// The program's bundle: images by name from the resource tree and localized texts by key.
class Bundle final {
public:
    Bundle() = delete;

    // "name.png" from ":/images/"; on a screen of scale 2 "name@2x.png" when it exists, carrying a
    // device pixel ratio of 2 so that it keeps its size in points. A null image when neither exists.
    // Decoded once per name and scale; later calls share that image. An image the build also stored
    // decoded ("name.png.decoded", see DecodedImage) is taken from there.
    static QImage imageNamed(const QString &name);
    // Starts decoding the image on a thread of its own, for an imageNamed call that comes later:
    // that call waits only for what is left of the decode.
    static void preloadImageNamed(const QString &name);
    // The same for several images, decoded one after the other on one worker in the order given
    // (so that the first needed is the first ready). Main thread.
    static void preloadImagesNamed(const QStringList &names);
    // The image as imageNamed finds it, decoded by this call and not kept.
    static QImage decodeImageNamed(const QString &name);
    // The same at the scale given (1 or 2) instead of the screen's: for a thread that runs while the
    // application is being made.
    static QImage decodeImageNamed(const QString &name, int scale);
    // The image for the name at the present scale, already decoded elsewhere (by decodeImageNamed in
    // another copy of the bundle): imageNamed answers with it instead of decoding it again. Nothing
    // for a null image or a name already decoded or being decoded.
    static void adoptImageNamed(const QString &name, const QImage &image);

    // 1 or 2: the primary screen's device pixel ratio rounded, 1 without a screen, unless set.
    static int screenScale();
    // Forces the scale (tests); 0 goes back to asking the screen.
    static void setScreenScale(int scale);

    // Installs the compiled translations "<baseName>_<language>.qm" from the folder for the user's
    // language, falling back to English. False when none could be loaded.
    static bool installTranslations(const QString &baseName, const QString &directory = QStringLiteral(":/i18n"));
    // The text for the key in the installed translations; the key itself when it has none.
    static QString localizedString(TextKey key);
    // The plural form of the text that suits the count, with "%n" in it replaced by the count.
    static QString localizedString(CountedTextKey key, qint64 count);
};
