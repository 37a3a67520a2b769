#pragma once

#include <memory>

#include <QList>
#include <QString>

#include "Foundation/KeyedCodable.h"
#include "Foundation/KeyedUnarchiver.h"

#include "CustomCollectionWebcamElement.h"

// A named custom collection of bookmarks: its members in collection order and its own place among
// the collections.
class CustomCollectionsElement final : public KeyedCodable {
    Q_DISABLE_COPY_MOVE(CustomCollectionsElement)

public:
    using Member = std::shared_ptr<CustomCollectionWebcamElement>;
    static constexpr const char *kArchiveClassName = "CustomCollectionsElement";

    ~CustomCollectionsElement() override = default;

    // A collection the person makes now: the one place a new sync id is drawn.
    static std::shared_ptr<CustomCollectionsElement> initWithTitle(const QString &title, qint64 position);
    // A collection that exists already somewhere (a file, another machine, an exported list).
    static std::shared_ptr<CustomCollectionsElement> initWithSyncID(const QString &title, qint64 position,
                                                                    const QString &syncID);
    // An independent copy, members included, that keeps the sync id.
    std::shared_ptr<CustomCollectionsElement> copy() const;
    // Reads the collection the unarchiver stands in; undecodable keys take their defaults.
    static std::shared_ptr<CustomCollectionsElement> initWithCoder(KeyedUnarchiver &coder);
    static KeyedUnarchiver::Factory archiveFactory();
    // Registers this class and the member class.
    static void registerArchiveClasses(QHash<QString, KeyedUnarchiver::Factory> &classes);

    QString archiveClassName() const override { return QString::fromLatin1(kArchiveClassName); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    QList<Member> &webcamElements() { return m_webcamElements; }
    const QList<Member> &webcamElements() const { return m_webcamElements; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    qint64 position() const { return m_position; }
    void setPosition(qint64 position) { m_position = position; }

    // The index of the first member with that id, -1 when there is none.
    qsizetype indexOfMember(const QString &webcamsTravelID) const;

    // What sync knows the collection by, whatever its title becomes: new for a new collection (an
    // import's too). A collection stored before it had one is known by its title, so that the same
    // collection on two machines is one.
    QString syncID() const { return m_syncID; }
    void setSyncID(const QString &syncID) { m_syncID = syncID; }
    static QString titleSyncID(const QString &title);
    // Whether an id read from outside (an exported list) can name this collection: a UUID, or the id
    // of one known by that title.
    static bool isAcceptableSyncID(const QString &syncID, const QString &title);

private:
    CustomCollectionsElement() = default;

    QList<Member> m_webcamElements;
    QString m_title;
    qint64 m_position = 0;
    QString m_syncID;
};
