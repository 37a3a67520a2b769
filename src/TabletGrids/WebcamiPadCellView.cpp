/*
 * Draws a webcam tile in two layers. The picture, its frame, the highlight, the bookmark mark and
 * the activity indicator are subviews that layoutSubviews() updates; the age, badges, title and
 * city are painted, at places worked out by drawing(). Changes go through setNeedsLayout(), which
 * asks for a repaint and queues one layout, and paintEvent() carries out a layout that is still
 * due before it paints. Fonts and images are shared by all tiles.
 */
#include "WebcamiPadCellView.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMetaObject>
#include <QPainter>

#include "DataModel/Global.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Networking/ImageQueueController.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/StringDrawing.h"

namespace {

constexpr int kImageCacheThumbnail = 0;
constexpr qreal kBadgeSize = 15;
constexpr int kEmptyThumbnailRadius = 9;
// A title this high or higher leaves the city the tile's whole width.
constexpr qreal kOneLineTitleLimit = 22;

// Fonts, colours and badges shared by every tile, made once before the first tile is drawn.
struct Resources {
    QFont ageFont;
    QFont titleFont;
    QFont cityFont;
    QColor ageColour{65, 89, 119};
    QColor titleColour{0, 0, 0};
    QColor cityColour{115, 115, 115};
    QImage live = Bundle::imageNamed(QStringLiteral("cam_live.png"));
    QImage video = Bundle::imageNamed(QStringLiteral("cam_video.png"));
    QImage timelapse = Bundle::imageNamed(QStringLiteral("cam_timelapse.png"));

    Resources()
    {
        ageFont.setBold(true);
        ageFont.setPixelSize(11);
        titleFont.setBold(true);
        titleFont.setPixelSize(14);
        cityFont.setPixelSize(11);
    }

    const QImage &badge(const QString &name) const
    {
        // Any name other than the live and video ones gives the timelapse badge, so a new badge
        // needs its own case here.
        if (name == QLatin1String("cam_live.png"))
            return live;
        return name == QLatin1String("cam_video.png") ? video : timelapse;
    }
};

const Resources &resources()
{
    // Made at the first call and not at program start, as fonts need the running application.
    static const Resources shared;
    return shared;
}

// The images of the subviews, loaded with the first tile view.
struct SubviewImages {
    QImage frame = Bundle::imageNamed(QStringLiteral("mini_frame.png"));
    QImage highlight = Bundle::imageNamed(QStringLiteral("webcam_highlight.png"));
    QImage bookmark = Bundle::imageNamed(QStringLiteral("bookmarked.png"));
};

const SubviewImages &subviewImages()
{
    static const SubviewImages shared;
    return shared;
}

bool isUserDefined(const WebcamElement &webcam)
{
    return webcam.type() == WebcamSourceManual;
}

// For such a webcam drawing() leaves out the city line and moves the title down.
bool hasNoCity(const WebcamElement &webcam)
{
    return isUserDefined(webcam) && webcam.city().isEmpty();
}

bool isStateRemoved(const WebcamElement &webcam)
{
    return webcam.active() == WebcamStateRemoved;
}

} // namespace

WebcamiPadCellView::WebcamiPadCellView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    // Taken once from the frame given here. drawing() measures from this stored rectangle and not
    // from the widget's current size.
    m_contentRect = rect();
    const int x0 = m_contentRect.x();
    const int y0 = m_contentRect.y();
    const SubviewImages &images = subviewImages();

    // The order of creation is the stacking order: the frame lies over the picture, the highlight
    // over both, then the bookmark mark and the indicator.
    m_imageView = new ImageView(QImage(), this);
    m_imageView->setGeometry(x0 + 11, y0 + 6, 184, 138);
    m_overlayView = new ImageView(images.frame, this);
    // At double scale the frame reaches one unit past the picture on each side: 186 by 140 from
    // (10, 5) around 184 by 138 from (11, 6).
    if (Device::currentDevice().screenScale() == 2)
        m_overlayView->setGeometry(x0 + 10, y0 + 5, 186, 140);
    else
        m_overlayView->setGeometry(x0 + 11, y0 + 6, 184, 138);
    m_overlayView->hide();
    m_selectedView = new ImageView(images.highlight, this);
    m_selectedView->setGeometry(x0 + 5, y0, 196, 150);
    m_selectedView->hide();
    m_bookmarkIcon = new ImageView(images.bookmark, this);
    m_bookmarkIcon->setGeometry(x0 + 168, y0 + 7, 16, 26);
    m_bookmarkIcon->hide();
    m_activityView = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
    m_activityView->setGeometry(x0 + 90, y0 + 62, 20, 20);
    m_activityView->setHidesWhenStopped(true);
    m_activityView->show();
}

