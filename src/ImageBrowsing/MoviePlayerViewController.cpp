/*
 * Shows one movie full screen: an appearance starts the download, the finished body is checked and
 * handed to the playback object, and the end of playback closes the screen. Failures of the
 * download and of the player meet in showFailure(), whose alert leads on to finish(). m_finished
 * marks a screen that is leaving; finish() sets it before stopping anything, so repeated calls and
 * late failures have no effect. Without a playback module both m_playback and m_progressView stay
 * null, which is why code reachable in that state tests them first.
 */
#include "ImageBrowsing/MoviePlayerViewController.h"

#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "Foundation/Bundle.h"
#include "Foundation/FreedMemory.h"
#include "Interface/SPRoundProgressView.h"
#include "Interface/ZRBarButtonItem.h"
#include "MoviePlayback/MoviePlayback.h"
#include "ImageBrowsing/MoviePlaybackLoader.h"
#include "Services/Logger.h"
#include "UI/AlertView.h"
#include "UI/BarButtonItem.h"
#include "UI/Toolbar.h"

static LogLevel s_moviePlayerViewControllerLog{"MoviePlayerViewController"};

namespace {

constexpr int kMovieProgressSize = 37;
constexpr float kMovieStartProgress = 0.01f;
// The pie's level while the size is unknown, and the base from which a known size fills the rest
// up to 1.
constexpr float kMovieResponseProgress = 0.1f;

} // namespace

MoviePlayerViewController::MoviePlayerViewController(const QUrl &url, QObject *parent)
    : ViewController(parent), m_url(url)
{}

MoviePlayerViewController::~MoviePlayerViewController()
{
    m_download.cancel();
    // The QPointer is null if the alert is already gone, and deleting null does nothing.
    delete m_failureAlert.data();
    if (m_playback)
        m_playback->stop();
    // The player's pipeline and frames go with the screen, much of them freed on its threads.
    FreedMemory::returnToSystemSoon();
}

SPRoundProgressView *MoviePlayerViewController::progressView() const
{
    return m_progressView.data();
}

bool MoviePlayerViewController::isPlaying() const
{
    return m_playback && m_playback->isPlaying();
}

void MoviePlayerViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("MoviePlayerView"));
    root->setStyleSheet(QStringLiteral("#MoviePlayerView { background: black; }"));
    root->setAttribute(Qt::WA_StyledBackground);
    root->setFocusPolicy(Qt::StrongFocus);
    // Root takes the keyboard focus, so the filter sees its key presses and can catch Escape
    // without a QWidget subclass.
    root->installEventFilter(this);

    // The bar over the movie, with Done as the live stream's bar has it.
    m_doneBar = new Toolbar(root);
    m_doneBar->setBarStyle(BarView::BarStyleBlack);
    m_doneBar->setFixedHeight(BarView::standardHeight());
    m_doneButton = ZRBarButtonItem::barItemWithTitle(Bundle::localizedString("Done"_tk), ZRButtonStyleBlack, this,
                                                     [this] { finish(); });
    m_doneButton->setParent(this);
    // The flexible space takes up the remaining width, which keeps Done at the start of the bar.
    m_doneBar->setItems({m_doneButton, new BarButtonItem(BarButtonItem::SystemItem::FlexibleSpace, this)});

    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_doneBar);
    if (MoviePlaybackFactory *factory = MoviePlaybackLoader::factory()) {
        m_playback = factory->createPlayback(root);
        // An empty problem means that the movie simply ended; any other text becomes the reason in
        // the alert.
        m_playback->ended = [this](const QString &problem) {
            if (problem.isEmpty())
                finish();
            else
                showFailure(problem);
        };
        m_progressView = new SPRoundProgressView(root);
        m_progressView->setFixedSize(kMovieProgressSize, kMovieProgressSize);
        m_progressView->hide();
        // Pie and video surface have the same stretch, and a hidden widget takes no room in the
        // layout, so whichever is visible gets the whole area below the bar.
        layout->addWidget(m_progressView, 1, Qt::AlignCenter);
        // Shown once there is a movie: until then the pie stands in its place.
        m_playback->videoWidget()->hide();
        layout->addWidget(m_playback->videoWidget(), 1);
    } else {
        // Keeps the bar at the top when there is nothing to put below it.
        layout->addStretch(1);
    }
    setView(root);
}

void MoviePlayerViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    view()->setFocus();
    // A repeated appearance must not start a second download or disturb a movie that is already
    // playing.
    if (m_finished || isPlaying() || m_download.isRunning())
        return;
    if (!m_playback) {
        // Once its appearance is over, as for a movie that cannot be played.
        QTimer::singleShot(0, this, [this] { showFailure(Bundle::localizedString("MoviePlaybackMissing"_tk)); });
        return;
    }
    fetchMovie();
}

