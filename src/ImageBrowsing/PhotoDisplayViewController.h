#pragma once

#include <QByteArray>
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
struct HttpResponse;

// One picture from one address (a webcam's day/night picture), full screen and zoomable, with a pie
// that follows the download. A failure hides the pie and shows the failure HUD; the page stays empty.
class PhotoDisplayViewController : public BaseViewController {
    Q_OBJECT

public:
    static inline const QString kDaylightEvent = QStringLiteral("Daylight");
    // Larger answers are no picture the screen shows.
    static constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;
    static constexpr double kErrorSeconds = 4.0;
    static constexpr int kProgressSize = 37;

    explicit PhotoDisplayViewController(QObject *parent = nullptr);
    ~PhotoDisplayViewController() override;

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }

    // The tablet's Done.
    void onAction();
    void stopLoading();

    bool isLoading() const { return m_stream != nullptr; }
    ImageScrollView *imageScrollView() const { return m_imageScrollView; }
    SPRoundProgressView *progressView() const { return m_progressView; }
    QSizeF imageSize() const { return m_imageSize; }
    qint64 expectedBytes() const { return m_expectedBytes; }
    qint64 receivedBytes() const { return m_receivedBytes; }

    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) override;

private:
    void responseReceived(const HttpResponse &head);
    void readStream();
    void streamFinished(const HttpResponse &end);
    void fail(const QString &reason);
    void setProgress(float progress);

    QString m_url;
    SavedBarAppearance m_savedBars;
    QSizeF m_imageSize;
    QByteArray m_receivedData;
    qint64 m_expectedBytes = 0;
    qint64 m_receivedBytes = 0;

    QPointer<ImageScrollView> m_imageScrollView;
    QPointer<SPRoundProgressView> m_progressView;
    BarButtonItem *m_doneButton = nullptr;
    HttpStream *m_stream = nullptr;
};
