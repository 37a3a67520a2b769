#include "MediaMoviePlayback.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QMediaPlayer>
#include <QVideoWidget>

MediaMoviePlayback::MediaMoviePlayback(QWidget *parent)
    : m_player(new QMediaPlayer), m_audioOutput(new QAudioOutput(m_player)), m_videoWidget(new QVideoWidget(parent))
{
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
    m_player->setSourceDevice(m_movie, url);
    delete previous;
    m_player->play();
}

void MediaMoviePlayback::stop()
{
    m_player->stop();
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
