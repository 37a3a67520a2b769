/*
 * Downloads the picture at m_url and shows it in a scroll view, with a round progress view while
 * it loads. viewDidAppear swaps the scroll view in for the old view and starts the stream, whose
 * signals lead from the response head through the chunks to decoding. m_stream doubles as the sign
 * that a download runs: stopLoading sets it to null on success and on failure, and readStream and
 * streamFinished test it before going on.
 */
#include "PhotoDisplayViewController.h"

#include <cmath>

#include "Foundation/Bundle.h"
#include "Foundation/DelayedCall.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/ZRBarButtonItem.h"
#include "App/LocationsAppDelegate.h"
#include "Net/HttpClient.h"
#include "Net/HttpStream.h"
#include "Networking/ImageDecoder.h"
#include "Services/Logger.h"
#include "UI/BarButtonItem.h"
#include "UI/NavigationController.h"
#include "UI/NavigationItem.h"

static LogLevel s_photoDisplayViewControllerLog{"PhotoDisplayViewController"};

namespace {

// Progress stands at 0.01 on starting and at 0.1 once the head is in; the 0.9 left goes by bytes
// received.
constexpr float kStartProgress = 0.01f;
constexpr float kResponseProgress = 0.1f;

} // namespace

PhotoDisplayViewController::PhotoDisplayViewController(QObject *parent) : BaseViewController(parent) {}

PhotoDisplayViewController::~PhotoDisplayViewController()
{
    stopLoading();
}

bool PhotoDisplayViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    return Device::currentDevice().isPad() || orientation != InterfaceOrientation::PortraitUpsideDown;
}

void PhotoDisplayViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    NavigationBar *bar = navigationController() ? navigationController()->navigationBar() : nullptr;
    if (Device::currentDevice().isPad()) {
        if (bar) {
            bar->setBarStyle(BarView::BarStyleBlack);
            bar->setTranslucent(true);
        }
        if (!m_doneButton) {
            m_doneButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), ZRButtonStyleBlack,
                                                             this, [this] { onAction(); });
            m_doneButton->setParent(this);
        }
        navigationItem()->setLeftBarButtonItem(m_doneButton);
        return;
    }
    // Saved before darkening, because viewWillDisappear puts back what is saved here. The tablet
    // has returned above without saving and skips the restoring as well.
    m_savedBars.save(bar);
    m_savedBars.darkenStatusBar(animated);
    SavedBarAppearance::darken(bar);
}

void PhotoDisplayViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    setTitle(Bundle::localizedString("ShowWebcamDaylight"_tk));
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(kDaylightEvent);
    // Back on screen while the download still runs: it goes on, and no second one starts.
    if (m_stream)
        return;

    // After a finished or failed download m_stream is null, so coming back on screen gets here
    // again: a new scroll view replaces the last and the picture is loaded anew.
    QWidget *old = view();
    auto *scrollView = new ImageScrollView(old->geometry(), old->parentWidget());
    // In the old view's place, under the bars.
    scrollView->stackUnder(old);
    setView(scrollView);
    m_imageScrollView = scrollView;
    scrollView->show();

    m_progressView = new SPRoundProgressView(scrollView);
    // The centre lies 40 above the middle: in a view of 375 by 600 it is at 188 and 260.
    const int x = int(std::ceil(scrollView->width() / 2.0));
    const int y = int(std::ceil(scrollView->height() / 2.0 - 40));
    m_progressView->setGeometry(x - kProgressSize / 2, y - kProgressSize / 2, kProgressSize, kProgressSize);
    m_progressView->show();
    setProgress(kStartProgress);

    m_receivedData.clear();
    m_stream = HttpClient::shared().stream(HttpRequest(QUrl(m_url)), this);
    connect(m_stream, &HttpStream::responseReceived, this, &PhotoDisplayViewController::responseReceived);
    connect(m_stream, &HttpStream::readyRead, this, &PhotoDisplayViewController::readStream);
    connect(m_stream, &HttpStream::finished, this, &PhotoDisplayViewController::streamFinished);
}

void PhotoDisplayViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    if (Device::currentDevice().isPad())
        return;
    m_savedBars.restore(navigationController() ? navigationController()->navigationBar() : nullptr);
}

void PhotoDisplayViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation,
                                                                           double duration)
{
    BaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (!m_imageScrollView)
        return;
    m_imageScrollView->adjustImageScale(m_imageSize, true);
    m_imageScrollView->redisplayImage();
}

void PhotoDisplayViewController::onAction()
{
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}

void PhotoDisplayViewController::stopLoading()
{
    // Deleting a stream cancels it silently; the client gives back its network use.
    delete std::exchange(m_stream, nullptr);
    m_receivedData = QByteArray();
    m_expectedBytes = 0;
    m_receivedBytes = 0;
    setProgress(0);
}

void PhotoDisplayViewController::responseReceived(const HttpResponse &head)
{
    if (head.statusCode != 200) {
        fail(QStringLiteral("status %1").arg(head.statusCode));
        return;
    }
    bool ok = false;
    const qint64 length = head.header("Content-Length").toLongLong(&ok);
    // Content-Length counts the bytes as encoded, so with a Content-Encoding it does not give the
    // picture's own size. Then, or without a valid length, -1 turns off the progress by bytes.
    m_expectedBytes = ok && length >= 0 && head.header("Content-Encoding").isEmpty() ? length : -1;
    if (m_expectedBytes > kMaxImageBytes) {
        fail(QStringLiteral("announced %1 bytes").arg(m_expectedBytes));
        return;
    }
    m_receivedData.clear();
    setProgress(kResponseProgress);
}

void PhotoDisplayViewController::readStream()
{
    if (!m_stream)
        return;
    const QByteArray chunk = m_stream->read();
    m_receivedData += chunk;
    // Tested on what has arrived, since the announced length may be unknown.
    if (m_receivedData.size() > kMaxImageBytes) {
        fail(QStringLiteral("more than %1 bytes").arg(kMaxImageBytes));
        return;
    }
    if (m_expectedBytes > 0) {
        m_receivedBytes += chunk.size();
        // With 250 of 1000 bytes in, part is 0.25 and the progress 0.1 + 0.9 * 0.25 = 0.325. The
        // test above keeps an expected length of 0 out of the division.
        const float part = std::min(1.0f, float(m_receivedBytes) / float(m_expectedBytes));
        setProgress(kResponseProgress + (1.0f - kResponseProgress) * part);
    }
}

void PhotoDisplayViewController::streamFinished(const HttpResponse &end)
{
    if (!m_stream)
        return;
    if (end.error != HttpError::None) {
        fail(end.errorText);
        return;
    }
    // Fetches what is left in the stream. This can pass the size limit; fail has then run and
    // m_stream is null, so the next test returns without a second message.
    readStream();
    if (!m_stream)
        return;
    const QByteArray data = m_receivedData;
    // Measured before decoding, so a picture beyond the allocation limit is turned away by its
    // size and ends as a null image, like data that cannot be decoded.
    const QSize size = ImageDecoder::measure(data);
    const QImage image = size.isValid() && ImageDecoder::fitsAllocationLimit(size) ? ImageDecoder::decode(data) : QImage();
    if (image.isNull()) {
        fail(QStringLiteral("no picture"));
        return;
    }
    // Must come before the full progress, as stopLoading sets it to 0.
    stopLoading();
    setProgress(1.0f);
    if (m_progressView)
        m_progressView->hide();
    // Kept for later rotations, which adjust the scale by it.
    m_imageSize = QSizeF(image.size());
    if (m_imageScrollView)
        m_imageScrollView->displayImage(image, false);
}

// Common end of the failures here. The stream is gone afterwards, so callers return at once and do
// not touch it again.
void PhotoDisplayViewController::fail(const QString &reason)
{
    DDLogWarn(s_photoDisplayViewControllerLog, QStringLiteral("Picture download failed: %1").arg(reason));
    stopLoading();
    if (m_progressView)
        m_progressView->hide();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    delegate->mayHideHUD();
    delegate->showHUD(Bundle::localizedString("FullscreenReloadFailed"_tk), false);
    DelayedCall::perform(delegate, kErrorSeconds, [delegate] { delegate->removeHUD(); });
}

void PhotoDisplayViewController::setProgress(float progress)
{
    if (m_progressView)
        m_progressView->setProgress(progress);
}
