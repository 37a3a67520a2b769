/*
 * Makes shared markers from a coordinate and turns a webcam into the key and value map that the
 * image queue takes. MyAnnotationImage hands that map to the queue when it finds no image in
 * memory.
 */
#include "MyAnnotation.h"

#include "DataModel/WebcamElement.h"
#include "Networking/ImageRequest.h"

MyAnnotation::MyAnnotation(double latitude, double longitude) : m_latitude(latitude), m_longitude(longitude)
{
}

std::shared_ptr<MyAnnotation> MyAnnotation::initWithLatitude(double latitude, double longitude)
{
    return std::make_shared<MyAnnotation>(latitude, longitude);
}

QVariantMap MyAnnotation::imageRequest(const WebcamElement &webcam, int cacheType)
{
    QVariantMap request;
    // Drops only invalid values and empty strings: a false browser agent or a size of 0 is still
    // written.
    const auto put = [&request](const char *key, const QVariant &value) {
        if (value.isValid() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            request.insert(QString::fromLatin1(key), value);
    };
    // An unset optional becomes an invalid QVariant, which put leaves out.
    const std::optional<bool> browserAgent = webcam.browserAgentRequired();
    put(ImageRequest::kBrowserAgent, browserAgent ? QVariant(*browserAgent) : QVariant());
    put(ImageRequest::kUrl, webcam.getImageURL(cacheType, false));
    put(ImageRequest::kWebcamTravelId, webcam.webcamtravelid());
    put(ImageRequest::kSize, cacheType);
    put(ImageRequest::kUser, webcam.user());
    put(ImageRequest::kPassword, webcam.password());
    return request;
}
