/*
 * Builds a collection member from given values or from a keyed archive, and writes it back under
 * the same two keys it reads. Decoding checks the type of each value first, so a bad value costs
 * one field and the member itself is still returned.
 */
#include "CustomCollectionWebcamElement.h"

#include "Foundation/KeyedArchiver.h"

#include "Global.h"
#include "StringHelpers.h"

namespace {

const QString kWebcamsTravelIDKey = QStringLiteral("webcamsTravelID");
const QString kPositionKey = QStringLiteral("position");

} // namespace

std::shared_ptr<CustomCollectionWebcamElement>
CustomCollectionWebcamElement::initWithWebcamsTravelID(const QString &webcamsTravelID, qint64 position)
{
    std::shared_ptr<CustomCollectionWebcamElement> member(new CustomCollectionWebcamElement);
    member->m_webcamsTravelID = webcamsTravelID;
    member->m_position = position;
    return member;
}

std::shared_ptr<CustomCollectionWebcamElement> CustomCollectionWebcamElement::initWithCoder(KeyedUnarchiver &coder)
{
    std::shared_ptr<CustomCollectionWebcamElement> member(new CustomCollectionWebcamElement);
    const QVariant id = Global::safeDecode(coder, kWebcamsTravelIDKey);
    // An id that is absent or not text is replaced by a generated one, so two damaged members
    // don't end up sharing an empty id.
    member->m_webcamsTravelID =
        id.typeId() == QMetaType::QString ? id.toString() : StringHelpers::stringWithNewUUID();
    const QVariant position = Global::safeDecode(coder, kPositionKey);
    // Damaged positions become 0, so several members may hold the same place.
    member->m_position = Global::isNumber(position) ? position.toLongLong() : 0;
    return member;
}

KeyedUnarchiver::Factory CustomCollectionWebcamElement::archiveFactory()
{
    return [](KeyedUnarchiver &coder) -> KeyedObject { return initWithCoder(coder); };
}

void CustomCollectionWebcamElement::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeObject(m_webcamsTravelID, kWebcamsTravelIDKey);
    coder.encodeObject(m_position, kPositionKey);
}
