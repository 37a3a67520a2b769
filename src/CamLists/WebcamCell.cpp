/*
 * Wraps a WebcamCellView and decides how the row reacts to image answers, editing and touches.
 * State changes are passed to the inner view, then redisplay marks it for layout. The touch
 * handlers feed updateSelectionBackground, which remembers in m_imageSelected whether the
 * thumbnail or the rest of the row was hit. That choice sets the selection style, and isLit reads
 * the style to decide whether the inner view may show a highlight.
 */
#include "WebcamCell.h"

#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "UI/Animator.h"
#include "UI/ImageView.h"
#include "WebcamCellView.h"

namespace {

constexpr int kImageCacheThumbnail = 0;
constexpr double kTransitionSeconds = 0.2;

// One image is shared by all cells. It is returned by reference so that updateSelectionBackground
// can store a new load in place when the first one gave a null image.
QImage &pageCurl()
{
    static QImage image = Bundle::imageNamed(QStringLiteral("page_curl.png"));
    return image;
}

} // namespace

WebcamCell::WebcamCell(CellStyle style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    m_webcamCellView = new WebcamCellView(QRect(QPoint(0, 0), contentView()->size()), contentView());
    m_webcamCellView->setCellView(this);
    pageCurl();
}

WebcamCell::~WebcamCell() = default;

void WebcamCell::setWebcam(const std::shared_ptr<WebcamElement> &webcam, bool bookmarkList)
{
    m_webcam = webcam;
    m_webcamCellView->setWebcam(webcam);
    m_webcamCellView->setBookmarkList(bookmarkList);
}

void WebcamCell::redisplay()
{
    m_webcamCellView->setNeedsLayout();
}

void WebcamCell::redisplay(const QVariantMap &request, bool success)
{
    if (!m_webcam)
        return;
    // A cell may have moved on to another webcam since the request was made, so an answer for a
    // different one is dropped. A manual webcam is also accepted on the looser match without the
    // thumbnail kind.
    const bool forThisWebcam = m_webcam->isSameAsDictionary(request, kImageCacheThumbnail)
                               || (m_webcam->isManualWebcam() && m_webcam->isSameAsDictionary(request));
    if (!forThisWebcam)
        return;
    const auto change = [this, success] {
        m_webcamCellView->setSuccess(success);
        redisplay();
        // redisplay only marks the view as needing layout; forcing it here completes the new look
        // inside the change that the cross-fade animates.
        m_webcamCellView->layoutIfNeeded();
    };
    // A row that shows that very thumbnail already (the list found it in the memory cache) has
    // nothing to fade from.
    if (isVisible() && !(success && m_webcamCellView->showsCachedThumbnail()))
        Animator::crossFade(this, kTransitionSeconds, change);
    else
        change();
}

void WebcamCell::setEditing(bool editing, bool animated)
{
    // Without a webcam, or when the inner view already has this state, nothing is redrawn, but the
    // base class is still told below.
    if (m_webcam && m_webcamCellView->isEditing() != editing) {
        const auto change = [this, editing] {
            m_webcamCellView->setEditing(editing);
            redisplay();
        };
        if (animated && isVisible())
            Animator::crossFade(this, kTransitionSeconds, change);
        else
            change();
    }
    TableViewCell::setEditing(editing, animated);
}

void WebcamCell::setHighlighted(bool highlighted, bool animated)
{
    TableViewCell::setHighlighted(highlighted, animated);
    // Runs after the base call because isLit reads the highlighted state that call updates.
    m_webcamCellView->setHighlighted(isLit());
}

void WebcamCell::setSelected(bool selected, bool animated)
{
    TableViewCell::setSelected(selected, animated);
    m_webcamCellView->setHighlighted(isLit());
    redisplay();
}

void WebcamCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    m_imageSelected = false;
    m_webcamCellView->setHighlighted(false);
}

void WebcamCell::updateSelectionBackground(const std::optional<QPointF> &touch, bool recheck, bool redisplay, bool reset)
{
    // With recheck the touch position decides: left of kThumbnailTapLimit means the thumbnail, and
    // no position at all also counts as the thumbnail. Without recheck the earlier decision
    // stands, unless reset or editing clears it.
    if (recheck)
        m_imageSelected = touch ? touch->x() < kThumbnailTapLimit : true;
    if (reset || isEditing())
        m_imageSelected = false;
    if (isEditing()) {
        redisplayLater();
        return;
    }
    if (m_imageSelected) {
        // Style None makes isLit false, so a tap on the thumbnail does not light up the row.
        setSelectionStyle(SelectionStyleNone);
        setSelectedBackgroundView(nullptr);
        redisplayLater();
        return;
    }
    if (redisplay)
        this->redisplay();
    // Restores the style, because an earlier thumbnail tap may have left this cell at None.
    setSelectionStyle(SelectionStyleBlue);
    QImage &image = pageCurl();
    if (image.isNull())
        image = Bundle::imageNamed(QStringLiteral("page_curl.png"));
    if (!image.isNull() && !image.size().isEmpty()) {
        auto *background = new ImageView(image);
        background->setContentMode(ImageView::Right);
        setSelectedBackgroundView(background);
    }
}

void WebcamCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    if (m_webcamCellView)
        m_webcamCellView->setGeometry(contentView()->rect());
}

bool WebcamCell::isLit() const
{
    return (isSelected() || isHighlighted()) && selectionStyle() != SelectionStyleNone;
}

void WebcamCell::redisplayLater()
{
    DelayedCall::perform(this, 0, [this] { redisplay(); });
}

void WebcamCell::touchesBegan(const QPointF &position)
{
    m_imageSelected = false;
    updateSelectionBackground(position, true, true, false);
}

void WebcamCell::touchesMoved(const QPointF &)
{
    // A finger that moves gives up the thumbnail choice. touchesEnded does not recheck the
    // position, so the touch then ends as one on the row.
    m_imageSelected = false;
}

void WebcamCell::touchesEnded(const QPointF &position)
{
    updateSelectionBackground(position, false, true, false);
}

void WebcamCell::touchesCancelled()
{
    updateSelectionBackground(std::nullopt, false, true, true);
}
