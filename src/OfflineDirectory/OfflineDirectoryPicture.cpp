/*
 * Paints a webcam's picture with QPainter in layers from back to front: sky with stars and sun or
 * moon, far hills, the foreground of the webcam's scene, then the caption. image() turns the
 * moment into the place's hour, which sets the light through daylight() and mix(). The shapes come
 * from generators seeded with the webcam's id or town, so a webcam keeps its landscape from frame
 * to frame while light, sun and clock move on. The order of the layers matters, since later ones
 * cover parts of earlier ones.
 */
#include "OfflineDirectoryPicture.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QFontMetricsF>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace {

using Camera = OfflineDirectory::Camera;

// Gives a at 0 and b at 1, with t clamped to that range. The alpha of both colours is dropped, so
// the result is opaque.
QColor mix(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Daylight from 0 (night) to 1 (noon), with dusk and dawn between.
double daylight(double hour)
{
    // At 6 and 18 o'clock the sine is 0 and the light 0.3. The factor and the clamp hold it at 1
    // from about 7:45 to 16:15 and at 0 from about 18:45 to 5:15.
    return std::clamp(std::sin((hour - 6.0) / 12.0 * M_PI) * 1.6 + 0.3, 0.0, 1.0);
}

struct Sky {
    QColor top;
    QColor bottom;
};

// Goes from night to dusk over the lower half of the light and from dusk to day over the upper.
// Both halves give the pure dusk colours at 0.5, so there is no jump. At 6 o'clock the light of
// 0.3 is 60 percent of the way from night to dusk.
Sky skyAt(double hour)
{
    const double light = daylight(hour);
    const Sky night{QColor(8, 12, 35), QColor(30, 38, 70)};
    const Sky dusk{QColor(60, 70, 140), QColor(245, 150, 90)};
    const Sky day{QColor(60, 130, 215), QColor(175, 215, 245)};
    if (light < 0.5)
        return {mix(night.top, dusk.top, light * 2), mix(night.bottom, dusk.bottom, light * 2)};
    return {mix(dusk.top, day.top, (light - 0.5) * 2), mix(dusk.bottom, day.bottom, (light - 0.5) * 2)};
}

// Text needs the font database, which only a GUI application has.
bool canWriteText()
{
    // The cast gives null for a plain QCoreApplication and also when there is no application
    // object at all; the caption is left out in both cases.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

void drawSky(QPainter &painter, const QRectF &area, double hour, quint32 seed)
{
    const Sky sky = skyAt(hour);
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, sky.top);
    gradient.setColorAt(1, sky.bottom);
    painter.fillRect(area, gradient);

    const double light = daylight(hour);
    if (light < 0.35) {
        painter.setPen(Qt::NoPen);
        // The stars fade in as it gets dark: their opacity is 28 of 255 at a light of 0.3 and 200
        // at 0.
        painter.setBrush(QColor(255, 255, 240, int(200 * (1 - light / 0.35))));
        // A generator of its own with a fixed seed puts the stars at the same points in every
        // frame.
        QRandomGenerator stars(seed);
        for (int i = 0; i < 40; ++i) {
            const QPointF at(area.width() * stars.generateDouble(), area.height() * 0.6 * stars.generateDouble());
            painter.drawEllipse(at, area.width() / 400 + 0.4, area.width() / 400 + 0.4);
        }
    }
    // The sun crosses the sky from morning to evening; the moon stands in for it at night.
    const bool sunUp = hour >= 6 && hour <= 18;
    // Runs from 0 to 1 over each half of the day. For the moon it is near 0 just after 18 o'clock,
    // 0.5 at midnight and near 1 just before 6.
    const double arc = sunUp ? (hour - 6) / 12 : std::fmod(hour + 6, 24) / 12;
    // At arc 0.5 the disc stands in the middle, 15 percent of the height from the top. At 0 and 1
    // it is at 85 percent, below the horizon that drawHorizon() puts at 62 percent, so the ground
    // painted later hides it.
    const QPointF centre(area.left() + area.width() * (0.1 + 0.8 * arc),
                         area.top() + area.height() * (0.85 - 0.7 * std::sin(arc * M_PI)));
    const double radius = area.height() * 0.08;
    painter.setPen(Qt::NoPen);
    painter.setBrush(sunUp ? mix(QColor(255, 170, 80), QColor(255, 248, 215), light) : QColor(235, 235, 220));
    painter.drawEllipse(centre, radius, radius);
}

quint32 seedOf(const QString &text)
{
    // The first four bytes of the hash make the number, the same on every run. The casts to
    // unsigned char are needed because a negative char would widen with all its upper bits set and
    // overwrite the neighbouring bytes.
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    return quint32(static_cast<unsigned char>(hash.at(0))) << 24 | quint32(static_cast<unsigned char>(hash.at(1))) << 16
           | quint32(static_cast<unsigned char>(hash.at(2))) << 8 | quint32(static_cast<unsigned char>(hash.at(3)));
}

using Scene = OfflineDirectory::Scene;

// Houses or towers along a line, as tall as the town's are; their windows lit at night.
void drawBuildings(QPainter &painter, const QRectF &area, double base, double scale, int buildings, double light,
                   QRandomGenerator &shapes)
{
    // Gives 7 houses for a value of 0 and 16 for 3, the tallest 7 and 34 percent of the picture's
    // height before scaling. The parts below that depend on light take no number from shapes, so
    // the same houses stand there by day and by night.
    const int count = 7 + buildings * 3;
    const double tallest = area.height() * (0.07 + 0.09 * buildings) * scale;
    for (int i = 0; i < count; ++i) {
        const double width = area.width() * (0.035 + shapes.bounded(5) / 100.0) * (buildings == 3 ? 0.8 : 1.0);
        const double height = tallest * (0.35 + 0.65 * shapes.generateDouble());
        // Each house has its own slot of the width and is moved right by at most 40 percent of it,
        // which keeps the row evenly filled. base is the y of the house's foot.
        const QRectF house(area.left() + area.width() * (i + shapes.generateDouble() * 0.4) / count, base - height, width,
                           height);
        painter.setBrush(mix(QColor(25, 25, 32), buildings == 3 ? QColor(150, 160, 175) : QColor(190, 172, 150), light));
        painter.drawRect(house);
        if (buildings < 2) {
            // Village houses have roofs.
            QPainterPath roof;
            roof.moveTo(house.left() - width * 0.1, house.top());
            roof.lineTo(house.center().x(), house.top() - width * 0.45);
            roof.lineTo(house.right() + width * 0.1, house.top());
            roof.closeSubpath();
            painter.setBrush(mix(QColor(30, 15, 15), QColor(150, 60, 45), light));
            painter.drawPath(roof);
        }
        if (light < 0.5) {
            painter.setBrush(QColor(255, 215, 120));
            // A house 100 high and 30 wide gets 5 rows (100 / 18), of which 0, 2 and 4 are lit,
            // each window 10 wide and 8 high. At least one row is kept, as the heights below are
            // divided by this number.
            const int rows = std::max(1, int(height / std::max(4.0, width * 0.6)));
            for (int row = 0; row < rows; row += 2)
                painter.drawRect(QRectF(house.left() + width / 3, house.top() + height * (row + 0.3) / rows, width / 3,
                                        height / rows * 0.4));
        }
    }
}

// The place's far land (the same from every webcam of a town, as high as its mountains are), and in
// front what the webcam looks at: water, a mountain or the town's houses.
void drawHorizon(QPainter &painter, const QRectF &area, const Camera &camera, double hour)
{
    // Stays at 0.25 or more, so the land can still be made out at night. The windows, lit below
    // 0.5, thus come on when daylight() falls under one third.
    const double light = 0.25 + 0.75 * daylight(hour);
    const double horizon = area.top() + area.height() * 0.62;
    const double relief = camera.relief == 2 ? 0.30 : camera.relief == 1 ? 0.14 : 0.05;

    QPainterPath hills;
    hills.moveTo(area.left(), horizon);
    QRandomGenerator ridge(seedOf(QStringLiteral("town %1").arg(camera.town)));
    for (int i = 0; i <= 8; ++i) {
        // A peak is 40 to 120 percent of the relief, so for relief 2 it rises 12 to 36 percent of
        // the picture's height.
        const double peak = area.height() * relief * (ridge.generateDouble() * 0.8 + 0.4);
        hills.lineTo(area.left() + area.width() * i / 8.0, horizon - peak);
    }
    hills.lineTo(area.right(), horizon);
    hills.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(QColor(20, 30, 40), QColor(95, 120, 140), light));
    painter.drawPath(hills);
    if (camera.relief == 2) {
        painter.setBrush(QColor(240, 245, 250, int(220 * light)));
        QPainterPath snowLine;
        // The rectangle ends 17 percent of the height above the horizon, so the intersection
        // whitens only the parts of the hills above that line.
        snowLine.addRect(QRectF(area.left(), area.top(), area.width(), horizon - area.height() * 0.17));
        painter.drawPath(hills.intersected(snowLine));
    }

    // One generator serves the whole foreground in turn, so adding, dropping or reordering a draw
    // changes the shapes that come after it.
    QRandomGenerator shapes(seedOf(camera.id));
    const QRectF ground(area.left(), horizon, area.width(), area.bottom() - horizon);
    QLinearGradient groundGradient(ground.topLeft(), ground.bottomLeft());
    switch (camera.scene) {
    case Scene::Water: {
        // The town on the far shore, then the water up to the webcam.
        if (camera.buildings > 0)
            drawBuildings(painter, area, horizon, 0.5, camera.buildings, light, shapes);
        groundGradient.setColorAt(0, mix(QColor(15, 25, 50), QColor(70, 130, 175), light));
        groundGradient.setColorAt(1, mix(QColor(5, 10, 25), QColor(25, 75, 115), light));
        painter.fillRect(ground, groundGradient);
        painter.setBrush(QColor(255, 255, 255, int(60 * light) + 20));
        for (int i = 0; i < 12; ++i) {
            const double y = horizon + ground.height() * (0.1 + 0.8 * shapes.generateDouble());
            painter.drawRect(QRectF(area.left() + area.width() * shapes.generateDouble(), y, area.width() * 0.08, 1.2));
        }
        break;
    }
    case Scene::Mountain: {
        // A peak with a shoulder on each side, rising from the land in front.
        const double peakX = area.left() + area.width() * (0.3 + 0.4 * shapes.generateDouble());
        const double peakY = horizon - area.height() * (0.38 + 0.12 * shapes.generateDouble());
        // Two pixels below the horizon, so that the ground painted afterwards overlaps the foot
        // and no gap shows.
        const double base = horizon + 2;
        QPainterPath mountain;
        mountain.moveTo(peakX - area.width() * 0.6, base);
        mountain.lineTo(peakX - area.width() * 0.15, peakY + area.height() * (0.1 + 0.06 * shapes.generateDouble()));
        mountain.lineTo(peakX, peakY);
        mountain.lineTo(peakX + area.width() * 0.1, peakY + area.height() * (0.06 + 0.06 * shapes.generateDouble()));
        mountain.lineTo(peakX + area.width() * 0.65, base);
        mountain.closeSubpath();
        painter.setBrush(mix(QColor(25, 25, 30), QColor(125, 118, 110), light));
        painter.drawPath(mountain);
        QPainterPath cap;
        // The snow reaches 16 percent of the height below the peak. The shoulders lie 10 to 16 and
        // 6 to 12 percent below it, so it covers both.
        cap.addRect(QRectF(area.left(), area.top(), area.width(), peakY - area.top() + area.height() * 0.16));
        painter.setBrush(QColor(245, 248, 252, int(40 + 200 * light)));
        painter.drawPath(mountain.intersected(cap));
        groundGradient.setColorAt(0, mix(QColor(15, 25, 15), QColor(95, 135, 70), light));
        groundGradient.setColorAt(1, mix(QColor(5, 10, 5), QColor(55, 90, 40), light));
        painter.fillRect(ground, groundGradient);
        break;
    }
    case Scene::Town:
        groundGradient.setColorAt(0, mix(QColor(15, 25, 15), QColor(95, 135, 70), light));
        groundGradient.setColorAt(1, mix(QColor(5, 10, 5), QColor(55, 90, 40), light));
        painter.fillRect(ground, groundGradient);
        // The houses stand a little way into the ground and must be drawn after it, or it would
        // cover their feet.
        drawBuildings(painter, area, horizon + ground.height() * 0.15, 1.0, camera.buildings, light, shapes);
        break;
    }
}

