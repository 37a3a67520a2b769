#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include "Net/HttpClient.h"

class ImageQueueController;
class WebcamElement;
struct Notification;

// Proves that a user-defined webcam's still address answers and delivers a picture before the
// editor stores it. First up to three requests to the address (HEAD, GET, GET posing as a desktop
// browser), each passing on a status from 200 to 399, on 405 or 501, or on an image type; then a
// real download through the image queue. Credentials go beside the address, answered to the
// camera's own challenge, as the image queue sends them. It reports once through finished().
class WebcamAddressCheck final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebcamAddressCheck)

public:
    enum class Stage { Idle, Requests, ImageTest };

    static constexpr int kRequestTimeoutMs = 5000;
    // The image queue may drop a download without a word (no cache folder, a failed write); the
    // check gives up then instead of keeping its HUD up for ever.
    static constexpr int kDefaultImageTimeoutMs = 30000;
    static constexpr const char *kDesktopUserAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_7_2) AppleWebKit/534.52.7 (KHTML, like Gecko) Version/5.1.2 "
        "Safari/534.52.7";

    // Without a queue the program's shared one.
    explicit WebcamAddressCheck(ImageQueueController *queue = nullptr, QObject *parent = nullptr);
    ~WebcamAddressCheck() override;

    void setImageTimeoutMs(int milliseconds) { m_imageTimeoutMs = milliseconds; }
    int imageTimeoutMs() const { return m_imageTimeoutMs; }

    // Checks the webcam's `url`; a webcam that turns out to need the desktop browser's header keeps
    // `browserAgentRequired` set. A running check is dropped first.
    void start(const std::shared_ptr<WebcamElement> &webcam);
    // Drops the running check without reporting.
    void cancel();
    bool isRunning() const { return m_stage != Stage::Idle; }
    Stage stage() const { return m_stage; }
    // Requests of the first stage sent by the running or last check.
    int requestCount() const { return m_requestCount; }

    // Whether one answer of the first stage lets the address pass; the type without parameters.
    static bool passes(int status, const QString &mimeType);

Q_SIGNALS:
    // The image test began (the HUD may say so).
    void imageTestStarted();
    // Once per check; on failure the text that tells the user why.
    void finished(bool success, const QString &failureText);

private:
    void sendRequest(bool get);
    void requestAnswered(bool get, const HttpResponse &response);
    void startImageTest();
    void imageAnswered(const Notification &notification, bool success);
    void finish(bool success, const QString &failureText);
    ImageQueueController *queue() const;

    QPointer<ImageQueueController> m_queue;
    std::shared_ptr<WebcamElement> m_webcam;
    Stage m_stage = Stage::Idle;
    int m_requestCount = 0;
    int m_imageTimeoutMs = kDefaultImageTimeoutMs;
    HttpClient::Handle m_request;
    QTimer m_imageTimer;
    QVariantMap m_imageRequest;
};
