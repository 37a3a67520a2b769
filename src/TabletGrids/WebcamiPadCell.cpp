/*
 * Connects one webcam with the view that draws it in a grid tile. setWebcam() hands the webcam and
 * the bookmark flag on to the WebcamiPadCellView and sets the spoken name. Later image notices
 * arrive at redisplay() with a request, which drops those for other webcams and has the view laid
 * out again with the outcome. The data source and the grid are held weakly, so the tile does not
 * keep them alive.
 */
#include "WebcamiPadCell.h"

#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamsDataSource.h"
#include "UI/Animator.h"
#include "UI/Autoresizing.h"
#include "WebcamiPadCellView.h"
#include "WebcamsGridView.h"

namespace {

constexpr int kImageCacheThumbnail = 0;
constexpr double kTransitionSeconds = 0.2;

} // namespace

WebcamiPadCell::WebcamiPadCell(const QRect &frame, const QString &reuseIdentifier, QWidget *parent)
    : GridViewCell(frame, reuseIdentifier, parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setSelectionStyle(SelectionStyle(kSelectionStyleGrayBlue));
    // Made without a parent; setTheContentView() below puts it into the tile, which then owns it.
    m_webcamCellView = new WebcamiPadCellView(QRect(QPoint(0, 0), contentView()->size()));
    Autoresizing::setAutoresizingMask(m_webcamCellView, Autoresizing::FlexibleSize);
    setTheContentView(m_webcamCellView);
}

WebcamiPadCell::~WebcamiPadCell() = default;

void WebcamiPadCell::setWebcam(const std::shared_ptr<WebcamElement> &webcam, bool bookmarkList)
{
    m_webcam = webcam;
    if (m_webcamCellView->webcam() != webcam)
        m_webcamCellView->setWebcam(webcam);
    // The tile draws its texts: a screen reader hears the title and the place.
    QStringList spoken;
    // Blank parts are left out so that no stray comma is spoken. Without a webcam the name becomes
    // empty, which clears that of the former one.
    if (webcam) {
        for (const QString &text : {webcam->title(), webcam->city()}) {
            if (!text.trimmed().isEmpty())
                spoken.append(text.trimmed());
        }
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    // The flag decides in the view's layout whether the bookmark mark shows, so a change needs a
    // new layout.
    if (m_webcamCellView->isBookmarkList() != bookmarkList) {
        m_webcamCellView->setBookmarkList(bookmarkList);
        m_webcamCellView->setNeedsLayout();
    }
}

void WebcamiPadCell::setDatasource(WebcamsDataSource *dataSource)
{
    m_datasource = dataSource;
}

void WebcamiPadCell::setGridView(QObject *gridView)
{
    m_gridView = gridView;
}

WebcamsDataSource *WebcamiPadCell::datasource() const
{
    // Null when the data source is unset or already destroyed.
    return qobject_cast<WebcamsDataSource *>(m_datasource.data());
}

WebcamsGridView *WebcamiPadCell::gridView() const
{
    // The grid is stored as a plain QObject, so an object of another class gives null here too.
    return qobject_cast<WebcamsGridView *>(m_gridView.data());
}

void WebcamiPadCell::setTheContentView(QWidget *view)
{
    if (view == m_theContentView)
        return;
    m_theContentView = view;
    if (view && view->parentWidget() != this) {
        view->setParent(this);
        // Giving a widget a new parent hides it, hence the explicit show().
        view->show();
    }
}

void WebcamiPadCell::redisplay()
{
    m_webcamCellView->setNeedsLayout();
}

void WebcamiPadCell::redisplay(const QVariantMap &request, bool success)
{
    if (!m_webcam)
        return;
    const bool forThisWebcam = m_webcam->isSameAsDictionary(request, kImageCacheThumbnail)
                               || (m_webcam->isManualWebcam() && m_webcam->isSameAsDictionary(request));
    if (!forThisWebcam)
        return;
    // The order matters: the outcome is set first because the layout reads it, redisplay() marks
    // the layout as due, and layoutIfNeeded() does nothing without that mark. Laying out at once
    // puts the new look inside the fade instead of after it.
    const auto change = [this, success] {
        m_webcamCellView->setSuccess(success);
        redisplay();
        m_webcamCellView->layoutIfNeeded();
    };
    // A tile out of sight takes the new look directly, without an animation.
    if (isVisible())
        Animator::crossFade(this, kTransitionSeconds, change);
    else
        change();
}
