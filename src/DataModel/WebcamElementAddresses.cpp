/*
 * Turns a webcam's id or own address into the image, page, archive and cache locations used for
 * it. Directory webcams get a host from the user defaults plus a path holding the encoded id,
 * while user-defined ones mostly answer with the address they carry. Only a reference to the
 * webcam is held, so each call reads the record and the settings afresh, and the webcam must
 * outlive this object. The cached picture is looked up by the same type numbers that choose an
 * image address.
 */
#include "WebcamElementAddresses.h"

#include "Foundation/UrlUserInfo.h"
#include "Foundation/UserDefaults.h"

#include "Networking/ImageCacheFiles.h"
#include "ScreenTraits.h"
#include "StringHelpers.h"
#include "WebcamElement.h"

namespace {

const QString kImageBaseKey = QStringLiteral("DirectoryImageBaseURL");
const QString kArchiveBaseKey = QStringLiteral("DirectoryArchiveBaseURL");
const QString kWebBaseKey = QStringLiteral("DirectoryWebBaseURL");
const QString kSharePageBaseKey = QStringLiteral("SharePageBaseURL");
const QString kDeveloperIdKey = QStringLiteral("DirectoryDeveloperID");
const QString kAxisPath = QStringLiteral("/axis-cgi/");

// Asked anew on each call, so a changed host setting takes effect with the next address built.
QString addressSetting(const QString &key)
{
    return UserDefaults::standardUserDefaults().stringForKey(key);
}

// The text with accents and other combining marks removed, for comparisons that ignore them.
QString withoutDiacritics(const QString &text)
{
    // Decomposition splits "é" into "e" and a combining accent; the loop then drops the accent and
    // keeps the "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result;
}

} // namespace

// The live flag matters for type 1 only, and a type outside 0 to 2 gives an empty string.
QString WebcamElementAddresses::imageURL(int type, bool live) const
{
    const QString imageBase = addressSetting(kImageBaseKey);
    const QString id = StringHelpers::URLEncodedString(m_webcam.webcamtravelid());
    switch (type) {
    case 0:
        if (m_webcam.isManualWebcam())
            return m_webcam.url();
        if (ScreenTraits::isTablet())
            return imageBase + QStringLiteral("/toenail/%1.jpg").arg(id);
        // Both values go in with one arg call: an encoded developer id may hold "%2F", and a
        // second, chained call would take its "%2" for the place of the webcam id.
        return imageBase + QStringLiteral("/thumbnail/%1/%2.jpg")
                               .arg(StringHelpers::URLEncodedString(addressSetting(kDeveloperIdKey)), id);
    case 1:
        return live ? m_webcam.url() : imageBase + QStringLiteral("/webcam/%1.jpg").arg(id);
    case 2:
        return imageBase + QStringLiteral("/icon/%1.png").arg(id);
    default:
        return {};
    }
}

QString WebcamElementAddresses::daylightURL() const
{
    return addressSetting(kArchiveBaseKey)
           + QStringLiteral("/daylight/webcam/%1.jpg").arg(StringHelpers::URLEncodedString(m_webcam.webcamtravelid()));
}

QString WebcamElementAddresses::webURL(bool browser) const
{
    if (m_webcam.isManualWebcam())
        return m_webcam.url();
    const QString id = StringHelpers::URLEncodedString(m_webcam.webcamtravelid());
    if (browser)
        return addressSetting(kWebBaseKey) + QStringLiteral("/webcam/%1").arg(id);
    return addressSetting(kSharePageBaseKey) + QStringLiteral("/id/%1").arg(id);
}

QString WebcamElementAddresses::cacheFilename(int type) const
{
    return ImageCacheFiles::path(type, m_webcam.webcamtravelid());
}

QImage WebcamElementAddresses::cachedImage() const
{
    // Full screen is tried before the thumbnail, so the larger picture wins when both files are
    // usable; with neither, the result is a null image.
    for (const int type : {1, 0}) {
        const QString path = cacheFilename(type);
        if (ImageCacheFiles::state(path).isUsable())
            return ImageCacheFiles::readImage(path);
    }
    return {};
}

bool WebcamElementAddresses::isAxis() const
{
    const QString url = m_webcam.url();
    return m_webcam.isManualWebcam() && !url.isEmpty()
           && withoutDiacritics(url).contains(kAxisPath, Qt::CaseInsensitive);
}

QString WebcamElementAddresses::axisBaseURL() const
{
    const QString url = m_webcam.url();
    const qsizetype index = url.indexOf(kAxisPath, 0, Qt::CaseInsensitive);
    return index >= 0 ? url.left(index) : url;
}

QString WebcamElementAddresses::programLink() const
{
    // Percent-encoded as one query value, so that an address with its own query arrives whole, and
    // without its user name and password, which are not to be published.
    if (m_webcam.isManualWebcam())
        return QStringLiteral("dederu://?url=")
               + StringHelpers::URLEncodedString(UrlUserInfo::stripped(m_webcam.url()));
    return QStringLiteral("dederu://?id=") + StringHelpers::URLEncodedString(m_webcam.webcamtravelid());
}