WebcamiPadCellView::~WebcamiPadCellView() = default;

QImage WebcamiPadCellView::emptyThumbnail()
{
    // The corners are rounded once; later calls return the same image, whose pixels are shared and
    // not copied.
    static const QImage rounded =
        Global::roundCornersOfImage(Bundle::imageNamed(QStringLiteral("emptyThumb.png")), kEmptyThumbnailRadius);
    return rounded;
}

void WebcamiPadCellView::setWebcam(const std::shared_ptr<WebcamElement> &webcam)
{
    // Another webcam starts from nothing, so that the former one's picture does not stay while the
    // new one loads. The same webcam keeps its picture and is only laid out again.
    if (webcam != m_webcam) {
        m_webcam = webcam;
        m_cachedImage = QImage();
        // Without this a failed load of the former webcam would give the new one the empty
        // thumbnail at once.
        m_success = true;
        m_imageView->setImage(QImage());
        m_activityView->show();
        m_activityView->startAnimating();
        m_overlayView->hide();
        m_bookmarkIcon->hide();
    }
    setNeedsLayout();
}

void WebcamiPadCellView::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsLayout();
}

void WebcamiPadCellView::setNeedsLayout()
{
    // Repainting is asked for even when a layout is already queued; update() merges repeated
    // requests by itself.
    update();
    if (m_layoutPending)
        return;
    // The flag joins several changes into one layout: setWebcam() followed by setHighlighted()
    // queues a single call, which runs from the event loop after both.
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, &WebcamiPadCellView::layoutIfNeeded, Qt::QueuedConnection);
}

void WebcamiPadCellView::layoutIfNeeded()
{
    // The queued call ends here when paintEvent() or a direct call has done the layout in the
    // meantime.
    if (!m_layoutPending)
        return;
    // Cleared before the work, so a change made during the layout can queue another one.
    m_layoutPending = false;
    layoutSubviews();
}

void WebcamiPadCellView::layoutSubviews()
{
    if (!m_webcam)
        return;
    QImage image;
    // A removed webcam gets the empty thumbnail without a look into the cache.
    if (m_webcam->isRemoved() || isStateRemoved(*m_webcam)) {
        image = emptyThumbnail();
    } else if (!m_success && m_cachedImage.isNull()) {
        // A failed load leads here only if no earlier layout got a picture; otherwise the cache is
        // asked again below.
        image = emptyThumbnail();
    } else {
        m_cachedImage = ImageQueueController::sharedImageQueueController()->imageFromCacheForWebcam(
            *m_webcam, kImageCacheThumbnail);
        image = m_cachedImage;
    }
    // The cache may have no picture yet. Then the indicator runs on until a later layout finds
    // one.
    if (!image.isNull() && !image.size().isEmpty()) {
        m_activityView->stopAnimating();
        m_imageView->setImage(image);
        m_overlayView->show();
        m_selectedView->setVisible(m_highlighted);
    } else if (!m_activityView->isAnimating()) {
        m_activityView->show();
        m_activityView->startAnimating();
    }
    m_bookmarkIcon->setVisible(m_webcam->isBookmarked() && !m_bookmarkList);
}

