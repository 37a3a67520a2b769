/*
 * Shows one picture in a zooming scroll view that is its own scroll delegate, so scroll and zoom
 * calls come back into the same object. A picture enters through displayImage(), which rebuilds
 * the image view at fit, or through updateImage(), which exchanges the picture in place or falls
 * back to displayImage(). Both first pass deferWhileZooming(), and both end in
 * configureForImageSize() for the limits and redisplayImage() for the position. The zoom and
 * position the user leaves are noted as a point of the picture, which adjustImageScale() reads to
 * restore the middle after the view changed size.
 */
#include "ImageScrollView.h"

#include <algorithm>

#include <QVariantAnimation>

#include "Foundation/DelayedCall.h"
#include "Services/Logger.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/TapGestureRecognizer.h"

static LogLevel s_imageScrollViewLog{"ImageScrollView"};

namespace {

// The names identify a waiting call when it is cancelled, and deferWhileZooming() also picks the
// retry's target by comparing with UpdateCallName.
const QString DisplayCallName = QStringLiteral("displayImageDelayed");
const QString UpdateCallName = QStringLiteral("updateImageDelayed");

// A tablet never enlarges a small picture more than this to fit it.
constexpr qreal TabletFitCap = 2.0;

// Sizes are compared and laid out in device-independent units: 1280 x 960 pixels at a pixel ratio
// of 2 count as 640 x 480. That lets a sharper version pass as the same size.
QSizeF sizeOf(const QImage &image)
{
    return image.deviceIndependentSize();
}

bool isPad()
{
    return Device::currentDevice().isPad();
}

qreal screenScale()
{
    return Device::currentDevice().screenScale();
}

void logImageSize(uint index, const QSizeF &size)
{
    DDLogVerbose(
        s_imageScrollViewLog,
        QStringLiteral("Image size: %1 %2 %3").arg(index).arg(size.width(), 0, 'f', 0).arg(size.height(), 0, 'f', 0));
}

} // namespace

ImageScrollView::ImageScrollView(const QRect &frame, QWidget *parent) : ScrollView(parent)
{
    setGeometry(frame);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setBouncesZoom(true);
    setDecelerationRate(DecelerationRateFast);
    // Must be set for the zoom to find its view: viewForZoomingInScrollView() hands out
    // m_imageView.
    setDelegate(this);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    setPalette(colours);

    m_doubleTap =
        new TapGestureRecognizer(this, [this](GestureRecognizer *recognizer) { handleDoubleTapGesture(recognizer); });
    m_doubleTap->setNumberOfTapsRequired(2);
    m_doubleTap->setNumberOfTouchesRequired(1);
    m_doubleTap->setDelegate(this);
    m_singleTap =
        new TapGestureRecognizer(this, [this](GestureRecognizer *recognizer) { handleSingleTapGesture(recognizer); });
    m_singleTap->setNumberOfTapsRequired(1);
    m_singleTap->setNumberOfTouchesRequired(1);
    m_singleTap->setDelegate(this);
    // Without this the first tap of a double tap would also be reported to the delegate as a
    // single tap.
    m_singleTap->requireGestureRecognizerToFail(m_doubleTap);
    m_doubleTap->addToView(this);
    m_singleTap->addToView(this);
}

ImageScrollView::~ImageScrollView()
{
    // Children go after this part of the object: nothing they set off may call back into it.
    setDelegate(nullptr);
}

// The image view can exist with a null image, as after removeImage(), so the pointer alone doesn't
// tell whether a picture is shown.
bool ImageScrollView::hasImage() const
{
    return m_imageView && !m_imageView->image().isNull();
}

ImageView *ImageScrollView::makeImageView(const QImage &image)
{
    auto *view = new ImageView(image, contentView());
    view->resize(sizeOf(image).toSize());
    return view;
}

// The old view goes before the zoom is touched, so the zoom never scales a view on its way out.
void ImageScrollView::dropImageView()
{
    delete m_imageView;
    m_imageView = nullptr;
}

// Leaves a view with a null image, so hasImage() turns false and the next updateImage() goes
// through a full displayImage(). The new view must exist before setupNoZoom(), which sets its
// content mode, and it needs show() because Qt keeps a child added to a visible parent hidden.
void ImageScrollView::removeImage()
{
    dropImageView();
    m_imageView = makeImageView(QImage());
    setupNoZoom();
    m_imageView->show();
}

