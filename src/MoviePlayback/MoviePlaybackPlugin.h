#pragma once

#include <QObject>

#include "MoviePlayback/MoviePlayback.h"

// The module's entry: QPluginLoader finds it by the interface's id.
class MoviePlaybackPlugin final : public QObject, public MoviePlaybackFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MoviePlaybackFactory_iid)
    Q_INTERFACES(MoviePlaybackFactory)

public:
    std::unique_ptr<MoviePlayback> createPlayback(QWidget *parent) override;
};
