#include "MyAnnotationImage.h"

#include "DataModel/WebcamElement.h"
#include "MyAnnotation.h"
#include "Networking/ImageQueueController.h"

namespace {

// A downloaded image takes two notifications to reach memory: the download's, then the memory fill's.
constexpr int kMaximumMisses = 4;

} // namespace

void MyAnnotationImage::setWebcam(const std::shared_ptr<WebcamElement> &webcam)
{
    if (webcam == m_webcam)
        return;
    m_webcam = webcam;
    m_image = QImage();
    m_requested = false;
    m_misses = 0;
    lookUp();
}

bool MyAnnotationImage::takeNotification(const QVariantMap &request)
{
    if (!m_webcam || !m_webcam->isSameAsDictionary(request, m_cacheType))
        return false;
    if (m_misses < kMaximumMisses)
        lookUp();
    return true;
}

void MyAnnotationImage::lookUp()
{
    if (!m_webcam)
        return;
    ImageQueueController *queue = ImageQueueController::sharedImageQueueController();
    const QImage image = queue->imageFromCacheForWebcam(*m_webcam, m_cacheType);
    if (!image.isNull()) {
        m_image = image;
        m_misses = 0;
        return;
    }
    ++m_misses;
    // Once per webcam: the queue downloads the image when no usable file holds it.
    if (!m_requested) {
        m_requested = true;
        queue->updateImageCache(MyAnnotation::imageRequest(*m_webcam, m_cacheType));
    }
}
