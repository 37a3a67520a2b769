/*
 * Shows one webcam as a table row: a framed thumbnail on the left, title and place beside it, and
 * rating, views and refresh line below. The constructor creates the views once; layoutSubviews()
 * then places, fills, shows or hides them from the webcam's present state, and setWebcam() and the
 * touch handlers go through it to change what is seen. pickImage() supplies the cached thumbnail
 * or asks the shared image queue for one. A touch that begins on the thumbnail sets
 * m_imageSelected, which the next layout turns into the highlight.
 */
#include "WebcamDetailsCell.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>

#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Interface/RatingView.h"
#include "Networking/ImageDecoder.h"
#include "Networking/ImageQueueController.h"
#include "Networking/ImageRequest.h"
#include "UI/ImageView.h"

namespace {

constexpr int kImageCacheThumbnail = 0;
// Pixels kept free between the refresh line and the right edge of the content view.
constexpr int kLineRightMargin = 8;
const QColor kGrey = QColor::fromRgbF(0.45098f, 0.45098f, 0.45098f, 1.0f);

QLabel *makeLabel(QWidget *parent, int pixelSize, bool bold, int lines, const QColor &colour)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // The line count only decides whether the text wraps; it does not limit the number of lines.
    label->setWordWrap(lines > 1);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// The labels truncate at their end rather than spill out of their frame.
void setElidedText(QLabel *label, const QString &text, int lines)
{
    // Shortens to the label's present width, so callers set the geometry first. Text for several
    // lines is set whole and left to wrap.
    if (lines <= 1)
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    else
        label->setText(text);
}

} // namespace

WebcamDetailsCell::WebcamDetailsCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(StyleDefault, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyleNone);
    setAccessoryType(AccessoryNone);
    QWidget *content = contentView();
    m_thumbnailView = new ImageView(QImage(), content);
    m_overlayView = new ImageView(Bundle::imageNamed(QStringLiteral("mini_frame.png")), content);
    m_selectedView = new ImageView(Bundle::imageNamed(QStringLiteral("webcam_highlight.png")), content);
    m_ratingView = new RatingView(QRect(), content);
    m_titleView = makeLabel(content, 14, true, 3, Qt::black);
    m_locationView = makeLabel(content, 12, false, 2, kGrey);
    m_viewsView = makeLabel(content, 12, true, 1, kGrey);
    m_refreshView = makeLabel(content, 12, false, 1, kGrey);
    m_videoView = new ImageView(Bundle::imageNamed(QStringLiteral("cam_video.png")), content);
    m_liveView = new ImageView(Bundle::imageNamed(QStringLiteral("cam_live.png")), content);
    m_selectedView->hide();
    m_overlayView->hide();
    // The cell tells the thumbnail from the text by where a touch lands; the views it shows and
    // hides under the pointer must not take the touch from it.
    for (QWidget *child : content->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The result is dropped: the call only fills the static image, so that the first layout finds
    // it loaded.
    placeholderImage();
}

WebcamDetailsCell::~WebcamDetailsCell() = default;

QImage WebcamDetailsCell::placeholderImage()
{
    // Loaded once for the run and shared by all cells; returning a QImage copies no pixels.
    static const QImage placeholder = Bundle::imageNamed(QStringLiteral("emptyThumb.png"));
    return placeholder;
}

void WebcamDetailsCell::setWebcam(const std::shared_ptr<WebcamElement> &webcam)
{
    m_webcam = webcam;
    layoutSubviews();
}

