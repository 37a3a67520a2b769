#pragma once

#include <memory>

#include <QPointer>
#include <QUrl>

#include "Net/HttpClient.h"
#include "UI/AlertView.h"
#include "UI/BarButtonItem.h"
#include "UI/Toolbar.h"
#include "UI/ViewController.h"

class MoviePlayback;
class SPRoundProgressView;

// A full-screen movie player screen: once it appears it fetches its address (a pie shows how far),
// plays the movie and dismisses itself when the movie ends or the user leaves it (Done, Escape). A
// movie that cannot be fetched or played is never left in silence: an alert says why, and its Ok
// leaves. The movie comes through our own client, bounded in size, so that the media libraries never
// bring a network stack (and its certificate store) of their own. Playback comes from the module that
// MoviePlaybackLoader loads on the first movie; without it the alert says that movies cannot play.
class MoviePlayerViewController final : public ViewController {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoviePlayerViewController)

public:
    // A larger movie is refused: the whole of it is held while it plays.
    static constexpr qint64 kMaxMovieBytes = 32 * 1024 * 1024;
    // The whole movie arrives within this, however steadily its bytes come.
    static constexpr int kFetchDeadlineMs = 60 * 1000;

    // Whether a body starts as a movie container does: MP4 or QuickTime ("ftyp" as the first
    // box), Matroska or WebM (the EBML magic). Nothing else reaches the media libraries' probing.
    static bool looksLikeMovie(const QByteArray &body);

    explicit MoviePlayerViewController(const QUrl &url, QObject *parent = nullptr);
    ~MoviePlayerViewController() override;

    QUrl url() const { return m_url; }
    bool isPlaying() const;
    // While the movie is fetched; null before and once it plays.
    SPRoundProgressView *progressView() const;

    // Stops playback and dismisses the screen; once only.
    void finish();
    // The alert of a movie that cannot be played, while it shows.
    AlertView *failureAlert() const { return m_failureAlert; }
    // The bar at the top and its Done, which leaves.
    Toolbar *doneBar() const { return m_doneBar; }
    BarButtonItem *doneButton() const { return m_doneButton; }
    // For tests: another deadline for the fetches that start from now on.
    static void setFetchDeadlineMs(int deadlineMs) { s_fetchDeadlineMs = deadlineMs; }

    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

Q_SIGNALS:
    // Playback ended one way or another; the screen is on its way out.
    void finished();

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fetchMovie();
    void movieFetched(const HttpResponse &response);
    void showFailure(const QString &problem);

    QUrl m_url;
    static inline int s_fetchDeadlineMs = kFetchDeadlineMs;
    std::unique_ptr<MoviePlayback> m_playback;
    HttpClient::Handle m_download;
    QPointer<SPRoundProgressView> m_progressView;
    QPointer<AlertView> m_failureAlert;
    QPointer<Toolbar> m_doneBar;
    QPointer<BarButtonItem> m_doneButton;
    bool m_finished = false;
};
