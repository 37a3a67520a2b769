#pragma once

#include <QString>
#include <QVariantList>

class WebcamElement;

// What sharing a webcam sends: texts, the cached image and the link. Shared texts never carry a user
// name or password written in an address.
class WebcamElementSharing final {
public:
    explicit WebcamElementSharing(const WebcamElement &webcam)
        : m_webcam(webcam)
    {}

    QString text() const;
    static QString titleForEmail();
    QString textForEmail() const;
    // The text, the cached image and the link, each only when there is one.
    QVariantList activityItems() const;

private:
    const WebcamElement &m_webcam;
};
