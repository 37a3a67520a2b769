/*
 * Draws a webcam callout above its marker and pops it in by scaling the painting, not the widget.
 * setAnnotation sizes and places it from the parent view, offset and content height, so those are
 * set beforehand; their setters do not lay it out again. didMoveToMap starts a chain of three
 * animation steps that change m_scale, and paintEvent reads that scale for each frame. A
 * notification about the thumbnail reaches redisplay, which repaints.
 */
#include "CalloutMapAnnotationView.h"

#include <QFontMetrics>
#include <QPainter>

#include "CalloutMapAnnotationViewDelegate.h"
#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Maps/MapView.h"
#include "MyAnnotation.h"
#include "Networking/ImageRequest.h"
#include "UI/Animator.h"
#include "UI/Device.h"

namespace {

bool isTablet()
{
    return Device::currentDevice().isPad();
}

// Takes the clicks over the thumbnail; the callout draws its image, so that it scales with the
// callout as it pops in.
class AccessoryButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

CalloutMapAnnotationView::CalloutMapAnnotationView(std::shared_ptr<Annotation> annotation,
                                                   const QString &reuseIdentifier, QWidget *parent)
    : AnnotationView(std::move(annotation), reuseIdentifier, parent)
    , m_thumbnail(ImageCacheThumbnail)
{
    m_contentHeight = isTablet() ? kTabletSize.height() : kPhoneSize.height();
    setSelectionEnabled(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_accessory = new AccessoryButton(this);
    // Stays off until showAccessory; paintEvent also draws the button image only while this widget
    // is visible.
    m_accessory->setEnabled(false);
    m_accessory->hide();
    // Only a press released over the button is a tap: a touch the system takes back is none.
    connect(m_accessory, &QAbstractButton::clicked, this, &CalloutMapAnnotationView::calloutAccessoryTapped);
    followWebcam();
}

MapView *CalloutMapAnnotationView::mapView() const
{
    // A map that was set and has since been destroyed reads as null through the QPointer, so the
    // fallback covers that too.
    return m_mapView ? m_mapView.data() : AnnotationView::mapView();
}

void CalloutMapAnnotationView::setAnnotation(std::shared_ptr<Annotation> annotation)
{
    AnnotationView::setAnnotation(std::move(annotation));
    // The size comes first, because prepareOffset reads the new height().
    prepareFrameSize();
    prepareOffset();
    followWebcam();
    update();
}

void CalloutMapAnnotationView::prepareFrameSize()
{
    const int width = isTablet() ? kTabletSize.width() : kPhoneSize.width();
    // An upward (negative) offset makes the widget taller: content height 180 and offset -10 give
    // 190.
    resize(width, int(std::lround(m_contentHeight - m_offsetFromParent.y())));
}

void CalloutMapAnnotationView::prepareOffset()
{
    const qreal parentHeight = m_parentAnnotationView ? m_parentAnnotationView->height() : 0;
    // Half of both heights puts the callout's lower edge on the parent's upper edge when both are
    // centred on the same point: 180 and 40 high with no offset give -(90 + 20) = -110.
    setCenterOffset(QPointF(m_offsetFromParent.x(), m_offsetFromParent.y() - (height() / 2.0 + parentHeight / 2.0)));
}

QRect CalloutMapAnnotationView::thumbnailRect() const
{
    return isTablet() ? kTabletThumbnailRect : kPhoneThumbnailRect;
}

QString CalloutMapAnnotationView::title() const
{
    const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation());
    return marker && marker->webcam() ? marker->webcam()->title() : QString();
}

QRect CalloutMapAnnotationView::titleRect() const
{
    const QRect thumbnail = thumbnailRect();
    return {thumbnail.left(), thumbnail.top(), thumbnail.width(), isTablet() ? 24 : 16};
}

void CalloutMapAnnotationView::drawTitle(QPainter &painter) const
{
    const QString text = title();
    if (text.isEmpty())
        return;
    const QRect band = titleRect();
    painter.fillRect(band, QColor(0, 0, 0, 150));
    QFont font = painter.font();
    font.setPixelSize(isTablet() ? 14 : 10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect line = band.adjusted(4, 0, -4, 0);
    // Cut to the inset line, which on the phone is 98 - 8 = 90 wide.
    painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(font).elidedText(text, Qt::ElideRight, line.width()));
}

void CalloutMapAnnotationView::redisplay(const QVariantMap &request)
{
    // Brings the thumbnail up to the current webcam before the request is matched against it.
    followWebcam();
    if (!m_thumbnail.takeNotification(request))
        return;
    update();
    showAccessory();
}

void CalloutMapAnnotationView::followWebcam()
{
    const auto marker = std::dynamic_pointer_cast<MyAnnotation>(annotation());
    // An annotation of another kind clears the webcam.
    m_thumbnail.setWebcam(marker ? marker->webcam() : nullptr);
}

void CalloutMapAnnotationView::showAccessory()
{
    // The tap area has its full size at once, even while the pop-in still draws the callout small.
    m_accessory->setGeometry(thumbnailRect());
    m_accessory->setEnabled(true);
    m_accessory->show();
    update();
}

void CalloutMapAnnotationView::calloutAccessoryTapped()
{
    MapView *map = mapView();
    // Without a map, or with a delegate that lacks this interface, the tap is dropped.
    if (auto *receiver = dynamic_cast<CalloutMapAnnotationViewDelegate *>(map ? map->delegate() : nullptr))
        receiver->calloutTapAction();
}

void CalloutMapAnnotationView::didMoveToMap()
{
    animateIn();
    update();
    showAccessory();
}

qreal CalloutMapAnnotationView::yTransformForScale(qreal scale) const
{
    // Distance from the widget's centre down to the edge that must not move. With height 180 and
    // no offset it is 90; at scale 1.1 the shift is 90 - 99 = -9, and 90 - 9 + 99 is still 180.
    const qreal fixed = m_endFrame.height() / 2 + m_offsetFromParent.y();
    return fixed - scale * fixed;
}

void CalloutMapAnnotationView::animateIn()
{
    // Taken before the first scaled paint, since yTransformForScale gets the height from it.
    m_endFrame = QRectF(geometry());
    // Nearly nothing but not 0, which keeps the painter's transform invertible.
    setScale(0.001);
    animateTo(1.1, kStepOneSeconds, QEasingCurve::OutQuad, [this] { animateInStepTwo(); });
}

void CalloutMapAnnotationView::animateInStepTwo()
{
    animateTo(0.95, kStepTwoSeconds, QEasingCurve::InOutQuad, [this] { animateInStepThree(); });
}

void CalloutMapAnnotationView::animateInStepThree()
{
    animateTo(1.0, kStepThreeSeconds, QEasingCurve::InOutQuad, {});
}

void CalloutMapAnnotationView::animateTo(qreal scale, double seconds, const QEasingCurve &curve,
                                         std::function<void()> then)
{
    // A new pop-in ends the steps of the one before.
    const quint64 generation = ++m_animation;
    // Starts from the scale reached so far, so each step continues where the last one ended.
    const qreal from = m_scale;
    Animator::drive(
        this, seconds,
        [this, generation, from, scale](qreal progress) {
            // The last call sets the target itself, not an interpolated value, so the pop-in ends
            // at exactly 1 and paintEvent skips the transform. Halfway from 1.1 to 0.95 the scale
            // is 1.025.
            if (generation == m_animation)
                setScale(progress >= 1 ? scale : from + (scale - from) * progress);
        },
        [this, generation, then = std::move(then)] {
            if (generation == m_animation && then)
                then();
        },
        curve);
}

void CalloutMapAnnotationView::setScale(qreal scale)
{
    m_scale = scale;
    update();
}

void CalloutMapAnnotationView::paintEvent(QPaintEvent *)
{
    // Catches a webcam that was changed on the annotation without a call to setAnnotation.
    followWebcam();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (m_scale != 1) {
        // Scaled about the horizontal centre and the lower edge, as yTransformForScale keeps it.
        const QPointF centre(width() / 2.0, height() / 2.0);
        // Painter transforms apply to points in reverse order: the centre moves to the origin, the
        // scale is applied, then the result moves back with the shift.
        painter.translate(centre.x() + xTransformForScale(), centre.y() + yTransformForScale(m_scale));
        painter.scale(m_scale, m_scale);
        painter.translate(-centre);
    }
    // While there is no image yet, the title and frame are still drawn.
    const QImage thumbnail = m_thumbnail.image();
    if (!thumbnail.isNull())
        painter.drawImage(QRectF(thumbnailRect()), thumbnail);
    if (m_accessory->isVisible())
        painter.drawImage(QRectF(thumbnailRect()), Bundle::imageNamed(QStringLiteral("map_popover_button.png")));
    drawTitle(painter);
    const QSize size = isTablet() ? kTabletSize : kPhoneSize;
    // Drawn last so the frame lies over the thumbnail and title, at its fixed size even when the
    // widget is taller.
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), Bundle::imageNamed(QStringLiteral("map_popover.png")));
}
