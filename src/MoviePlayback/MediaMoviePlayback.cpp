#include "MediaMoviePlayback.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QTimer>
#include <QVideoWidget>

MediaMoviePlayback::MediaMoviePlayback(QWidget *parent)
    : m_player(new QMediaPlayer), m_audioOutput(new QAudioOutput(m_player)), m_videoWidget(new QVideoWidget(parent)),
      m_watchdog(new QTimer(m_player)),
      // Tests stand in for a player that sits at the start of a loaded movie, playing nothing.
      m_startsIgnored(qEnvironmentVariableIntValue("DEDERU_TEST_MOVIE_STARTS_IGNORED"))
{
    m_watchdog->setInterval(500);
    QObject::connect(m_watchdog, &QTimer::timeout, m_player, [this] { watch(); });
    m_player->setAudioOutput(m_audioOutput);
    m_player->setVideoOutput(m_videoWidget);
    QObject::connect(m_player, &QMediaPlayer::mediaStatusChanged, m_player, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            end(QString());
        else if (status == QMediaPlayer::InvalidMedia)
            end(m_player->errorString().isEmpty() ? QStringLiteral("not a movie that can be played here")
                                                  : m_player->errorString());
    });
    QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player,
                     [this](QMediaPlayer::Error error, const QString &message) {
                         end(message.isEmpty() ? QStringLiteral("playback error %1").arg(int(error)) : message);
                     });
}

MediaMoviePlayback::~MediaMoviePlayback()
{
    m_player->stop();
    delete m_player;
    // Read by the player until it is gone.
    delete m_movie;
}

QWidget *MediaMoviePlayback::videoWidget()
{
    return m_videoWidget;
}

void MediaMoviePlayback::play(const QByteArray &movie, const QUrl &url)
{
    m_player->stop();
    QBuffer *previous = m_movie;
    m_movie = new QBuffer;
    m_movie->setData(movie);
    m_movie->open(QIODevice::ReadOnly);
    m_url = url;
    m_player->setSourceDevice(m_movie, url);
    delete previous;
    m_starts = 0;
    start();
}

void MediaMoviePlayback::stop()
{
    m_watchdog->stop();
    m_player->stop();
}

void MediaMoviePlayback::start()
{
    ++m_starts;
    m_lastPosition = -1;
    m_still.start();
    m_watchdog->start();
    if (m_starts > m_startsIgnored)
        m_player->play();
}

// The movie is in memory, so a position that stands still is no slow network: this Qt's player
// now and then sits at the start of a movie it loaded, playing nothing. It gets one more start
// from the beginning; then the person is told rather than left before a still screen.
void MediaMoviePlayback::watch()
{
    if (m_ended) {
        m_watchdog->stop();
        return;
    }
    const qint64 position = m_player->position();
    if (position != m_lastPosition) {
        m_lastPosition = position;
        m_still.start();
        return;
    }
    if (m_still.elapsed() < kStallMs)
        return;
    if (m_starts < 2) {
        m_player->stop();
        m_player->setSourceDevice(nullptr);
        m_movie->seek(0);
        m_player->setSourceDevice(m_movie, m_url);
        start();
        return;
    }
    m_watchdog->stop();
    end(QStringLiteral("no picture came for %1 s").arg(kStallMs / 1000));
}

bool MediaMoviePlayback::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void MediaMoviePlayback::end(const QString &problem)
{
    if (m_ended)
        return;
    m_ended = true;
    if (ended)
        ended(problem);
}