// Works out texts, badges and places without painting. The parts depend on each other in this
// order: the age takes the right edge, the live badge stands to its left, the title gets the width
// that remains, and the city goes under the title's measured height. Without a webcam the result
// is empty.
WebcamiPadCellView::Drawing WebcamiPadCellView::drawing() const
{
    Drawing drawing;
    if (!m_webcam)
        return drawing;
    WebcamElement &webcam = *m_webcam;
    const Resources &shared = resources();
    const qreal x0 = m_contentRect.x();
    const qreal w = m_contentRect.width();
    qreal yb = m_contentRect.y() + 3;

    webcam.updateActive();
    const bool removed = webcam.isRemoved();
    const bool stateRemoved = isStateRemoved(webcam);
    const bool userDefined = isUserDefined(webcam);

    if (!removed) {
        // With a width of 200 the right edge is 195. An age text 30 wide then spans 165 to 195,
        // and the live badge starts 21 further left, at 144. Without an age text the badge starts
        // at 174.
        qreal right = std::floor(w - 5);
        if (!stateRemoved) {
            // Live sources show how often they update, others how old their picture is. A missing
            // interval becomes an empty text, which takes no room.
            const QString text = userDefined || (webcam.hasDirectAccess() && webcam.isActive())
                                     ? webcam.getShortUpdateIntervalString().value_or(QString())
                                     : webcam.getShortAgeString();
            if (!text.isEmpty()) {
                const QFontMetricsF metrics(shared.ageFont);
                drawing.ageText = metrics.elidedText(text, Qt::ElideRight, w);
                const qreal width = std::min(metrics.horizontalAdvance(drawing.ageText), w);
                right = std::floor(right - width);
                drawing.ageRect = QRectF(right, yb + 145, width, metrics.height());
            }
        }
        if (webcam.hasDirectAccess() && (userDefined || webcam.isActive()))
            drawing.badges.append({QStringLiteral("cam_live.png"), QRectF(right - 21, yb + 144, kBadgeSize, kBadgeSize)});
        // The lower row starts again from the right edge: at a width of 200 the video badge stands
        // at 179 and the timelapse badge at 159, or at 175 when there is no video.
        qreal right2 = std::floor(w - 5);
        if (webcam.hasVideoAccess() && (userDefined || webcam.isActive())) {
            right2 -= 16;
            drawing.badges.append({QStringLiteral("cam_video.png"), QRectF(right2, yb + 163, kBadgeSize, kBadgeSize)});
        }
        if (webcam.hasTimelapse())
            drawing.badges.append(
                {QStringLiteral("cam_timelapse.png"), QRectF(right2 - 20, yb + 163, kBadgeSize, kBadgeSize)});
    }

    // Changed only after the age and badges have their places, so just the title moves: in a tile
    // starting at 0 its top goes from 148 to 155.
    if (hasNoCity(webcam))
        yb += 7;
    drawing.title = removed || stateRemoved ? Bundle::localizedString("WebcamRemoved"_tk) : webcam.shownTitle();
    // The title's first line shares its height with the age and the live mark: it wraps before
    // them, as a font wider than the design's would otherwise run under them.
    qreal titleWidth = 140;
    const qreal titleLeft = x0 + 12;
    if (!drawing.ageText.isEmpty())
        titleWidth = std::min(titleWidth, drawing.ageRect.left() - 4 - titleLeft);
    // In the example with the live badge at 144 the title gets 144 - 4 - 12 = 128 instead of 140.
    for (const Drawing::Badge &badge : std::as_const(drawing.badges)) {
        if (badge.imageName == QLatin1String("cam_live.png"))
            titleWidth = std::min(titleWidth, badge.rect.left() - 4 - titleLeft);
    }
    const QSizeF titleSize = StringDrawing::sizeWithFont(drawing.title, shared.titleFont, QSizeF(titleWidth, 40));
    drawing.titleRect = QRectF(QPointF(x0 + 12, yb + 145), titleSize);

    if (!removed && !hasNoCity(webcam)) {
        drawing.city = webcam.shownPlace();
        // Under a title 17 high the city starts at 165, level with the lower badges at 166, and
        // has to end before them. Under one 34 high it starts at 182, below the badges, and may
        // use the full width.
        const qreal limit = titleSize.height() < kOneLineTitleLimit ? 140 : w;
        const QSizeF citySize = StringDrawing::sizeWithFont(drawing.city, shared.cityFont, QSizeF(limit, 14));
        drawing.cityRect = QRectF(QPointF(x0 + 12, yb + 145 + titleSize.height()), citySize);
    }
    return drawing;
}

void WebcamiPadCellView::paintEvent(QPaintEvent *)
{
    // Brings the subviews up to date first, so that they match the texts painted in the same pass.
    layoutIfNeeded();
    const Drawing layout = drawing();
    if (!m_webcam)
        return;
    const Resources &shared = resources();
    QPainter painter(this);
    if (!layout.ageText.isEmpty()) {
        painter.setPen(shared.ageColour);
        StringDrawing::drawInRect(painter, layout.ageText, shared.ageFont, layout.ageRect);
    }
    for (const Drawing::Badge &badge : layout.badges) {
        const QImage &image = shared.badge(badge.imageName);
        // A badge whose image could not be loaded is skipped; its room stays empty.
        if (!image.isNull())
            painter.drawImage(badge.rect, image);
    }
    if (!layout.title.isEmpty()) {
        painter.setPen(shared.titleColour);
        StringDrawing::drawInRect(painter, layout.title, shared.titleFont, layout.titleRect);
    }
    if (!layout.city.isEmpty()) {
        painter.setPen(shared.cityColour);
        StringDrawing::drawInRect(painter, layout.city, shared.cityFont, layout.cityRect);
    }
}
