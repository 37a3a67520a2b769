/*
 * Plays a camera's multipart HTTP stream as a series of pictures. startLoading() opens the
 * connection, responseReceived() builds a reader for the answer, and readStream() feeds it the
 * bytes; the reader's handlers keep the newest frame, which showNewestFrame() decodes and passes
 * to the zoomable page after each read. The handlers also drive the progress pie and count parts
 * that bring no picture. An error goes through fail(), which clears m_stream, so code that may
 * have failed checks that pointer before going on.
 */
#include "MJPEGDisplayViewController.h"

#include <cmath>

#include <QGraphicsOpacityEffect>

#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/FreedMemory.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
#include "Net/HttpClient.h"
#include "Net/HttpStream.h"
#include "Networking/ImageDecoder.h"
#include "Networking/MJPEGFrameReader.h"
#include "Services/Logger.h"
#include "UI/Animator.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

static LogLevel s_mjpegDisplayViewControllerLog{"MJPEGDisplayViewController"};

namespace {

constexpr float kStartProgress = 0.01f;
constexpr float kPartProgress = 0.1f;

// Where the pie goes: centred a little above the middle of the view.
QRect progressRect(const QWidget *view, int size)
{
    // A 320 x 480 view with a size of 40 gives the centre (160, 200) and a square starting at
    // (140, 180).
    const int x = int(std::ceil(view->width() / 2.0));
    const int y = int(std::ceil(view->height() / 2.0 - 40));
    return QRect(x - size / 2, y - size / 2, size, size);
}

} // namespace

MJPEGDisplayViewController::MJPEGDisplayViewController(QObject *parent) : BaseViewController(parent) {}

// The connection goes before the reader, so no more bytes can arrive for a reader already dropped.
MJPEGDisplayViewController::~MJPEGDisplayViewController()
{
    cancelConnection();
    stopLoading();
    // The frames, the decoder's buffers and the view's pictures were freed.
    FreedMemory::returnToSystemSoon();
}

void MJPEGDisplayViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // Styled for the black bar; the screen keeps them and swaps Play and Pause in.
    m_playButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("glyph_play2.png")),
                                                     ZRButtonStyleBlack, this, [this] { doPlay(); });
    m_pauseButton = ZRBarButtonItem::barItemWithImage(Bundle::imageNamed(QStringLiteral("glyph_pause2.png")),
                                                      ZRButtonStyleBlack, this, [this] { doPause(); });
    m_playButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityPlay"_tk));
    m_pauseButton->setAccessibilityLabel(Bundle::localizedString("AccessibilityPause"_tk));
    m_doneButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), ZRButtonStyleBlack, this,
                                                     [this] { onAction(); });
    // Owned by the controller, because Play and Pause take turns in the bar and the one out of use
    // must stay alive.
    for (BarButtonItem *item : {m_playButton, m_pauseButton, m_doneButton})
        item->setParent(this);
}

bool MJPEGDisplayViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return Device::currentDevice().isPad() || orientation != InterfaceOrientation::PortraitUpsideDown;
}

void MJPEGDisplayViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    view();
    NavigationBar *bar = navigationController() ? navigationController()->navigationBar() : nullptr;
    // The look is saved before darken() below changes it; the other way round the dark look would
    // be restored on leaving. Tablets save nothing, and viewWillDisappear() accordingly skips the
    // restore there.
    if (!Device::currentDevice().isPad()) {
        m_savedBars.save(bar);
        m_savedBars.darkenStatusBar(animated);
    }
    SavedBarAppearance::darken(bar);
    navigationItem()->setLeftBarButtonItem(m_doneButton);
    navigationItem()->setRightBarButtonItem(m_pauseButton);
}

void MJPEGDisplayViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    setTitle(m_viewTitle);
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(kVideoEvent);

    // The plain view is exchanged for the zoomable page on the first appearance only. Later
    // appearances keep the page with its last picture and just start the stream again.
    if (!m_imageScrollView) {
        QWidget *old = view();
        // Fitted on a tablet too, so that the stream fills the width rather than standing small
        // in a corner of the large window.
        auto *scrollView = new ImageScrollView(old->geometry(), old->parentWidget());
        // In the old view's place, under the bars.
        scrollView->stackUnder(old);
        setView(scrollView);
        m_imageScrollView = scrollView;
        scrollView->setImageScrollViewDelegate(this);
        // Frames of another size then go through the in-place update instead of rebuilding the
        // page, so the user's zoom isn't reset in the middle of a stream.
        scrollView->setShowVideo(true);
        scrollView->show();

        m_progressView = new SPRoundProgressView(scrollView);
        m_progressView->setGeometry(progressRect(scrollView, kProgressSize));
    }
    startLoading();
}

// Only the connection is cancelled here; the reader and the counters are reset by the next
// startLoading().
void MJPEGDisplayViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    cancelConnection();
    if (Device::currentDevice().isPad())
        return;
    m_savedBars.restore(navigationController() ? navigationController()->navigationBar() : nullptr);
}

void MJPEGDisplayViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation,
                                                                             double duration)
{
    BaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (!m_imageScrollView)
        return;
    m_imageScrollView->adjustImageScale(m_imageSize, true);
    m_imageScrollView->redisplayImage();
}

void MJPEGDisplayViewController::doPlay()
{
    navigationItem()->setRightBarButtonItem(m_pauseButton);
    startLoading();
}

void MJPEGDisplayViewController::doPause()
{
    navigationItem()->setRightBarButtonItem(m_playButton);
    cancelConnection();
    stopLoading();
}

// A running stream is cancelled first and the screen closes after a short delay; without a stream
// it closes at once.
void MJPEGDisplayViewController::onAction()
{
    if (m_stream) {
        cancelConnection();
        DelayedCall::perform(this, kDismissDelaySeconds, [this] { delayedDismissModalViewController(); });
        return;
    }
    delayedDismissModalViewController();
}

// Inside a navigation controller it is that container which has to be dismissed, not this screen
// alone.
void MJPEGDisplayViewController::delayedDismissModalViewController()
{
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}

void MJPEGDisplayViewController::cancelConnection()
{
    // Deleting a stream cancels it silently; the client gives back its network use.
    delete std::exchange(m_stream, nullptr);
}

// Starts a connection from scratch, also when one is still running: the old stream and reader go
// first, so their bytes can't mix with the new ones. The counters reset here belong to one
// connection; m_framesShown, m_bytesRead and m_frameBytes run on across connections.
void MJPEGDisplayViewController::startLoading()
{
    setProgress(kStartProgress);
    m_dataReceived = false;
    cancelConnection();
    dropReader();
    m_pendingFrame.clear();
    m_partsMissedAfterFrame = 0;
    m_undecodableParts = 0;
    m_connectionFrames = 0;
    m_progressAfterFrame = -1.0f;

    HttpRequest request{QUrl(m_url)};
    request.user = m_user;
    request.password = m_password;
    m_stream = HttpClient::shared().stream(request, this);
    connect(m_stream, &HttpStream::responseReceived, this, &MJPEGDisplayViewController::responseReceived);
    connect(m_stream, &HttpStream::readyRead, this, &MJPEGDisplayViewController::readStream);
    connect(m_stream, &HttpStream::finished, this, &MJPEGDisplayViewController::streamFinished);
    if (m_progressView)
        m_progressView->show();
}

// Clears what was received but leaves m_stream alone, so callers cancel or release the stream
// first. The last picture stays on the page.
void MJPEGDisplayViewController::stopLoading()
{
    dropReader();
    m_pendingFrame.clear();
    m_progressAfterFrame = -1.0f;
    m_expectedBytes = 0;
    m_receivedBytes = 0;
    if (m_progressView)
        m_progressView->hide();
}

