#pragma once

#include <memory>

#include <QPointer>
#include <QUrl>

#include "UI/AlertView.h"
#include "UI/ViewController.h"

class MoviePlayback;

// A full-screen movie player screen: plays its address once it appears and dismisses itself when the
// movie ends or the user leaves it (Done, Escape). A movie that cannot be played is never left in
// silence: an alert says why, and its Ok leaves. Playback comes from the module that
// MoviePlaybackLoader loads on the first movie; without it the alert says that movies cannot play.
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
    // The alert of a movie that cannot be played, while it shows.
    AlertView *failureAlert() const { return m_failureAlert; }

    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

Q_SIGNALS:
    // Playback ended one way or another; the screen is on its way out.
    void finished();

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFailure(const QString &problem);

    QUrl m_url;
    std::unique_ptr<MoviePlayback> m_playback;
    QPointer<AlertView> m_failureAlert;
    bool m_finished = false;
};
