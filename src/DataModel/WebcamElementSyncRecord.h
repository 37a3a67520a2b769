#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

class WebcamElement;

// The fields of a webcam record another machine takes over, as bytes that are equal when the fields
// are: no login, no place in the list, nothing only this machine knows (the offline directory's
// addresses go under its usual port, and come back under this run's).
class WebcamElementSyncRecord final {
public:
    static QByteArray encode(const WebcamElement &webcam);
    // Nothing when the bytes are no such record.
    static std::shared_ptr<WebcamElement> decode(const QString &webcamtravelid, const QByteArray &record);
    // Whether this version reads the record (another record version, or one with more fields, it
    // does not), without side effects.
    static bool canRead(const QByteArray &record);

private:
    static bool read(WebcamElement &webcam, const QByteArray &record);
};
