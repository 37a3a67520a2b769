/*
 * Draws one row of the phone webcam list: child views carry the thumbnail, its frame, the
 * highlight, the bookmark mark and the spinner, while texts and badges are painted directly. A new
 * webcam, a changed highlight or a resize marks the layout as pending, and a queued call or the
 * next paint, whichever comes first, runs it and fetches the thumbnail from the image queue's
 * cache. Painting then computes the text rectangles afresh from the webcam, the edit state and the
 * width. The setters for success, editing and the bookmark list only store a flag, so their caller
 * must ask for the layout.
 */
#include "WebcamCellView.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMetaObject>
#include <QPainter>

#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Networking/ImageQueueController.h"
#include "UI/ActivityIndicatorView.h"
#include "UI/ImageView.h"
#include "UI/StringDrawing.h"
#include "WebcamCell.h"

namespace {

constexpr int kImageCacheThumbnail = 0;
// The age text and badges leave the title beside them up to this width, and push it below beyond.
constexpr qreal kTitleBesideLimit = 65;
constexpr qreal kBadgeSize = 15;

// Fonts, colours and images shared by every row, made once.
struct Resources {
    QFont titleFont;
    QFont placeFont;
    QFont ageFont;
    QColor titleColour{0, 0, 0};
    QColor placeColour{115, 115, 115};
    QColor ageColour{65, 89, 119};
    QImage placeholder;

    Resources()
    {
        titleFont.setBold(true);
        titleFont.setPixelSize(14);
        placeFont.setPixelSize(11);
        ageFont.setBold(true);
        ageFont.setPixelSize(11);
        placeholder = ImageQueueController::preloadedImage(Bundle::imageNamed(QStringLiteral("emptyThumb.png")));
    }
};

// Built on the first call rather than at program start, because fonts need the application object
// to exist.
const Resources &resources()
{
    static const Resources shared;
    return shared;
}

// Any name other than the live and video ones yields the timelapse image, so a new kind of badge
// needs its own branch here.
const QImage &badgeImage(const QString &name)
{
    static const QImage live = Bundle::imageNamed(QStringLiteral("cam_live.png"));
    static const QImage video = Bundle::imageNamed(QStringLiteral("cam_video.png"));
    static const QImage timelapse = Bundle::imageNamed(QStringLiteral("cam_timelapse.png"));
    if (name == QLatin1String("cam_live.png"))
        return live;
    return name == QLatin1String("cam_video.png") ? video : timelapse;
}

bool isUserDefined(const WebcamElement &webcam)
{
    return webcam.type() == WebcamSourceManual;
}

bool hasNoCity(const WebcamElement &webcam)
{
    return isUserDefined(webcam) && webcam.city().isEmpty();
}

} // namespace

WebcamCellView::WebcamCellView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int x = 0;
    const int y = 0;
    // Creation order is stacking order among these siblings: the frame lies over the thumbnail,
    // the highlight over the frame, and the bookmark mark and spinner above them.
    m_imageView = new ImageView(QImage(), this);
    m_imageView->setGeometry(x + 7, y + 9, kThumbnailWidth, kThumbnailHeight);
    m_overlayView = new ImageView(Bundle::imageNamed(QStringLiteral("mini_frame.png")), this);
    m_overlayView->setGeometry(x + 7, y + 9, kThumbnailWidth, kThumbnailHeight);
    m_selectedView = new ImageView(Bundle::imageNamed(QStringLiteral("webcam_highlight.png")), this);
    // The highlight reaches 3 points beyond the thumbnail on each side: 4 to 109 across against 7
    // to 106, and 6 to 86 down against 9 to 83.
    m_selectedView->setGeometry(x + 4, y + 6, 105, 80);
    m_selectedView->hide();
    m_bookmarkIcon = new ImageView(Bundle::imageNamed(QStringLiteral("bookmarked.png")), this);
    m_bookmarkIcon->setGeometry(x + 85, y + 9, 16, 26);
    m_bookmarkIcon->hide();
    m_activityView = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
    m_activityView->setGeometry(x + 46, y + 36, 20, 20);
    m_activityView->setHidesWhenStopped(true);
    m_activityView->startAnimating();
}

WebcamCellView::~WebcamCellView() = default;

QImage WebcamCellView::placeholderThumbnail()
{
    return resources().placeholder;
}