void MJPEGDisplayViewController::responseReceived(const HttpResponse &head)
{
    if (head.statusCode != 200) {
        DDLogWarn(s_mjpegDisplayViewControllerLog, QStringLiteral("Stream answered with status %1").arg(head.statusCode));
        fail();
        return;
    }
    bool ok = false;
    qint64 length = head.header("Content-Length").toLongLong(&ok);
    // Content-Length counts the bytes as encoded for transfer, which says nothing about the
    // decoded length, so it is used only for an answer without an encoding. -1 stands for an
    // unknown length.
    if (!ok || head.header("Content-Encoding").size() > 0)
        length = -1;
    MJPEGFrameReader::Handlers handlers;
    handlers.partBegan = [this](qint64 expected) {
        m_expectedBytes = expected;
        // The pie follows the part being read, never the whole stream.
        m_receivedBytes = 0;
        m_dataReceived = false;
        // A frame of this same read is shown after it; the part that began later has the last word.
        if (!m_pendingFrame.isEmpty())
            m_progressAfterFrame = kPartProgress;
        setProgress(kPartProgress);
    };
    handlers.partData = [this](qint64 bytes) {
        m_dataReceived = true;
        // Behind a frame still to be shown the pie is as good as gone.
        if (m_progressView && m_progressView->isVisible() && m_expectedBytes > 0 && m_pendingFrame.isEmpty()) {
            m_receivedBytes += bytes;
            // With 40000 bytes expected and 10000 received the pie stands at 0.1 + 0.9 * 0.25 =
            // 0.325. The cap at 1 covers a part longer than announced, and a part of unknown
            // length leaves the pie at its start value.
            const float part = std::min(1.0f, float(m_receivedBytes) / float(m_expectedBytes));
            setProgress(kPartProgress + (1.0f - kPartProgress) * part);
        }
    };
    // Only the newest frame of a read is decoded: a camera faster than the decoder never puts the
    // screen behind.
    handlers.frame = [this](QByteArray frame) {
        m_frameBytes += frame.size();
        m_pendingFrame = std::move(frame);
        m_partsMissedAfterFrame = 0;
        m_progressAfterFrame = -1.0f;
    };
    // Misses are counted apart depending on whether they came before or after the waiting frame,
    // since a frame that decodes wipes out only the misses before it. showNewestFrame() puts the
    // two counts together.
    handlers.partWithoutFrame = [this] {
        if (m_pendingFrame.isEmpty())
            ++m_undecodableParts;
        else
            ++m_partsMissedAfterFrame;
    };
    dropReader();
    // The handlers capture this without a guard, which holds because the reader belongs to the
    // controller and is dropped with it. The constructor can already fail on an unusable content
    // type, so that is checked before any bytes are fed.
    m_reader = std::make_unique<MJPEGFrameReader>(head.header("Content-Type"), length, std::move(handlers));
    if (m_reader->hasFailed()) {
        DDLogWarn(s_mjpegDisplayViewControllerLog, QStringLiteral("Stream without a boundary"));
        fail();
    }
}

// Adds the reader's copied bytes to the running total before it goes; resetting m_reader directly
// would lose them from copiedBytes().
void MJPEGDisplayViewController::dropReader()
{
    if (m_reader)
        m_heldBytesBefore += m_reader->heldCopiedBytes();
    m_reader.reset();
}

qint64 MJPEGDisplayViewController::copiedBytes() const
{
    return m_bytesRead + m_frameBytes + m_heldBytesBefore + (m_reader ? m_reader->heldCopiedBytes() : 0);
}

// The bytes are taken from the stream and counted even when no reader exists to use them. If the
// reader fails, fail() also clears a frame completed in this same read, so that frame isn't shown.
void MJPEGDisplayViewController::readStream()
{
    if (!m_stream)
        return;
    const QByteArray bytes = m_stream->read();
    m_bytesRead += bytes.size();
    if (!m_reader)
        return;
    m_reader->feed(bytes);
    if (m_reader->hasFailed()) {
        DDLogWarn(s_mjpegDisplayViewControllerLog, QStringLiteral("Stream part too large or malformed"));
        fail();
        return;
    }
    showNewestFrame();
}

