#pragma once

#include "MoviePlayback/MoviePlayback.h"

#include <QElapsedTimer>

class QAudioOutput;
class QTimer;
class QBuffer;
class QMediaPlayer;
class QVideoWidget;

// Movie playback on Qt Multimedia.
class MediaMoviePlayback final : public MoviePlayback {
    Q_DISABLE_COPY_MOVE(MediaMoviePlayback)

public:
    explicit MediaMoviePlayback(QWidget *parent);
    ~MediaMoviePlayback() override;

    QWidget *videoWidget() override;
    void play(const QByteArray &movie, const QUrl &url) override;
    void stop() override;
    bool isPlaying() const override;

    // How long the position may stand still before the movie is started again, and then given up.
    static constexpr int kStallMs = 10000;

private:
    void start();
    void watch();
    void end(const QString &problem);

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audioOutput = nullptr;
    QVideoWidget *m_videoWidget = nullptr;
    QBuffer *m_movie = nullptr;
    QUrl m_url;
    QTimer *m_watchdog = nullptr;
    QElapsedTimer m_still;
    qint64 m_lastPosition = -1;
    int m_starts = 0;
    int m_startsIgnored = 0;
    bool m_ended = false;
};
