/*
 * Packs the shared fields of a webcam into a byte string and builds a record back from such bytes.
 * Writing and reading walk the same fields in the same order behind a leading version byte, so the
 * two have to change together, and a changed layout needs another version number. Decoding and the
 * check for readable bytes go through one common read, so both accept the same bytes; decoding
 * then fills in the values the bytes do not carry.
 */
#include "WebcamElementSyncRecord.h"

#include <optional>

#include <QDataStream>
#include <QIODevice>

#include "Configuration.h"
#include "WebcamElement.h"

namespace {

constexpr quint8 kSyncRecordVersion = 1;

template <typename T> void writeSyncOptional(QDataStream &out, const std::optional<T> &value)
{
    // A missing value is written as false and a default value, so the next field follows in the
    // same way either way and equal fields give equal bytes.
    out << value.has_value() << value.value_or(T{});
}

template <typename T> void readSyncOptional(QDataStream &in, std::optional<T> &value)
{
    bool has = false;
    T read{};
    in >> has >> read;
    value = has ? std::optional<T>(read) : std::nullopt;
}

} // namespace

QByteArray WebcamElementSyncRecord::encode(const WebcamElement &webcam)
{
    const WebcamElement &e = webcam;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the layout the same whichever Qt 6 release writes it; read sets
    // the same one.
    out.setVersion(QDataStream::Qt_6_0);
    out << kSyncRecordVersion << e.m_title << Configuration::sharedDirectoryAddress(e.m_url)
        << Configuration::sharedDirectoryAddress(e.m_liveurl) << e.m_geoRSSPoint << e.m_ratingcount << e.m_city
        << Configuration::sharedDirectoryAddress(e.m_refererurl)
        << Configuration::sharedDirectoryAddress(e.m_timelapseURL);
    writeSyncOptional(out, e.m_type);
    writeSyncOptional(out, e.m_active);
    writeSyncOptional(out, e.m_updateInterval);
    writeSyncOptional(out, e.m_lastUpdate);
    writeSyncOptional(out, e.m_rating);
    writeSyncOptional(out, e.m_views);
    writeSyncOptional(out, e.m_browserAgentRequired);
    return bytes;
}

std::shared_ptr<WebcamElement> WebcamElementSyncRecord::decode(const QString &webcamtravelid, const QByteArray &record)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    if (!read(*element, record))
        return nullptr;
    WebcamElement &e = *element;
    for (QString *address : {&e.m_url, &e.m_liveurl, &e.m_refererurl, &e.m_timelapseURL})
        *address = Configuration::localDirectoryAddress(*address);
    e.m_webcamtravelid = webcamtravelid;
    e.m_distance = -1.0;
    e.m_lastUpdateCheck = e.m_lastUpdate;
    e.m_lastFullscreenLoad = e.m_lastUpdate;
    // As when decoded: a login kept here for this camera is read when it is needed.
    if (e.isManualWebcam())
        e.noteLoginUnread();
    return element;
}

bool WebcamElementSyncRecord::canRead(const QByteArray &record)
{
    WebcamElement scratch;
    return read(scratch, record);
}

bool WebcamElementSyncRecord::read(WebcamElement &webcam, const QByteArray &record)
{
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    in >> version;
    // An empty record leaves 0 in version and is refused here too.
    if (version != kSyncRecordVersion)
        return false;
    WebcamElement &e = webcam;
    in >> e.m_title >> e.m_url >> e.m_liveurl >> e.m_geoRSSPoint >> e.m_ratingcount >> e.m_city >> e.m_refererurl
        >> e.m_timelapseURL;
    readSyncOptional(in, e.m_type);
    readSyncOptional(in, e.m_active);
    readSyncOptional(in, e.m_updateInterval);
    readSyncOptional(in, e.m_lastUpdate);
    readSyncOptional(in, e.m_rating);
    readSyncOptional(in, e.m_views);
    readSyncOptional(in, e.m_browserAgentRequired);
    // Bytes left over fail just as missing ones do. By then the webcam may be partly filled, so on
    // false the callers drop it.
    return in.status() == QDataStream::Ok && in.atEnd();
}