// A null image means that the placeholder is to be shown. A webcam that is gone gets it without a
// request; a missing, empty or undecodable file also sends a request to the queue, again at each
// layout until a usable file is there.
QImage WebcamDetailsCell::pickImage(bool gone)
{
    if (gone)
        return {};
    const QFileInfo file(m_webcam->getCacheFilename(kImageCacheThumbnail));
    if (file.exists() && file.size() > 0) {
        QFile data(file.absoluteFilePath());
        QImage image;
        if (data.open(QIODevice::ReadOnly))
            image = ImageDecoder::decode(data.readAll());
        const double modified = double(file.lastModified().toSecsSinceEpoch());
        // The file's time only ever moves the last update forward: with 900 stored, a file from
        // 1000 sets 1000; with 1200 stored, nothing changes.
        if (!m_webcam->lastUpdate() || modified > *m_webcam->lastUpdate())
            m_webcam->setLastUpdate(modified);
        if (!image.isNull())
            return image;
    }
    // The screen reloads the table when it arrives.
    ImageQueueController::sharedImageQueueController()->updateImageCache(
        {{QString::fromLatin1(ImageRequest::kUrl), m_webcam->getImageURL(kImageCacheThumbnail, false)},
         {QString::fromLatin1(ImageRequest::kWebcamTravelId), m_webcam->webcamtravelid()},
         {QString::fromLatin1(ImageRequest::kSize), kImageCacheThumbnail},
         {QString::fromLatin1(ImageRequest::kUser), m_webcam->user()},
         {QString::fromLatin1(ImageRequest::kPassword), m_webcam->password()}});
    return {};
}

void WebcamDetailsCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    if (!m_webcam)
        return;
    // The text starts at 123, so it ends 32 pixels before the cell's right edge: a width of 320
    // gives 165, up to 288.
    const int textWidth = width() - 155;
    // Must run before isRemoved() and active() are read, so that both see its result.
    m_webcam->updateActive();
    const bool removed = m_webcam->isRemoved();
    // Wider than removed: a webcam whose active() is 2 loses its picture, title and refresh line
    // but can still show its place, rating and video icon.
    const bool gone = removed || m_webcam->active() == 2;
    // A webcam without a type counts as type 0, and so as manual.
    const bool manual = m_webcam->type().value_or(0) == 0;

    QImage image = pickImage(gone);
    m_showsPlaceholder = image.isNull();
    if (image.isNull())
        image = placeholderImage();
    m_selectedView->hide();
    m_overlayView->hide();
    m_thumbnailView->show();
    m_thumbnailView->setGeometry(8, 9, 99, 74);
    m_thumbnailView->setImage(image);
    m_overlayView->setGeometry(8, 9, 99, 74);
    m_overlayView->show();
    if (m_imageSelected) {
        // Three pixels larger than the thumbnail on each side, and raised so that the frame does
        // not cover it.
        m_selectedView->setGeometry(5, 6, 105, 80);
        m_selectedView->show();
        m_selectedView->raise();
    }

    m_titleView->setGeometry(123, 8, textWidth, 50);
    setElidedText(m_titleView, gone ? Bundle::localizedString("WebcamRemoved"_tk) : m_webcam->shownTitle(), 3);

    m_locationView->hide();
    m_ratingView->hide();
    m_viewsView->hide();
    // The top of the next free row, 89, just below the thumbnail. The rating and views take that
    // row when shown and push the icons and refresh line down to 108; otherwise those stand at 89.
    int y = 9 + 74 + 6;
    // A manual webcam shows its place only when it has a city, and never a rating or views.
    if (!removed && (!manual || !m_webcam->city().isEmpty())) {
        m_locationView->setGeometry(123, 57, textWidth, 27);
        setElidedText(m_locationView, m_webcam->shownPlace(), 2);
        m_locationView->show();
        if (!manual && !m_webcam->isUndescribed()) {
            m_ratingView->setGeometry(19, y, 77, 13);
            m_ratingView->setRating(float(m_webcam->rating().value_or(0)));
            m_ratingView->show();
            m_viewsView->setGeometry(123, y, textWidth, 13);
            setElidedText(m_viewsView, Bundle::localizedString("WebcamViews"_tkn, int(m_webcam->views().value_or(0))),
                          1);
            m_viewsView->show();
            y += 19;
        }
    }

    m_videoView->hide();
    m_liveView->hide();
    // A manual webcam needs only video access; any other must be active as well.
    if (!removed && m_webcam->hasVideoAccess() && (manual || m_webcam->isActive())) {
        m_videoView->setGeometry(90, y, 15, 15);
        m_videoView->show();
    }

    m_refreshView->hide();
    if (!gone) {
        // Below the title nothing stands at the right: the line may reach the cell's edge.
        const int lineRight = contentView()->width() - kLineRightMargin;
        // A live webcam shows how often it refreshes, beside the live icon; any other shows the
        // age of its picture, starting further left because the icon is missing.
        if (manual || (m_webcam->hasDirectAccess() && m_webcam->isActive())) {
            m_liveView->setGeometry(121, y, 15, 15);
            m_liveView->show();
            // With a content width of 320 the line ends at 312 and is 170 wide; in a very narrow
            // cell the width stops at 0 instead of going negative.
            m_refreshView->setGeometry(142, y, std::max(0, lineRight - 142), 15);
            // The interval's short unit ("30 sec") before an ellipsis.
            QString interval = m_webcam->getUpdateIntervalString().value_or(QString());
            const std::optional<QString> shortInterval = m_webcam->getShortUpdateIntervalString();
            // Measured against the width set just above, so the geometry has to come first. If the
            // short form is too long as well, setElidedText() still cuts it.
            if (shortInterval && m_refreshView->fontMetrics().horizontalAdvance(interval) > m_refreshView->width())
                interval = Bundle::localizedString("LiveURLMultipleSeconds"_tk).arg(*shortInterval);
            setElidedText(m_refreshView, interval, 1);
        } else {
            m_refreshView->setGeometry(123, y, std::max(0, lineRight - 123), 15);
            setElidedText(m_refreshView, m_webcam->getAgeString(), 1);
        }
        m_refreshView->show();
    }
}