void WebcamCellView::setWebcam(const std::shared_ptr<WebcamElement> &webcam)
{
    // Records are compared by pointer. The same one keeps its thumbnail and is merely laid out
    // again, while another drops the old image at once, so a reused row never shows the previous
    // webcam's picture while it waits.
    if (webcam != m_webcam) {
        m_webcam = webcam;
        m_cachedImage = QImage();
        m_success = true;
        m_imageView->setImage(QImage());
        m_activityView->show();
        m_activityView->startAnimating();
        m_overlayView->hide();
        m_bookmarkIcon->hide();
    }
    setNeedsLayout();
}

void WebcamCellView::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    // A lit row paints no background of its own, so what the row showed before (in edit mode, the
    // row's text before it moved aside) must not stay behind.
    setAttribute(Qt::WA_OpaquePaintEvent, !highlighted);
    setNeedsLayout();
}

void WebcamCellView::setNeedsLayout()
{
    update();
    // Several changes in one turn of the event loop share one queued layout.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, &WebcamCellView::layoutIfNeeded, Qt::QueuedConnection);
}

void WebcamCellView::layoutIfNeeded()
{
    if (!m_layoutPending)
        return;
    // Cleared before the work, so that a request made during the layout queues another one. The
    // queued call and paintEvent both come here, and the later of the two finds nothing pending.
    m_layoutPending = false;
    layoutSubviews();
}

void WebcamCellView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setNeedsLayout();
}

void WebcamCellView::layoutSubviews()
{
    const QImage &placeholder = resources().placeholder;
    if (!m_webcam)
        return;
    // A removed webcam gets the placeholder, and so does a failed one with no image remembered.
    // Otherwise the cache is asked again; when it returns nothing, the block below is skipped and
    // the spinner keeps turning until a later layout finds an image.
    QImage image;
    if (m_webcam->active() == WebcamStateRemoved || m_webcam->isRemoved()) {
        image = placeholder;
    } else if (m_success || !m_cachedImage.isNull()) {
        m_cachedImage = ImageQueueController::sharedImageQueueController()->imageFromCacheForWebcam(
            *m_webcam, kImageCacheThumbnail);
        image = m_cachedImage;
    } else {
        image = placeholder;
    }
    if (!image.isNull() && !image.size().isEmpty()) {
        m_activityView->stopAnimating();
        m_imageView->setImage(image);
        m_overlayView->show();
        const bool cellSelected = m_cellView && m_cellView->isSelected();
        m_selectedView->setVisible((m_cellView && m_cellView->isImageSelected()) || (m_editing && cellSelected));
    }
    m_bookmarkIcon->setVisible(m_webcam->isBookmarked() && !m_bookmarkList);
}

bool WebcamCellView::showsCachedThumbnail() const
{
    // A cache key identifies the pixel data: copies of one QImage share it, a newly decoded
    // picture gets another. The image on screen, the remembered one and the one now in the cache
    // must all agree, so a replaced thumbnail gives false.
    if (!m_webcam || !m_success || m_cachedImage.isNull() || m_imageView->image().cacheKey() != m_cachedImage.cacheKey())
        return false;
    const std::optional<ImageCacheObject> cached = ImageQueueController::sharedImageQueueController()->cachedThumbnail(
        m_webcam->getCacheFilename(kImageCacheThumbnail));
    return cached && cached->image.cacheKey() == m_cachedImage.cacheKey();
}

bool WebcamCellView::isDeleting() const
{
    return m_cellView && m_cellView->showingDeleteConfirmation();
}

