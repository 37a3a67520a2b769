/*
 * Creates, copies, archives and restores a collection together with its members, and settles the
 * id that sync knows it by. New collections, copies and decoded ones all pass through
 * initWithSyncID, which takes the id as given. Decoding depends on archiveFactory of both classes
 * being registered, since the members are nested objects in the collection's archive. An id
 * derived from the title is left out when writing and rebuilt from the title when reading.
 */
#include "CustomCollectionsElement.h"

#include <QUuid>

#include "Foundation/KeyedArchiver.h"

#include "Global.h"

namespace {

const QString kWebcamElementsKey = QStringLiteral("webcamElements");
const QString kTitleKey = QStringLiteral("title");
const QString kPositionKey = QStringLiteral("position");
const QString kSyncIdKey = QStringLiteral("syncID");

} // namespace

std::shared_ptr<CustomCollectionsElement> CustomCollectionsElement::initWithTitle(const QString &title, qint64 position)
{
    // Without braces the UUID has 36 characters, the length isAcceptableSyncID asks for.
    return initWithSyncID(title, position, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::shared_ptr<CustomCollectionsElement> CustomCollectionsElement::initWithSyncID(const QString &title, qint64 position,
                                                                                   const QString &syncID)
{
    std::shared_ptr<CustomCollectionsElement> collection(new CustomCollectionsElement);
    collection->m_title = title;
    collection->m_position = position;
    collection->m_syncID = syncID;
    // This reserves capacity only; the list is still empty.
    collection->m_webcamElements.reserve(10);
    return collection;
}

std::shared_ptr<CustomCollectionsElement> CustomCollectionsElement::copy() const
{
    auto collection = initWithSyncID(m_title, m_position, m_syncID);
    collection->m_webcamElements.reserve(m_webcamElements.size());
    for (const Member &member : m_webcamElements) {
        // Each member is built anew, because a copied pointer would let a position changed in one
        // collection show in the other.
        if (member)
            collection->m_webcamElements.append(
                CustomCollectionWebcamElement::initWithWebcamsTravelID(member->webcamsTravelID(), member->position()));
    }
    return collection;
}

std::shared_ptr<CustomCollectionsElement> CustomCollectionsElement::initWithCoder(KeyedUnarchiver &coder)
{
    std::shared_ptr<CustomCollectionsElement> collection = initWithSyncID(QString(), 0, QString());
    const QVariant members = Global::safeDecode(coder, kWebcamElementsKey);
    if (members.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : members.toList()) {
            // Items that are not archived objects, or are objects of another class, are dropped
            // one by one; the rest keep their order.
            if (item.metaType() != QMetaType::fromType<KeyedObject>())
                continue;
            if (auto member = std::dynamic_pointer_cast<CustomCollectionWebcamElement>(item.value<KeyedObject>()))
                collection->m_webcamElements.append(member);
        }
    }
    const QVariant title = Global::safeDecode(coder, kTitleKey);
    if (title.typeId() == QMetaType::QString)
        collection->m_title = title.toString();
    const QVariant position = Global::safeDecode(coder, kPositionKey);
    if (Global::isNumber(position))
        collection->m_position = position.toLongLong();
    const QVariant syncID = Global::safeDecode(coder, kSyncIdKey);
    // This has to follow the reading of the title. With the title "Alps" and no stored id, or an
    // empty one, the id becomes "title:Alps".
    collection->m_syncID = syncID.typeId() == QMetaType::QString && !syncID.toString().isEmpty()
        ? syncID.toString() : titleSyncID(collection->m_title);
    return collection;
}

KeyedUnarchiver::Factory CustomCollectionsElement::archiveFactory()
{
    return [](KeyedUnarchiver &coder) -> KeyedObject { return initWithCoder(coder); };
}

void CustomCollectionsElement::registerArchiveClasses(QHash<QString, KeyedUnarchiver::Factory> &classes)
{
    // The names registered here are the ones archiveClassName returns, so changing either constant
    // cuts off archives already written.
    classes.insert(QString::fromLatin1(kArchiveClassName), archiveFactory());
    classes.insert(QString::fromLatin1(CustomCollectionWebcamElement::kArchiveClassName),
                   CustomCollectionWebcamElement::archiveFactory());
}

// The id is compared with the current title. A collection with the id "title:Alps" is written
// without it, but once renamed to "Lakes" it no longer matches "title:Lakes", so the id is stored
// and survives the rename.
void CustomCollectionsElement::encodeWithCoder(KeyedArchiver &coder) const
{
    QVariantList members;
    members.reserve(m_webcamElements.size());
    for (const Member &member : m_webcamElements)
        members.append(QVariant::fromValue<KeyedObject>(member));
    coder.encodeObject(m_title, kTitleKey);
    coder.encodeObject(m_position, kPositionKey);
    coder.encodeObject(members, kWebcamElementsKey);
    // One known by its title stays as it was stored.
    if (m_syncID != titleSyncID(m_title))
        coder.encodeObject(m_syncID, kSyncIdKey);
}

QString CustomCollectionsElement::titleSyncID(const QString &title)
{
    return QStringLiteral("title:") + title;
}

bool CustomCollectionsElement::isAcceptableSyncID(const QString &syncID, const QString &title)
{
    // The length test matters because QUuid also parses the braced form of 38 characters, which
    // would be a second spelling of the same id. Text that does not parse gives a null UUID and is
    // refused, as is the all-zero one.
    return syncID == titleSyncID(title) || (syncID.size() == 36 && !QUuid::fromString(syncID).isNull());
}

qsizetype CustomCollectionsElement::indexOfMember(const QString &webcamsTravelID) const
{
    // A linear search with an exact, case-sensitive comparison; the index holds only until the
    // list is changed.
    for (qsizetype i = 0; i < m_webcamElements.size(); ++i) {
        if (m_webcamElements.at(i)->webcamsTravelID() == webcamsTravelID)
            return i;
    }
    return -1;
}
