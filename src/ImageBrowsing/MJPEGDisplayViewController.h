#pragma once

#include <memory>

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include "ImageBrowsing/ImageScrollView.h"
#include "Interface/BaseViewController.h"
#include "Interface/SavedBarAppearance.h"
#include "UI/Application.h"
#include "Interface/SPRoundProgressView.h"

class BarButtonItem;
class HttpStream;
class MJPEGFrameReader;
struct HttpResponse;

// A webcam's live motion-JPEG stream, full screen and zoomable: the newest frame of each read
// replaces the one shown, a pie counts the bytes of the part until the first frame is up, Play and
// Pause stop and restart the stream, Done closes the screen, and a tap fades the bar out and in. A
// failure leaves the last frame on screen, shows the failure HUD and turns the item to Play; a
// stream fails also when it ends without a frame shown, or brings several parts in a row without
// one that decodes. The camera's user name and password answer its own challenge; they never go
// into the address.
class MJPEGDisplayViewController : public BaseViewController, public ImageScrollViewDelegate {
    Q_OBJECT

public:
    static inline const QString kVideoEvent = QStringLiteral("Video");
    static constexpr double kInterfaceFadeSeconds = 0.2;
    static constexpr double kDismissDelaySeconds = 0.01;
    static constexpr double kErrorSeconds = 4.0;
    static constexpr int kProgressSize = 37;
    // Parts in a row that give no picture before the stream counts as failed.
    static constexpr int kMaxUndecodableParts = 8;

    explicit MJPEGDisplayViewController(QObject *parent = nullptr);
    ~MJPEGDisplayViewController() override;

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString viewTitle() const { return m_viewTitle; }
    void setViewTitle(const QString &title) { m_viewTitle = title; }
    QString user() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }

    void doPlay();
    void doPause();
    // Done: closes the screen, a moment after cancelling a running connection.
    void onAction();
    void delayedDismissModalViewController();
    void startLoading();
    void stopLoading();
    void showError();
    void hideInterface();
    void showInterface();
    void singleTapDetected() override;

    // A connection runs.
    bool isLoading() const { return m_stream != nullptr; }
    ImageScrollView *imageScrollView() const { return m_imageScrollView; }
    SPRoundProgressView *progressView() const { return m_progressView; }
    BarButtonItem *playButton() const { return m_playButton; }
    BarButtonItem *pauseButton() const { return m_pauseButton; }
    BarButtonItem *doneButton() const { return m_doneButton; }
    QSizeF imageSize() const { return m_imageSize; }
    // Frames decoded and handed to the image view since the screen was made.
    int framesShown() const { return m_framesShown; }
    // Bytes copied since the screen was made: out of the network reply, held between reads and into
    // frames; and the bytes of the frames. What benches count to show the copies a frame costs.
    qint64 copiedBytes() const;
    qint64 frameBytes() const { return m_frameBytes; }
    qint64 expectedBytes() const { return m_expectedBytes; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    // 0 while the bar is faded out.
    qreal navigationBarAlpha() const;

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

protected:
    void viewDidLoad() override;

private:
    void cancelConnection();
    void dropReader();
    void responseReceived(const HttpResponse &head);
    void readStream();
    void streamFinished(const HttpResponse &end);
    void showNewestFrame();
    QImage decodeForView(const QByteArray &frame, const QSize &size) const;
    void fail();
    void setProgress(float progress);
    void fadeNavigationBar(qreal alpha);

    QString m_url;
    QString m_viewTitle;
    QString m_user;
    QString m_password;

    SavedBarAppearance m_savedBars;
    bool m_dataReceived = false;
    QSizeF m_imageSize;
    qint64 m_expectedBytes = 0;
    qint64 m_receivedBytes = 0;
    int m_framesShown = 0;
    qint64 m_bytesRead = 0;
    qint64 m_frameBytes = 0;
    // What earlier connections' readers held between reads.
    qint64 m_heldBytesBefore = 0;
    qreal m_navigationBarAlpha = 1;

    QPointer<ImageScrollView> m_imageScrollView;
    QPointer<SPRoundProgressView> m_progressView;
    BarButtonItem *m_playButton = nullptr;
    BarButtonItem *m_pauseButton = nullptr;
    BarButtonItem *m_doneButton = nullptr;
    HttpStream *m_stream = nullptr;
    std::unique_ptr<MJPEGFrameReader> m_reader;
    // The newest frame of the read, and the parts without a picture since it.
    QByteArray m_pendingFrame;
    int m_partsMissedAfterFrame = 0;
    // Parts in a row that gave no picture; frames shown since the connection began.
    int m_undecodableParts = 0;
    int m_connectionFrames = 0;
    // The pie of a part that began behind a pending frame, applied once the frame is shown.
    float m_progressAfterFrame = -1.0f;
};