QString clockText(double hour, bool withSeconds)
{
    // Rounded down, as a clock shows it; the remainder turns hour 24 into 00:00. Hour 13.5 gives
    // 48600 seconds and "13:30".
    const int seconds = int(std::floor(hour * 3600)) % (24 * 3600);
    QString clock = QStringLiteral("%1:%2").arg(seconds / 3600, 2, 10, QLatin1Char('0')).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
    // A stream's clock runs, so that a person sees it is live.
    if (withSeconds)
        clock += QStringLiteral(":%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return clock;
}

// The title on the left and, on the right, the date (on a picture wide enough for both) and clock.
void drawCaption(QPainter &painter, const QRectF &area, const QString &title, const QDateTime &time, const QString &clock)
{
    if (!canWriteText() || area.height() < 40)
        return;
    QFont font = painter.font();
    // A height of 360 gives 25 pixels and a band of 40; a height of 90 gives 6, which is raised to
    // 8.
    font.setPixelSize(std::max(8, int(area.height() / 14)));
    font.setBold(true);
    painter.setFont(font);
    const double band = font.pixelSize() * 1.6;
    painter.fillRect(QRectF(area.left(), area.bottom() - band, area.width(), band), QColor(0, 0, 0, 120));
    painter.setPen(Qt::white);
    const QRectF line(area.left() + band / 4, area.bottom() - band, area.width() - band / 2, band);
    // Narrower pictures lose the title as well as the date: a thumbnail 120 wide shows only the
    // clock.
    const bool wide = area.width() >= 200;
    const QString right = wide ? time.date().toString(Qt::ISODate) + QLatin1Char(' ') + clock : clock;
    if (wide)
        painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                         OfflineDirectoryPicture::captionTitle(title, right, font, line.width(), band / 2));
    painter.drawText(line, Qt::AlignVCenter | Qt::AlignRight, right);
}

QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace

QString OfflineDirectoryPicture::captionTitle(const QString &title, const QString &right, const QFont &font,
                                             double width, double gap)
{
    const QFontMetricsF metrics(font);
    const double room = width - metrics.horizontalAdvance(right) - gap;
    const QString shown = metrics.elidedText(title, Qt::ElideRight, room);
    // An ellipsis alone says nothing.
    return shown.size() > 1 ? shown : QString();
}

double OfflineDirectoryPicture::localHour(const Camera &camera, const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const double hour = utc.time().msecsSinceStartOfDay() / 3600000.0 + camera.longitude / 15.0;
    // fmod() keeps the sign of its first operand, so 48 is added to make it positive. At 6 o'clock
    // UTC and longitude -120 the hour is -2, then 46, then 22.
    return std::fmod(hour + 48.0, 24.0);
}

QImage OfflineDirectoryPicture::image(const Camera &camera, const QString &kind, int width, int height,
                                      const QDateTime &time)
{
    // A side of 0 would give a null image that cannot be painted on. The pixels start out
    // undefined, and drawSky() fills them all.
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    const QRectF area(0, 0, image.width(), image.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == QLatin1String("daylight")) {
        // The day and the night of the place side by side, each with its sun or moon in its half: the
        // last morning before the picture's time on the left, the last night on the right.
        constexpr double kDayHour = 10;
        // At hour 10 the sun stands at 37 percent of the full width and at hour 2 the moon at 63
        // percent, so each falls into its own half. Other hours may put one behind the clip.
        constexpr double kNightHour = 2;
        const QRectF day(area.left(), area.top(), area.width() / 2, area.height());
        const QRectF night(day.right(), area.top(), area.width() - day.width(), area.height());
        for (const auto &[half, hour] : {std::pair{day, kDayHour}, std::pair{night, kNightHour}}) {
            painter.save();
            // Only the clip is halved: both passes draw over the full area, so the hills and the
            // foreground run on across the middle.
            painter.setClipRect(half);
            drawSky(painter, area, hour, seedOf(camera.id));
            drawHorizon(painter, area, camera, hour);
            painter.restore();
        }
        painter.fillRect(QRectF(night.left() - 1, area.top(), 2, area.height()), QColor(0, 0, 0, 140));
        drawCaption(painter, area, camera.title, lastLocalTime(camera, time, kDayHour),
                    clockText(kDayHour, false) + QStringLiteral(" / ") + clockText(kNightHour, false));
        return image;
    }
    const double hour = localHour(camera, time);
    drawSky(painter, area, hour, seedOf(camera.id));
    drawHorizon(painter, area, camera, hour);
    drawCaption(painter, area, camera.title, time, clockText(hour, kind == QLatin1String("mjpeg")));
    return image;
}

QDateTime OfflineDirectoryPicture::lastLocalTime(const Camera &camera, const QDateTime &time, double hour)
{
    const QDateTime utc = time.toUTC();
    // With 8 o'clock at the place and hour 10 the difference is -2, which becomes 22 hours back.
    // The result lies less than 24 hours before the given time.
    double behind = localHour(camera, utc) - hour;
    if (behind < 0)
        behind += 24;
    return utc.addMSecs(-qint64(std::llround(behind * 3600000.0)));
}

QByteArray OfflineDirectoryPicture::jpeg(const Camera &camera, const QString &kind, int width, int height,
                                         const QDateTime &time)
{
    return encoded(image(camera, kind, width, height, time), "JPEG", 80);
}

QByteArray OfflineDirectoryPicture::png(const Camera &camera, const QString &kind, int width, int height,
                                        const QDateTime &time)
{
    // Quality -1 leaves the choice to Qt's default.
    return encoded(image(camera, kind, width, height, time), "PNG", -1);
}