bool MoviePlayerViewController::looksLikeMovie(const QByteArray &body)
{
    static const QByteArray ebml = QByteArrayLiteral("\x1A\x45\xDF\xA3");
    // A box begins with a four-byte size, so its type sits in bytes 4 to 7; a shorter body can
    // match only the second signature.
    return (body.size() >= 8 && body.mid(4, 4) == "ftyp") || body.startsWith(ebml);
}

void MoviePlayerViewController::fetchMovie()
{
    m_progressView->setProgress(kMovieStartProgress);
    m_progressView->show();
    HttpRequest request(m_url);
    request.maxBodySize = kMaxMovieBytes;
    request.deadlineMs = s_fetchDeadlineMs;
    // The movie's own server: a redirect may move it there, never elsewhere.
    request.followsRedirectsToOtherHosts = false;
    m_download = HttpClient::shared().get(
        request,
        [this](qint64 received, qint64 total) {
            // With 8 MB of 16 MB received the pie stands at 0.1 + 0.9 * 0.5 = 0.55; without a
            // known total it stays at 0.1.
            if (m_progressView)
                m_progressView->setProgress(total > 0 ? kMovieResponseProgress + (1.0f - kMovieResponseProgress) * float(received) / float(total)
                                                      : kMovieResponseProgress);
        },
        [this](const HttpResponse &response) { movieFetched(response); }, this);
}

void MoviePlayerViewController::movieFetched(const HttpResponse &response)
{
    // Cancelling is this screen's own doing, on leaving or after a failure, so it raises no alert.
    if (m_finished || response.error == HttpError::Cancelled)
        return;
    // Each bound says itself which one ended the download.
    switch (response.limit) {
    case HttpLimit::Size:
        showFailure(QStringLiteral("the movie is larger than %1 MB").arg(kMaxMovieBytes / (1024 * 1024)));
        return;
    case HttpLimit::Deadline:
        // Dividing by a double keeps fractions: 60000 ms reads as 60 s, 1500 ms as 1.5 s.
        showFailure(QStringLiteral("the movie did not arrive within %1 s").arg(s_fetchDeadlineMs / 1000.0));
        return;
    case HttpLimit::Silence:
        // fetchMovie() leaves timeoutMs at its default, so a fresh request tells the limit that
        // applied; if it ever sets its own, this text must follow.
        showFailure(QStringLiteral("the movie's server sent nothing for %1 s").arg(HttpRequest().timeoutMs / 1000.0));
        return;
    case HttpLimit::None:
        break;
    }
    if (!response.hasAnswer()) {
        showFailure(response.errorText.isEmpty() ? QStringLiteral("the movie could not be fetched") : response.errorText);
        return;
    }
    // Only a plain 200 is accepted; even another success status such as 206, a partial body, ends
    // in the alert.
    if (response.statusCode != 200) {
        showFailure(QStringLiteral("the server answered %1").arg(response.statusCode));
        return;
    }
    if (!looksLikeMovie(response.body)) {
        showFailure(QStringLiteral("the answer is no movie (MP4, QuickTime, Matroska or WebM)"));
        return;
    }
    // Deleting the pie clears its QPointer, so progressView() returns null from here on and the
    // checks elsewhere skip it.
    delete m_progressView.data();
    m_playback->videoWidget()->show();
    m_playback->play(response.body, m_url);
}

void MoviePlayerViewController::viewWillDisappear(bool animated)
{
    m_download.cancel();
    if (m_playback)
        m_playback->stop();
    ViewController::viewWillDisappear(animated);
}

bool MoviePlayerViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        finish();
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

void MoviePlayerViewController::showFailure(const QString &problem)
{
    // The first problem wins: while its alert exists, later ones are neither logged nor shown.
    if (m_finished || m_failureAlert)
        return;
    // User name and password in the address are kept out of the log.
    DDLogWarn(s_moviePlayerViewControllerLog, QStringLiteral("Movie %1 cannot be played: %2").arg(m_url.toString(QUrl::RemoveUserInfo), problem));
    m_download.cancel();
    if (m_progressView)
        m_progressView->hide();
    if (m_playback) {
        m_playback->stop();
        // The video surface is a native window that would cover the alert.
        m_playback->videoWidget()->hide();
    }
    auto *alert = new AlertView(Bundle::localizedString("MovieCannotPlayTitle"_tk),
                                Bundle::localizedString("MovieCannotPlay"_tk).arg(problem), Bundle::localizedString("Ok"_tk),
                                {}, this);
    m_failureAlert = alert;
    connect(alert, &ButtonPanel::didDismissWithButtonIndex, this, [this, alert] {
        // The alert is still emitting this signal, so it may only be deleted once control is back
        // in the event loop.
        alert->deleteLater();
        finish();
    });
    alert->show();
}

void MoviePlayerViewController::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // If this dismissal emits the alert's signal, the nested finish() returns at the guard above,
    // so finished() is still emitted once.
    if (m_failureAlert)
        m_failureAlert->dismissWithClickedButtonIndex(-1, false);
    m_download.cancel();
    if (m_playback)
        m_playback->stop();
    Q_EMIT finished();
    dismissViewController(true);
}
