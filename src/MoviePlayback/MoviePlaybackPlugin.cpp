/*
 * Gives each caller a new MediaMoviePlayback of its own to keep.
 */
#include "MoviePlaybackPlugin.h"

#include "MediaMoviePlayback.h"

std::unique_ptr<MoviePlayback> MoviePlaybackPlugin::createPlayback(QWidget *parent)
{
    return std::make_unique<MediaMoviePlayback>(parent);
}
