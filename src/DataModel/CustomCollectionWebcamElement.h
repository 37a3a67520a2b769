#pragma once

#include <memory>

#include <QString>

#include "Foundation/KeyedCodable.h"
#include "Foundation/KeyedUnarchiver.h"

// One member of a custom collection: the id of a bookmark and its place inside the collection.
class CustomCollectionWebcamElement final : public KeyedCodable {
    Q_DISABLE_COPY_MOVE(CustomCollectionWebcamElement)

public:
    static constexpr const char *kArchiveClassName = "CustomCollectionWebcamElement";

    ~CustomCollectionWebcamElement() override = default;

    static std::shared_ptr<CustomCollectionWebcamElement> initWithWebcamsTravelID(const QString &webcamsTravelID,
                                                                                  qint64 position);
    // Reads the member the unarchiver stands in; undecodable keys take their defaults.
    static std::shared_ptr<CustomCollectionWebcamElement> initWithCoder(KeyedUnarchiver &coder);
    static KeyedUnarchiver::Factory archiveFactory();

    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClassName); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    QString webcamsTravelID() const { return m_webcamsTravelID; }
    void setWebcamsTravelID(const QString &webcamsTravelID) { m_webcamsTravelID = webcamsTravelID; }
    qint64 position() const { return m_position; }
    void setPosition(qint64 position) { m_position = position; }

private:
    CustomCollectionWebcamElement() = default;

    QString m_webcamsTravelID;
    qint64 m_position = 0;
};
