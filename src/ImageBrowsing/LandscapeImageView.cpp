/*
 * Shows one webcam's thumbnail from the image cache and opens the viewer when tapped. initialize()
 * binds the tile to a webcam and a row, redisplay() chooses between the cached picture and the
 * empty one, and updateImage() repeats that choice when a notice about this thumbnail comes in.
 * Both choices end in showImage(), which keeps the picture and the empty flag in step.
 */
#include "LandscapeImageView.h"

#include <QEvent>
#include <QFileInfo>

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "Foundation/Bundle.h"
#include "App/LocationsAppDelegate.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "UI/ImageView.h"
#include "UI/TapGestureRecognizer.h"

namespace {

// Read from the bundle once and kept.
const QImage &emptyThumbnail()
{
    static const QImage image = ImageQueueController::preloadedImage(Bundle::imageNamed(QStringLiteral("emptyThumb.png")));
    return image;
}

// Removal can be known from the flag or from the state; a webcam without a state is compared as
// -1.
bool isRemovedWebcam(const WebcamElement &webcam)
{
    return webcam.isRemoved() || webcam.active().value_or(-1) == WebcamStateRemoved;
}

} // namespace

LandscapeImageView::LandscapeImageView(QWidget *parent) : QWidget(parent)
{
    resize(kSize);
    const QRect whole(QPoint(0, 0), kSize);
    m_thumbnailView = new ImageView(QImage(), this);
    m_thumbnailView->setGeometry(whole);
    m_frameView = new ImageView(Bundle::imageNamed(QStringLiteral("thumb_frame.png")), this);
    m_frameView->setGeometry(whole);
    m_highlightView = new ImageView(Bundle::imageNamed(QStringLiteral("thumb_highlight.png")), this);
    m_highlightView->setGeometry(whole);
    m_highlightView->hide();
    // The overlays cover the whole thumbnail and would otherwise take the mouse presses meant for
    // what lies under them.
    for (QWidget *overlay : {static_cast<QWidget *>(m_frameView), static_cast<QWidget *>(m_highlightView)})
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_tap = new TapGestureRecognizer(this, [this](GestureRecognizer *) { switchToFullscreen(); }, this);
    m_tap->setNumberOfTapsRequired(1);
    m_tap->setNumberOfTouchesRequired(1);
    m_tap->addToView(this);
}

LandscapeImageView::~LandscapeImageView() = default;

// Can be called again to bind the tile to another webcam. With a null webcam redisplay() returns
// at once and the picture stays as it was.
void LandscapeImageView::initialize(const std::shared_ptr<WebcamElement> &webcam, int index,
                                    WebcamsDataSource *dataStorage)
{
    m_webcam = webcam;
    m_index = index;
    m_dataStorage = dataStorage;
    if (m_webcam && m_webcam->active().value_or(-1) == WebcamStateRemoved)
        showImage(emptyThumbnail(), true);
    else
        redisplay();
}

WebcamsDataSource *LandscapeImageView::dataStorage() const
{
    return m_dataStorage;
}

void LandscapeImageView::redisplay()
{
    if (!m_webcam)
        return;
    if (isRemovedWebcam(*m_webcam)) {
        showImage(emptyThumbnail(), true);
        return;
    }
    // Only a stored file is worth a cache read: a miss has the cache read it and announce the
    // thumbnail. The page asks the image queue for what is not stored at all.
    const QFileInfo file(m_webcam->getCacheFilename(ImageCacheThumbnail));
    QImage cached;
    // A file of length 0 holds no picture and is treated like a missing one.
    if (file.exists() && file.size() > 0)
        cached = ImageQueueController::sharedImageQueueController()->imageFromCacheForWebcam(*m_webcam, ImageCacheThumbnail);
    if (cached.isNull())
        showImage(emptyThumbnail(), true);
    else
        showImage(cached, false);
}

// The result tells whether the notice concerned this tile, not whether a picture was found:
// redisplay() may still end at the empty thumbnail.
bool LandscapeImageView::updateImage(const QVariantMap &dictionary)
{
    if (!m_webcam || !m_webcam->isSameAsDictionary(dictionary, ImageCacheThumbnail))
        return false;
    redisplay();
    return true;
}

// The data source is held weakly, so a list deleted meanwhile is passed on as null.
void LandscapeImageView::switchToFullscreen()
{
    m_highlightView->hide();
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->switchToScrollImages(m_index, m_dataStorage);
}

bool LandscapeImageView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_highlightView->show();
        break;
    // A press can end without a release on the tile, when the pointer leaves, the tile is hidden
    // or the touch is cancelled. Each of these must put out the highlight or it would stay lit.
    // The event still goes on to QWidget.
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::TouchCancel:
        m_highlightView->hide();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void LandscapeImageView::showImage(const QImage &image, bool empty)
{
    m_showsEmptyThumbnail = empty;
    m_thumbnailView->setImage(image);
}