// With both limits and the zoom at 1 there is no range left to zoom in. The content takes the
// view's own size, so there is nothing to scroll either.
void ImageScrollView::setupNoZoom()
{
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    setContentSize(size());
    if (m_imageView)
        m_imageView->setContentMode(ImageView::ScaleAspectFit);
}

// Returns true when the call was put off and the caller must stop. The retry runs the public
// method again, so it is put off anew for as long as the pinch lasts. Both names are cancelled
// because a waiting display and a waiting update would otherwise both run, and the older picture
// could end on top. A null picture arrives as an empty list: it drops whatever waited, and its own
// retry does nothing.
bool ImageScrollView::deferWhileZooming(const QString &callName, const QVariantList &arguments)
{
    if (!isZooming())
        return false;
    // Only the newest picture waits; the scroll view's own delayed calls stay.
    DelayedCall::cancelPreviousPerformRequests(this, DisplayCallName);
    DelayedCall::cancelPreviousPerformRequests(this, UpdateCallName);
    const bool update = callName == UpdateCallName;
    DelayedCall::perform(
        this, kZoomingRetrySeconds,
        [this, update, arguments] {
            if (update)
                updateImageDelayed(arguments);
            else
                displayImageDelayed(arguments);
        },
        callName);
    return true;
}

void ImageScrollView::displayImage(const QImage &image, bool didReplace)
{
    // A missing picture leaves nothing for a retry to show.
    if (deferWhileZooming(DisplayCallName, image.isNull() ? QVariantList() : QVariantList{image, didReplace}))
        return;

    // A shown picture of another size marks the new one as a replacement even if the caller did
    // not, so the next updateImage() rebuilds the page. Video pages are exempt, since their frames
    // may change size without a rebuild.
    bool replacement = didReplace;
    if (hasImage() && !image.isNull() && !m_showVideo && sizeOf(image) != sizeOf(m_imageView->image()))
        replacement = true;
    m_showingReplacement = replacement;

    if (image.isNull()) {
        DDLogVerbose(s_imageScrollViewLog, QStringLiteral("No image!"));
        return;
    }
    logImageSize(index(), sizeOf(image));
    dropImageView();
    // The new view has to start from zoom 1, where its size equals the picture's. Clearing
    // m_currentImageSize matters as well: with the same size still noted, configureForImageSize()
    // would return early and leave the page at zoom 1 instead of at fit.
    setMaximumZoomScale(1);
    setMinimumZoomScale(1);
    setZoomScale(1);
    m_currentImageSize = QSizeF();
    m_imageView = makeImageView(image);
    configureForImageSize(sizeOf(image), true);
    m_imageView->show();
    redisplayImage();
    noteCentre();
}

void ImageScrollView::updateImage(const QImage &image, bool setScale, bool didReplace)
{
    if (deferWhileZooming(UpdateCallName, image.isNull() ? QVariantList() : QVariantList{image, setScale, didReplace}))
        return;

    if (hasImage() && !image.isNull() && !m_showVideo && sizeOf(image) != sizeOf(m_imageView->image())) {
        m_showingReplacement = true;
        didReplace = true;
    }
    // Nothing real is shown yet, or a placeholder is, so the page is rebuilt. displayImage() sets
    // m_showingReplacement from its argument, hence the flag is cleared only after it.
    if (!hasImage() || m_showingReplacement) {
        displayImage(image, true);
        m_showingReplacement = false;
        return;
    }
    m_showingReplacement = didReplace;

    if (image.isNull()) {
        DDLogVerbose(s_imageScrollViewLog, QStringLiteral("No image!"));
        return;
    }
    logImageSize(index(), sizeOf(image));
    // An equal cache key means the very same image data, for which a fade would be wasted.
    if (image.cacheKey() == m_imageView->image().cacheKey())
        return;
    m_imageView->setImage(image, kUpdateTransitionSeconds, QEasingCurve::InOutQuad);
    if (QVariantAnimation *fade = m_imageView->fadeAnimation())
        fade->setObjectName(QString::fromLatin1(kUpdateTransition));
    configureForImageSize(sizeOf(image), setScale);
    redisplayImage();
}

