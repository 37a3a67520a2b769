/*
 * Stores one JSON object that holds a package path and, for each list, an array of keys. A reader
 * gets keys back just when the stored path equals the one it asks about; a writer replaces one
 * array and keeps the other, unless the path differs, when both are dropped. Nothing is cached:
 * reading and writing both start from the disk through readAgreement.
 */
#include "CloudAgreement.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Services/Logger.h"

#include "CustomCollectionsElement.h"
#include "ModelFiles.h"
#include "WebcamElement.h"

static LogLevel s_cloudAgreementLog{"CloudAgreement"};

namespace {

const QString kPackageKey = QStringLiteral("package");

QString listKey(CloudAgreement::List list)
{
    return list == CloudAgreement::List::Bookmarks ? QStringLiteral("bookmarks") : QStringLiteral("collections");
}

QString filePath()
{
    return ModelFiles::pathInDocuments(CloudAgreement::kFileName);
}

QJsonObject readAgreement()
{
    QFile file(filePath());
    // A missing or oversized file gives an empty object, which agreed reports as unknown and
    // setAgreed starts over from.
    if (!file.open(QIODevice::ReadOnly) || file.size() > CloudAgreement::kMaximumFileSize)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(CloudAgreement::kMaximumFileSize));
    return document.isObject() ? document.object() : QJsonObject();
}

QString packageName(const QString &packagePath)
{
    return QFileInfo(packagePath).absoluteFilePath();
}

} // namespace

QString CloudAgreement::bookmarkKey(const WebcamElement &bookmark)
{
    return bookmark.webcamtravelid();
}

QString CloudAgreement::collectionKey(const CustomCollectionsElement &collection)
{
    return collection.title();
}

QStringList CloudAgreement::bookmarkKeys(const QList<std::shared_ptr<WebcamElement>> &bookmarks)
{
    QStringList keys;
    keys.reserve(bookmarks.size());
    for (const auto &bookmark : bookmarks) {
        // A bookmark without an id is left out: under an empty key two of them could not be told
        // apart.
        if (bookmark && !bookmarkKey(*bookmark).isEmpty())
            keys.append(bookmarkKey(*bookmark));
    }
    return keys;
}

QStringList CloudAgreement::collectionKeys(const QList<std::shared_ptr<CustomCollectionsElement>> &collections)
{
    QStringList keys;
    keys.reserve(collections.size());
    for (const auto &collection : collections) {
        if (collection)
            keys.append(collectionKey(*collection));
    }
    return keys;
}

std::optional<QSet<QString>> CloudAgreement::agreed(List list, const QString &packagePath)
{
    const QJsonObject agreement = readAgreement();
    if (agreement.value(kPackageKey).toString() != packageName(packagePath))
        return std::nullopt;
    // A package agreed on for one list alone has no array for the other, which is unknown; an
    // empty array gives an empty set instead, an agreement that the list held nothing.
    const QJsonValue keys = agreement.value(listKey(list));
    if (!keys.isArray())
        return std::nullopt;
    QSet<QString> set;
    for (const QJsonValue &key : keys.toArray())
        set.insert(key.toString());
    return set;
}

void CloudAgreement::setAgreed(List list, const QString &packagePath, const QStringList &keys)
{
    QJsonObject agreement = readAgreement();
    if (agreement.value(kPackageKey).toString() != packageName(packagePath))
        agreement = QJsonObject{{kPackageKey, packageName(packagePath)}};
    const QJsonArray array = QJsonArray::fromStringList(keys);
    // Equal means the same keys in the same order, so a reordered list is written again.
    if (agreement.value(listKey(list)) == array)
        return;
    agreement.insert(listKey(list), array);
    QString error;
    if (!ModelFiles::writeAtomically(filePath(), QJsonDocument(agreement).toJson(QJsonDocument::Compact), &error))
        DDLogError(s_cloudAgreementLog, QStringLiteral("Could not keep what was agreed with iCloud: %1").arg(error));
}

void CloudAgreement::forget()
{
    QFile::remove(filePath());
}
