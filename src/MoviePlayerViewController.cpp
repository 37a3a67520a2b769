/*
 * Plays one movie address on a black screen and leaves once it is over. loadView builds the
 * picture and the Done button, viewDidAppear sets the source and plays, and viewWillDisappear
 * stops. Done, Escape, the end of the movie and a player error run into finish, which m_finished
 * lets through a single time.
 */
#include "MoviePlayerViewController.h"

#include <QAudioOutput>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "Foundation/Bundle.h"
#include "Services/Logger.h"

static LogLevel s_logLevel{"MoviePlayerViewController"};

MoviePlayerViewController::MoviePlayerViewController(const QUrl &url, QObject *parent)
    : ViewController(parent), m_url(url), m_player(new QMediaPlayer(this)), m_audioOutput(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_audioOutput);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            finish();
    });
    // An unplayable movie may report both an error and InvalidMedia; the second call of finish
    // returns at once.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        DDLogWarn(s_logLevel, QStringLiteral("Movie %1 cannot be played: %2").arg(m_url.toString(), message));
        finish();
    });
}

MoviePlayerViewController::~MoviePlayerViewController()
{
    m_player->stop();
}

void MoviePlayerViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("MoviePlayerView"));
    // The selector names the root, so the black stays off the button.
    root->setStyleSheet(QStringLiteral("#MoviePlayerView { background: black; }"));
    root->setAttribute(Qt::WA_StyledBackground);
    root->setFocusPolicy(Qt::StrongFocus);
    root->installEventFilter(this);

    m_videoWidget = new QVideoWidget(root);
    m_player->setVideoOutput(m_videoWidget);

    auto *done = new QPushButton(Bundle::localizedString("Done"_tk), root);
    // The button takes no focus, so key presses keep going to the root, where the event filter
    // sees Escape.
    done->setFocusPolicy(Qt::NoFocus);
    connect(done, &QPushButton::clicked, this, &MoviePlayerViewController::finish);

    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(done, 0, Qt::AlignLeft);
    layout->addWidget(m_videoWidget, 1);
    setView(root);
}

void MoviePlayerViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    view()->setFocus();
    // A screen that appears again while still playing carries on; one that viewWillDisappear
    // stopped plays again.
    if (m_finished || m_player->playbackState() == QMediaPlayer::PlayingState)
        return;
    m_player->setSource(m_url);
    m_player->play();
}

void MoviePlayerViewController::viewWillDisappear(bool animated)
{
    m_player->stop();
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

void MoviePlayerViewController::finish()
{
    if (m_finished)
        return;
    // Set before anything else runs: a slot on finished, or a status the stop brings, may call
    // finish again.
    m_finished = true;
    m_player->stop();
    Q_EMIT finished();
    dismissViewController(true);
}
