/*
 * Composes what is handed over when a webcam is shared: a short text, an e-mail subject and body,
 * and a list of items. Web addresses pass through UrlUserInfo::stripped first, so a user name and
 * password do not travel along.
 */
#include "WebcamElementSharing.h"

#include <QImage>
#include <QUrl>

#include "Foundation/Bundle.h"
#include "Foundation/UrlUserInfo.h"

#include "WebcamElement.h"

QString WebcamElementSharing::text() const
{
    if (!m_webcam.city().isEmpty())
        return QStringLiteral("%1 %2").arg(m_webcam.title(), m_webcam.city());
    return m_webcam.title();
}

QString WebcamElementSharing::titleForEmail()
{
    return Bundle::localizedString("PromoteEmailSubject"_tk);
}

QString WebcamElementSharing::textForEmail() const
{
    // Encoded addresses may hold "%2F" or "%3A". The lines are therefore put into the body with
    // one arg call, which does not search inserted text for place marks.
    const QString browserLine =
        QStringLiteral("Browser URL: %1\n").arg(UrlUserInfo::stripped(m_webcam.getLocationWebURLForBrowser(false)));
    const QString linkLine = QStringLiteral("Dederu+ Linux URL: %1\n").arg(m_webcam.getProgramLink());
    if (m_webcam.isManualWebcam()) {
        return QStringLiteral("%1\n\n%2%3\n")
            .arg(Bundle::localizedString("PromoteManualEmailBody1"_tk), browserLine, linkLine);
    }
    return QStringLiteral("%1\n\n%2%3\n%4")
        .arg(Bundle::localizedString("PromoteEmailBody1"_tk), browserLine, linkLine,
             Bundle::localizedString("PromoteEmailBody2"_tk));
}

// Text, picture and address in this order, each left out when empty, so the list may be shorter
// than three or empty.
QVariantList WebcamElementSharing::activityItems() const
{
    QVariantList items;
    const QString shared = text();
    if (!shared.isEmpty())
        items.append(shared);
    const QImage image = m_webcam.getWebcamImage();
    if (!image.isNull())
        items.append(image);
    const QString address = UrlUserInfo::stripped(m_webcam.getLocationWebURLForBrowser(false));
    if (!address.isEmpty())
        items.append(QUrl(address));
    return items;
}