// Assigns the image without a duration, so there is no fade, and leaves limits, zoom and
// m_currentImageSize alone; they stay valid because the size is equal. A placeholder is never
// sharpened.
void ImageScrollView::showSharperImage(const QImage &image)
{
    if (!hasImage() || image.isNull() || m_showingReplacement || sizeOf(image) != sizeOf(m_imageView->image()))
        return;
    m_imageView->setImage(image);
}

// Exactly three arguments are expected; the empty list that stands for a null picture ends here.
void ImageScrollView::updateImageDelayed(const QVariantList &arguments)
{
    if (arguments.size() != 3)
        return;
    updateImage(arguments.at(0).value<QImage>(), arguments.at(1).toBool(), arguments.at(2).toBool());
}

void ImageScrollView::displayImageDelayed(const QVariantList &arguments)
{
    if (arguments.isEmpty() || arguments.at(0).value<QImage>().isNull())
        return;
    displayImage(arguments.at(0).value<QImage>(), arguments.value(1).toBool());
}

// The smaller of the two ratios keeps the whole picture visible: 640 x 480 in a 320 x 480 view
// gives min(0.5, 1.0) = 0.5. On a tablet, 200 x 100 in 1000 x 800 would give 5 and is held at 2.
qreal ImageScrollView::fitScale(const QSizeF &imageSize) const
{
    if (!m_scaleToFit)
        return 1.0;
    // A picture without a side has nothing to fit.
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return 1.0;
    const qreal fit = std::min(width() / imageSize.width(), height() / imageSize.height());
    return isPad() ? std::min(fit, TabletFitCap) : fit;
}

// Does nothing for the size already configured, so a caller that needs a fresh setup clears
// m_currentImageSize first. The maximum is at least twice the fit: on a phone of screen scale 2,
// 640 x 480 with a fit of 0.5 gets max(1.0, 1.0) = 1, while 1280 x 960 with a fit of 0.25 counts
// as large and gets max(1.5, 0.5) = 1.5. With setScale false the fit becomes the minimum but is
// not applied as the zoom.
void ImageScrollView::configureForImageSize(const QSizeF &imageSize, bool setScale)
{
    if (imageSize == m_currentImageSize)
        return;
    const qreal fit = fitScale(imageSize);
    const bool large = isPad() ? imageSize.width() > 1024 || imageSize.height() > 768
                               : imageSize.width() > 960 || imageSize.height() > 640;
    const qreal maximum = std::max((large ? 3.0 : 2.0) / screenScale(), 2 * fit);

    if (!imageSize.isNull()) {
        // The picture at the current zoom: at 1 after a rebuild, kept for a frame of a new size.
        if (m_imageView)
            resizeViewForZooming(imageSize);
        else if (imageSize != contentSize())
            setContentSize(imageSize);
    } else if (contentSize() != QSizeF(size())) {
        setContentSize(size());
    }
    setMaximumZoomScale(maximum);
    setMinimumZoomScale(fit);
    if (setScale)
        setZoomScale(fit);
    m_currentImageSize = imageSize;
}

void ImageScrollView::adjustImageScale(const QSizeF &imageSize, bool resetContent)
{
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return;
    // The middle as the user left it, before this call moves anything.
    const std::optional<QPointF> centre = m_centre;
    if (resetContent)
        setContentSize(size());

    const qreal fit = fitScale(imageSize);
    setMaximumZoomScale(std::max(2.0 / screenScale(), 2 * fit));
    setMinimumZoomScale(fit);

    // The fit the picture had before the view turned.
    qreal rotatedFit = std::min(width() / imageSize.height(), height() / imageSize.width());
    if (isPad())
        rotatedFit = std::min(rotatedFit, TabletFitCap);
    qreal zoom = zoomScale();
    // A picture that was at fit stays at fit. For 640 x 480 in a view turned from 320 x 480 to 480
    // x 320, the old fit is 0.5 and the new one 2/3. Any other zoom grows by the ratio of the
    // sides: 0.6 becomes 0.6 * 640 / 480 = 0.8.
    if (zoom == rotatedFit) {
        zoom = fit;
    } else {
        const qreal longer = std::max(imageSize.width(), imageSize.height());
        const qreal shorter = std::min(imageSize.width(), imageSize.height());
        zoom *= longer / shorter;
    }
    // The upper bound is raised to the minimum where needed, because std::clamp is undefined for a
    // low bound above the high one.
    zoom = std::clamp(zoom, minimumZoomScale(), std::max(minimumZoomScale(), maximumZoomScale()));
    // Setting the zoom also brings the content size to the picture at that zoom.
    setZoomScale(zoom);
    redisplayImage();

    // The reverse of noteCentre(): the noted point is scaled to the new zoom and half the view is
    // taken off, giving the offset that puts it in the middle. Clamping keeps the offset within
    // the scrollable range near an edge.
    if (m_imageView && centre) {
        const QPointF offset =
            QPointF(m_imageView->pos()) + *centre * zoomScale() - QPointF(width() / 2.0, height() / 2.0);
        const QPointF low = minimumContentOffset();
        const QPointF high = maximumContentOffset();
        setContentOffset(QPointF(std::clamp(offset.x(), low.x(), high.x()), std::clamp(offset.y(), low.y(), high.y())));
    }
    noteCentre();
}

