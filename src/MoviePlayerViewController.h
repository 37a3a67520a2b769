#pragma once

#include <memory>

#include <QUrl>

#include "UI/ViewController.h"

class MoviePlayback;

// A full-screen movie player screen: plays its address once it appears and dismisses itself when the
// movie ends, cannot be played, or the user leaves it (Done, Escape). Playback comes from the module
// that MoviePlaybackLoader loads on the first movie; without it the screen leaves at once.
class MoviePlayerViewController final : public ViewController {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoviePlayerViewController)

public:
    explicit MoviePlayerViewController(const QUrl &url, QObject *parent = nullptr);
    ~MoviePlayerViewController() override;

    QUrl url() const { return m_url; }
    bool isPlaying() const;

    // Stops playback and dismisses the screen; once only.
    void finish();

    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

Q_SIGNALS:
    // Playback ended one way or another; the screen is on its way out.
    void finished();

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QUrl m_url;
    std::unique_ptr<MoviePlayback> m_playback;
    bool m_finished = false;
};
