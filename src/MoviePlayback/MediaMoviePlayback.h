#pragma once

#include "MoviePlayback/MoviePlayback.h"

class QAudioOutput;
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

private:
    void end(const QString &problem);

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audioOutput = nullptr;
    QVideoWidget *m_videoWidget = nullptr;
    QBuffer *m_movie = nullptr;
    bool m_ended = false;
};