WebcamCellView::TextLayout WebcamCellView::textLayout() const
{
    TextLayout layout;
    if (!m_webcam)
        return layout;
    WebcamElement &webcam = *m_webcam;
    const Resources &shared = resources();
    const bool deleting = isDeleting();
    // Edit mode shifts the text 10 to the right, except while the delete confirmation shows. At
    // width 320 the text starts at 115, or at 125 when shifted.
    const qreal x = 7 + (m_editing && !deleting ? 10 : 0);
    qreal y = 9;
    const qreal w = width();

    webcam.updateActive();
    const bool removed = webcam.isRemoved();
    const bool stateRemoved = webcam.active() == WebcamStateRemoved;
    const bool userDefined = isUserDefined(webcam);
    qreal right = std::floor(w - 8);
    const qreal textLeft = x + 108;
    const qreal limit = w - x - 117;

    if (!m_editing && !deleting && !removed && !stateRemoved) {
        const QString text = userDefined || (webcam.hasDirectAccess() && webcam.isActive())
                                 ? webcam.getShortUpdateIntervalString().value_or(QString())
                                 : webcam.getShortAgeString();
        if (!text.isEmpty()) {
            const QFontMetricsF metrics(shared.ageFont);
            layout.ageText = metrics.elidedText(text, Qt::ElideRight, limit);
            const qreal measured = std::min(metrics.horizontalAdvance(layout.ageText), limit);
            right = std::floor(right - measured);
            layout.ageRect = QRectF(right, y, measured, metrics.height());
        }
    }
    if (!m_editing && !deleting && !removed) {
        // Badges are placed from right to left, each moving the free edge. At width 320 without
        // age text the edge starts at 312 and goes to 295 (live), 276 (video) and 257 (timelapse).
        const auto addBadge = [&](qreal step, const char *name) {
            right -= step;
            layout.badges.append({QString::fromLatin1(name), QRectF(right, y - 1, kBadgeSize, kBadgeSize)});
        };
        if (webcam.hasDirectAccess() && (userDefined || webcam.isActive()))
            addBadge(17, "cam_live.png");
        if (webcam.hasVideoAccess() && (userDefined || webcam.isActive()))
            addBadge(19, "cam_video.png");
        if (webcam.hasTimelapse())
            addBadge(19, "cam_timelapse.png");
    }

    qreal boxHeight = 61;
    qreal boxWidth = right - textLeft;
    // At width 320, three badges without age text take 63, so the title stays beside them in a box
    // 142 wide. Age text 40 wide plus the live and video badges take 84, so the title moves to y
    // 25 with a width of 200.
    if (w - right > kTitleBesideLimit) {
        y += 16;
        boxHeight = 25;
        boxWidth = w - 5 - textLeft;
    }
    if (hasNoCity(webcam))
        y += 7;
    layout.titleBox = QRectF(textLeft, y, boxWidth, boxHeight);

    layout.title = removed || stateRemoved ? Bundle::localizedString("WebcamRemoved"_tk) : webcam.shownTitle();
    // The place goes directly under the measured title, so a title of two lines pushes it down.
    // With no title it starts at the middle of the box.
    qreal placeTop = y + boxHeight / 2;
    if (!layout.title.isEmpty()) {
        const QSizeF size = StringDrawing::sizeWithFont(layout.title, shared.titleFont, QSizeF(boxWidth, boxHeight));
        layout.titleRect = QRectF(QPointF(textLeft, y + (boxHeight - size.height()) / 2), size);
        placeTop = layout.titleRect.bottom();
    }
    if (!removed && !hasNoCity(webcam)) {
        layout.place = webcam.shownPlace();
        const QSizeF size = StringDrawing::sizeWithFont(layout.place, shared.placeFont, QSizeF(limit, 14));
        layout.placeRect = QRectF(QPointF(textLeft, placeTop), size);
    }
    return layout;
}

void WebcamCellView::paintEvent(QPaintEvent *)
{
    // Brings a pending layout forward, so the child views match the text painted below.
    layoutIfNeeded();
    QPainter painter(this);
    // A lit row shows the cell's selected background through the content.
    if (!m_highlighted)
        painter.fillRect(rect(), Qt::white);
    const TextLayout layout = textLayout();
    const Resources &shared = resources();
    if (!layout.ageText.isEmpty()) {
        painter.setPen(shared.ageColour);
        StringDrawing::drawInRect(painter, layout.ageText, shared.ageFont, layout.ageRect);
    }
    for (const TextLayout::Badge &badge : layout.badges) {
        const QImage &image = badgeImage(badge.imageName);
        if (!image.isNull())
            painter.drawImage(badge.rect, image);
    }
    if (!layout.title.isEmpty()) {
        painter.setPen(shared.titleColour);
        StringDrawing::drawInRect(painter, layout.title, shared.titleFont, layout.titleRect);
    }
    if (!layout.place.isEmpty()) {
        painter.setPen(shared.placeColour);
        StringDrawing::drawInRect(painter, layout.place, shared.placeFont, layout.placeRect);
    }
}