// A side shorter than the view is centred, a longer one starts at 0: a picture 320 wide in a view
// of 480 gets a left edge of 80.
void ImageScrollView::redisplayImage()
{
    if (!m_imageView)
        return;
    const QRectF boundsRect = bounds();
    QRect frame = m_imageView->geometry();
    frame.moveLeft(frame.width() < boundsRect.width() ? qRound((boundsRect.width() - frame.width()) * 0.5) : 0);
    frame.moveTop(frame.height() < boundsRect.height()
                      ? qRound((boundsRect.height() - frame.height()) * 0.5 + boundsRect.y())
                      : 0);
    m_imageView->setGeometry(frame);
}

void ImageScrollView::layoutContent()
{
    ScrollView::layoutContent();
    redisplayImage();
}

// The returned rectangle is in the picture's coordinates and shrinks as the scale grows: a 320 x
// 480 view at scale 2 shows 160 x 240 around the centre. The scale must not be 0.
QRectF ImageScrollView::zoomRectForScale(qreal scale, const QPointF &center) const
{
    const QSizeF zoomed(width() / scale, height() / scale);
    return QRectF(center - QPointF(zoomed.width() / 2.0, zoomed.height() / 2.0), zoomed);
}

void ImageScrollView::handleDoubleTapGesture(GestureRecognizer *recognizer)
{
    if (!m_imageView)
        return;
    // Any zoom other than the exact minimum goes back to fit, so a picture pinched halfway needs
    // two double taps to reach the maximum.
    const qreal target = zoomScale() == minimumZoomScale() ? maximumZoomScale() : minimumZoomScale();
    // The picture's own coordinates, as at zoom 1.
    const QPointF point = recognizer->locationInView(m_imageView) / zoomScale();
    zoomToRect(zoomRectForScale(target, point), true);
}

void ImageScrollView::handleSingleTapGesture(GestureRecognizer *)
{
    if (ImageScrollViewDelegate *delegate = m_imageScrollViewDelegate.get())
        delegate->singleTapDetected();
}

QWidget *ImageScrollView::viewForZoomingInScrollView(ScrollView *)
{
    return m_imageView;
}

void ImageScrollView::scrollViewDidScroll(ScrollView *)
{
    const QPointF offset = contentOffset();
    // Kept only while scrolled away from both the left and the top edge; otherwise the last such
    // offset stays.
    if (offset.x() > 0 && offset.y() > 0)
        m_cacheContentOffset = offset;
    noteCentre();
}

void ImageScrollView::scrollViewDidZoom(ScrollView *)
{
    noteCentre();
    if (ImageScrollViewDelegate *delegate = m_imageScrollViewDelegate.get())
        delegate->imageScrollViewDidZoom(this);
}

// Turns the middle of the visible area into a point of the picture at zoom 1, which stays
// meaningful when zoom or view size change. The guard covers the moments without an image view
// during a rebuild and avoids dividing by 0.
void ImageScrollView::noteCentre()
{
    if (!m_imageView || zoomScale() <= 0)
        return;
    m_centre = (bounds().center() - QPointF(m_imageView->pos())) / zoomScale();
}