// Decides whether the thumbnail is the selected part and redraws to match. recheck takes the
// decision anew from the touch point, reset then overrides it with no, and redisplay asks for a
// layout when the thumbnail is not selected; when it is, the layout runs in any case, because only
// that shows the highlight.
void WebcamDetailsCell::updateSelectionBackground(const std::optional<QPointF> &touch, bool recheck, bool redisplay,
                                                  bool reset)
{
    if (recheck) {
        const QPointF point = touch.value_or(QPointF(0, 0));
        m_imageSelected = point.x() < kImageAreaWidth && point.y() < kImageAreaHeight;
    }
    if (reset)
        m_imageSelected = false;
    if (m_imageSelected) {
        setSelectionStyle(SelectionStyleNone);
        setSelectedBackgroundView(nullptr);
        layoutSubviews();
        return;
    }
    if (redisplay)
        layoutSubviews();
    setSelectionStyle(SelectionStyleNone);
}

void WebcamDetailsCell::touchesBegan(const QPointF &position)
{
    m_imageSelected = false;
    // The one call that looks at the point: where the touch begins settles whether it belongs to
    // the thumbnail.
    updateSelectionBackground(position, true, true, false);
    TableViewCell::touchesBegan(position);
}

void WebcamDetailsCell::touchesMoved(const QPointF &position)
{
    // Any movement gives up the thumbnail, but without a layout here the highlight stays visible
    // until the touch ends or is cancelled.
    m_imageSelected = false;
    TableViewCell::touchesMoved(position);
}

void WebcamDetailsCell::touchesEnded(const QPointF &position)
{
    // Not rechecked, so the choice from the beginning of the touch holds unless a move cleared it.
    // The base class gets the touch afterwards, with m_imageSelected already settled.
    updateSelectionBackground(position, false, true, false);
    TableViewCell::touchesEnded(position);
}

void WebcamDetailsCell::touchesCancelled()
{
    // The reset clears the choice, and the layout that follows takes the highlight away.
    updateSelectionBackground(std::nullopt, false, true, true);
    TableViewCell::touchesCancelled();
}
