#pragma once

#include <QImage>
#include <QString>

class WebcamElement;

// Where a webcam's images, pages and cache files are. Directory paths carry the id percent-encoded;
// settings "DirectoryImageBaseURL", "DirectoryArchiveBaseURL", "DirectoryWebBaseURL",
// "SharePageBaseURL" give the hosts.
class WebcamElementAddresses final {
public:
    explicit WebcamElementAddresses(const WebcamElement &webcam)
        : m_webcam(webcam)
    {}

    // The image of the given ImageCacheType (0 thumbnail, 1 full screen, 2 icon); thumbnails of
    // directory webcams differ between phone and tablet (ScreenTraits).
    QString imageURL(int type, bool live) const;
    QString daylightURL() const;
    QString webURL(bool browser) const;
    QString cacheFilename(int type) const;
    QImage cachedImage() const;
    bool isAxis() const;
    QString axisBaseURL() const;
    // The program's own link to the webcam: "dederu://?id=" or, for a user-defined one, "dederu://?url=".
    QString programLink() const;

private:
    const WebcamElement &m_webcam;
};