// Bytes may still be waiting when the end is announced, so they are read first. finish() then lets
// the reader close its last part, which can bring one more frame, hence the second
// showNewestFrame(). Each of these steps can fail and clear m_stream, in which case the error has
// been shown already and nothing more may be done.
void MJPEGDisplayViewController::streamFinished(const HttpResponse &end)
{
    if (!m_stream)
        return;
    if (end.error != HttpError::None) {
        DDLogWarn(s_mjpegDisplayViewControllerLog, QStringLiteral("Stream failed: %1").arg(end.errorText));
        fail();
        return;
    }
    readStream();
    if (!m_stream)
        return;
    if (m_reader) {
        m_reader->finish();
        showNewestFrame();
    }
    if (!m_stream)
        return; // a frame failed the stream
    // This runs inside the stream's own finished signal, so the object is deleted later from the
    // event loop rather than under its sender.
    m_stream->deleteLater();
    m_stream = nullptr;
    const bool shownAny = m_dataReceived && m_connectionFrames > 0;
    stopLoading();
    if (!shownAny) {
        DDLogWarn(s_mjpegDisplayViewControllerLog, QStringLiteral("Stream ended without a frame"));
        doPause();
        showError();
    }
}

// Takes the waiting frame out, so it can't be shown twice, then settles the count of misses. Take
// a read of one miss, a frame and two misses: if the frame decodes, the count is reset to 0 and
// ends at 2; if it is broken, it ends at 1 + 1 + 2 = 4. Without a waiting frame only the check of
// the count and the pie remain to be done.
void MJPEGDisplayViewController::showNewestFrame()
{
    const QByteArray frame = std::exchange(m_pendingFrame, {});
    const int missedAfter = std::exchange(m_partsMissedAfterFrame, 0);
    if (!frame.isEmpty()) {
        const QSize size = ImageDecoder::measure(frame);
        // Measured from the frame's data before decoding, so a picture beyond the limit is never
        // allocated. A frame that can't be measured goes on to the decoder and counts as a miss if
        // that fails too.
        if (size.isValid() && !ImageDecoder::fitsAllocationLimit(size)) {
            DDLogWarn(s_mjpegDisplayViewControllerLog, QStringLiteral("Frame of %1 x %2 beyond the decoder's limit").arg(size.width()).arg(size.height()));
            fail();
            return;
        }
        const QImage image = decodeForView(frame, size);
        if (image.isNull()) {
            ++m_undecodableParts; // cameras send the odd broken frame: only a run of them fails
        } else {
            m_undecodableParts = 0;
            setProgress(1.0f);
            if (m_progressView)
                m_progressView->hide();
            m_imageSize = image.deviceIndependentSize();
            ++m_framesShown;
            ++m_connectionFrames;
            // The zoom is kept and the frame isn't marked as a placeholder. The first frame still
            // appears at fit, since updateImage() rebuilds a page that has no picture.
            if (m_imageScrollView)
                m_imageScrollView->updateImage(image, false, false);
        }
    }
    m_undecodableParts += missedAfter;
    if (m_undecodableParts >= kMaxUndecodableParts) {
        DDLogWarn(s_mjpegDisplayViewControllerLog, QStringLiteral("Stream brings no picture in %1 parts").arg(m_undecodableParts));
        fail();
        return;
    }
    // A value of 0 or more means another part began after the frame just handled; the pie takes
    // that part's start value now, because showing the frame had set it to 1.
    if (m_progressAfterFrame >= 0.0f)
        setProgress(std::exchange(m_progressAfterFrame, -1.0f));
}

