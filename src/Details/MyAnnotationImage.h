#pragma once

#include <memory>

#include <QImage>
#include <QVariantMap>

class WebcamElement;

// The image a marker view draws of its webcam (the icon or the thumbnail), decoded, as the image
// queue keeps it in memory. Painting only reads what is held here: the queue is asked when the
// webcam changes and when an image notification names this webcam's image, never in a paint. When
// the queue has no image in memory it reads the cache file in the background, or downloads the
// image when there is none, and the notification that follows brings it here.
class MyAnnotationImage final {
public:
    explicit MyAnnotationImage(int cacheType) : m_cacheType(cacheType) {}

    int cacheType() const { return m_cacheType; }
    std::shared_ptr<WebcamElement> webcam() const { return m_webcam; }
    // Another webcam (or none): forgets the image and asks the queue for the new one.
    void setWebcam(const std::shared_ptr<WebcamElement> &webcam);
    QImage image() const { return m_image; }

    // True when the request ("kImageAvailable" or "kImageFailed") is about this webcam's image of
    // this kind; the image is then taken from the queue again.
    bool takeNotification(const QVariantMap &request);

private:
    void lookUp();

    int m_cacheType;
    std::shared_ptr<WebcamElement> m_webcam;
    QImage m_image;
    bool m_requested = false;
    // Notifications in a row that found nothing in memory; bounded, so that a memory cache too small
    // for every marker on screen cannot make markers ask each other's images out of it for ever.
    int m_misses = 0;
};
