#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtPlugin>

class QWidget;

// Playback of one movie. It lives in a module of its own, loaded on the first movie, so that a run
// that plays none never loads Qt Multimedia and its codecs. Header only: the module and the program
// each build it, and nothing but these virtual calls crosses between them.
class MoviePlayback {
public:
    virtual ~MoviePlayback() = default;

    // The surface the movie shows on, a child of the parent given to the factory.
    virtual QWidget *videoWidget() = 0;
    // Plays the movie's bytes, already fetched: nothing of the network loads in the module. The
    // address only names the movie (its kind, its messages).
    virtual void play(const QByteArray &movie, const QUrl &url) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // Once the movie ended (empty problem) or cannot be played (why not).
    std::function<void(const QString &problem)> ended;
};

class MoviePlaybackFactory {
public:
    virtual ~MoviePlaybackFactory() = default;
    virtual std::unique_ptr<MoviePlayback> createPlayback(QWidget *parent) = 0;
};

#define MoviePlaybackFactory_iid "net.dederu.MoviePlaybackFactory/1"
Q_DECLARE_INTERFACE(MoviePlaybackFactory, MoviePlaybackFactory_iid)