// A frame of 1280 x 960 at zoom 0.25 and a screen ratio of 1 halves twice, as 0.25 * 2 and 0.25 *
// 4 are at most 1 while 0.25 * 8 is not: it is decoded at 320 x 240. The pixel ratio of 1/4 makes
// it count as 1280 x 960 again. Sides that don't divide evenly stop the halving, since the size
// given back would differ from the frame's. The first frame is decoded whole, as no zoom has been
// fitted yet.
QImage MJPEGDisplayViewController::decodeForView(const QByteArray &frame, const QSize &size) const
{
    // A frame shown at half its size or less decodes at a half, a quarter or an eighth: cheaper than
    // the whole, and nothing left for the painter to shrink. The picture keeps the frame's size for
    // the zoom; zoomed in, the next frame comes whole.
    int shrink = 1;
    if (size.isValid() && m_imageScrollView && m_imageScrollView->hasImage()) {
        const qreal shown = m_imageScrollView->zoomScale() * m_imageScrollView->devicePixelRatioF();
        while (shrink < 8 && shown * shrink * 2 <= 1.0 && size.width() % (shrink * 2) == 0
               && size.height() % (shrink * 2) == 0)
            shrink *= 2;
    }
    if (shrink == 1)
        return ImageDecoder::decode(frame);
    QImage image = ImageDecoder::decodeScaled(frame, size / shrink);
    image.setDevicePixelRatio(1.0 / shrink);
    return image;
}

// doPause() clears m_stream and the waiting frame and brings the Play button back, so the user can
// try again.
void MJPEGDisplayViewController::fail()
{
    doPause();
    showError();
}

void MJPEGDisplayViewController::showError()
{
    if (m_progressView)
        m_progressView->hide();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->showHUD(Bundle::localizedString("FullscreenReloadFailed"_tk), false);
    delegate->mayHideHUD();
    // Aimed at the delegate: the HUD goes also when the screen has gone first.
    DelayedCall::perform(delegate, kErrorSeconds, [delegate] { delegate->removeHUD(); });
}

void MJPEGDisplayViewController::setProgress(float progress)
{
    if (m_progressView)
        m_progressView->setProgress(progress);
}

qreal MJPEGDisplayViewController::navigationBarAlpha() const
{
    return m_navigationBarAlpha;
}

void MJPEGDisplayViewController::hideInterface()
{
    fadeNavigationBar(0);
}

void MJPEGDisplayViewController::showInterface()
{
    fadeNavigationBar(1);
}

// The alpha holds the value the bar is heading for, not the one on screen, so a tap in the middle
// of a fade turns it round.
void MJPEGDisplayViewController::singleTapDetected()
{
    if (m_navigationBarAlpha == 0)
        showInterface();
    else
        hideInterface();
}

// Fades through an opacity effect on the bar. An effect left from an earlier fade is used again
// and goes on from its current opacity; a new one starts at the opposite end, 1 before fading out
// and 0 before fading in.
void MJPEGDisplayViewController::fadeNavigationBar(qreal alpha)
{
    m_navigationBarAlpha = alpha;
    NavigationBar *bar = navigationController() ? navigationController()->navigationBar() : nullptr;
    if (!bar)
        return;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(bar);
        effect->setOpacity(1 - alpha);
        bar->setGraphicsEffect(effect);
    }
    // A bar faded out takes no clicks, as a view of alpha 0 takes no touches.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents, alpha == 0);
    // The bar can be deleted while the fade runs, so the closing step holds it weakly.
    const QPointer<NavigationBar> guard(bar);
    Animator::animate(effect, "opacity", alpha, kInterfaceFadeSeconds, [guard, alpha] {
        if (guard && alpha == 1)
            guard->setGraphicsEffect(nullptr); // none left behind to nest in a transition's
    });
    // With a fade of no length the effect is taken off here at once. After a fade out it has to
    // stay, as it is what keeps the bar invisible.
    if (Animator::milliseconds(kInterfaceFadeSeconds) == 0 && alpha == 1)
        bar->setGraphicsEffect(nullptr);
}
