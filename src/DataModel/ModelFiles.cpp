/*
 * Turns the model's lists into keyed archives and back, and does the file work around them: atomic
 * writes, modification times and the removal of leftover temporary files. Saving runs from
 * copiesOf through an archive function to writeAtomically, loading from readFile to the matching
 * unarchive function. A missing optional means the data could not be read as a list, which is
 * different from an empty list. Null entries are dropped when lists are archived or copied. Times
 * cross between QDateTime and seconds in a double, at millisecond precision.
 */
#include "ModelFiles.h"

#include <atomic>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/Paths.h"

#include "CustomCollectionWebcamElement.h"
#include "CustomCollectionsElement.h"
#include "SearchLocationElement.h"
#include "WebcamElement.h"

namespace {

// The items are the same objects as in the list, not copies, so they must not be changed by
// another thread while they are being archived.
template <class T> QVariantList keyedItems(const QList<std::shared_ptr<T>> &list)
{
    QVariantList items;
    items.reserve(list.size());
    for (const std::shared_ptr<T> &item : list) {
        if (item)
            items.append(QVariant::fromValue<KeyedObject>(item));
    }
    return items;
}

template <class T> QByteArray archiveList(const QList<std::shared_ptr<T>> &list, const char *rootKey)
{
    return KeyedArchiver::archivedData(QString::fromLatin1(rootKey), keyedItems(list));
}

template <class T>
std::optional<QList<std::shared_ptr<T>>> unarchiveList(const QByteArray &data, const char *rootKey,
                                                       const QHash<QString, KeyedUnarchiver::Factory> &classes)
{
    const QVariant root = KeyedUnarchiver::unarchiveTopObject(data, QString::fromLatin1(rootKey), classes);
    // An archive of an empty list passes here and gives an empty list; data without a list under
    // this root key gives nullopt.
    if (root.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<std::shared_ptr<T>> list;
    const QVariantList items = root.toList();
    list.reserve(items.size());
    for (const QVariant &item : items) {
        // An item of another type or class is skipped, so one odd entry does not cost the rest of
        // the list. The cast below also drops null objects.
        if (item.metaType() != QMetaType::fromType<KeyedObject>())
            continue;
        if (auto element = std::dynamic_pointer_cast<T>(item.value<KeyedObject>()))
            list.append(element);
    }
    return list;
}

} // namespace

QString ModelFiles::pathInDocuments(const char *fileName)
{
    return QDir(Paths::documentsDirectory()).filePath(QString::fromLatin1(fileName));
}

bool ModelFiles::existsWithContent(const QString &path)
{
    // An empty file counts as absent, and so does a directory of that name.
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

QDateTime ModelFiles::modificationDate(const QString &path)
{
    const QFileInfo info(path);
    // A missing file gives an invalid date, which callers can tell from a real one with isValid().
    if (!info.exists())
        return {};
    return info.fileTime(QFileDevice::FileModificationTime).toUTC();
}

bool ModelFiles::setModificationDate(const QString &path, const QDateTime &date)
{
    // QFile sets a file's time through an open handle; opening for reading leaves the content
    // alone.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.setFileTime(dateFromSeconds(secondsSince1970(date)), QFileDevice::FileModificationTime);
}

bool ModelFiles::writeAtomically(const QString &path, const QByteArray &data, QString *errorString,
                                 const std::optional<QDateTime> &date)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that takes the final name in commit(). The first
    // failing step stops the chain before that, so the earlier file stays as it was. The flush
    // comes before setFileTime because writing buffered data afterwards would move the
    // modification time again.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush() &&
                         (!date || file.setFileTime(dateFromSeconds(secondsSince1970(*date)),
                                                    QFileDevice::FileModificationTime)) &&
                         file.commit();
    if (!written && errorString)
        *errorString = file.errorString();
    // The hook is called when the new file is in place under its name, and not after a failed
    // write.
    if (written)
        stepDone();
    return written;
}

namespace {

// Atomic so that the hook can be set on one thread while another is finishing a write.
std::atomic<ModelFiles::StepHook> s_stepHook{nullptr};

} // namespace

void ModelFiles::setStepHook(StepHook hook)
{
    s_stepHook = hook;
}

void ModelFiles::stepDone()
{
    // Loaded once into a local, so a hook cleared between the test and the call cannot lead to a
    // null call.
    if (const StepHook hook = s_stepHook.load())
        hook();
}

// Must not run while a list is being written, since the temporary file in use matches the pattern
// too. The suffix is exactly six letters or digits: ".a1B2c3" matches, ".a1B2c" does not.
void ModelFiles::removeLeftTemporaryFiles()
{
    // QSaveFile's name for the file it writes before it takes the list's name.
    static const QRegularExpression temporary(
        QStringLiteral("^(%1|%2|%3)\\.[A-Za-z0-9]{6}$")
            .arg(QRegularExpression::escape(QString::fromLatin1(kBookmarksFileName)),
                 QRegularExpression::escape(QString::fromLatin1(kCollectionsFileName)),
                 QRegularExpression::escape(QString::fromLatin1(kSearchHistoryFileName))));
    const QDir documents(Paths::documentsDirectory());
    // System is needed to list links whose target is gone. Such a link is not a file to isFile(),
    // hence the isSymLink() test below; pipes and sockets, which System also lists, fail both.
    for (const QFileInfo &entry : documents.entryInfoList(QDir::Files | QDir::System | QDir::Hidden)) {
        // A link is removed itself, never what it leads to.
        if (temporary.match(entry.fileName()).hasMatch() && (entry.isFile() || entry.isSymLink()))
            QFile::remove(entry.absoluteFilePath());
    }
}

std::optional<QByteArray> ModelFiles::readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives nullopt, while an empty one gives empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

double ModelFiles::secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime ModelFiles::dateFromSeconds(double secondsSince1970)
{
    // Rounds because the double may fall just short of the millisecond: 1005 ms is stored as 1.005
    // s, and 1.005 * 1000.0 is 1004.9999999999999, which truncation would make 1004.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970 * 1000.0)), Qt::UTC);
}

QByteArray ModelFiles::archiveBookmarks(const Bookmarks &bookmarks, const char *rootKey)
{
    return archiveList(bookmarks, rootKey);
}

QList<QByteArray> ModelFiles::archiveBookmarks(const Bookmarks &bookmarks, const QStringList &rootKeys)
{
    return KeyedArchiver::archivedData(rootKeys, keyedItems(bookmarks));
}

QList<QByteArray> ModelFiles::archiveBookmarks(const QList<KeyedObject> &entries, const QStringList &rootKeys,
                                              QList<KeyedObject> *encodings, KeyedArchiver::KeptList *kept)
{
    // Works on its own list, so the caller's keeps its nulls. Positions in what the archiver
    // receives can therefore differ: in a, null, b the last entry is at index 1, not 2.
    QList<KeyedObject> items = entries;
    items.removeAll(nullptr);
    return KeyedArchiver::archivedData(rootKeys, items, encodings, kept);
}

// The root key must be the one the data was archived with, otherwise no list is found.
std::optional<ModelFiles::Bookmarks> ModelFiles::unarchiveBookmarks(const QByteArray &data, const char *rootKey)
{
    const QHash<QString, KeyedUnarchiver::Factory> classes{
        {QString::fromLatin1(WebcamElement::kArchiveClassName), WebcamElement::archiveFactory()}};
    return unarchiveList<WebcamElement>(data, rootKey, classes);
}

QByteArray ModelFiles::archiveCollections(const Collections &collections)
{
    return archiveList(collections, kCollectionsRootKey);
}

std::optional<ModelFiles::Collections> ModelFiles::unarchiveCollections(const QByteArray &data)
{
    QHash<QString, KeyedUnarchiver::Factory> classes;
    CustomCollectionsElement::registerArchiveClasses(classes);
    return unarchiveList<CustomCollectionsElement>(data, kCollectionsRootKey, classes);
}

QByteArray ModelFiles::archiveSearchHistory(const SearchEntries &entries)
{
    return archiveList(entries, kSearchHistoryRootKey);
}

std::optional<ModelFiles::SearchEntries> ModelFiles::unarchiveSearchHistory(const QByteArray &data)
{
    const QHash<QString, KeyedUnarchiver::Factory> classes{
        {QString::fromLatin1(SearchLocationElement::kArchiveClassName), SearchLocationElement::archiveFactory()}};
    return unarchiveList<SearchLocationElement>(data, kSearchHistoryRootKey, classes);
}

ModelFiles::Bookmarks ModelFiles::copiesOf(const Bookmarks &records)
{
    Bookmarks copies;
    copies.reserve(records.size());
    // Maps each record to its copy so that a record listed twice stays one shared object: A, B, A
    // becomes a, b, a with the same a. The raw pointers are valid as keys because the list holds
    // the records during the call.
    QHash<const WebcamElement *, std::shared_ptr<WebcamElement>> made;
    made.reserve(records.size());
    for (const auto &record : records) {
        if (!record)
            continue;
        // operator[] inserts a null pointer for a record seen for the first time, and the
        // reference lets the copy be filled in without a second lookup.
        std::shared_ptr<WebcamElement> &copy = made[record.get()];
        if (!copy)
            copy = WebcamElement::initNewWithCopy(*record);
        copies.append(copy);
    }
    return copies;
}

ModelFiles::Collections ModelFiles::copiesOf(const Collections &collections)
{
    Collections copies;
    copies.reserve(collections.size());
    // Unlike the records above, a collection listed twice gets two separate copies.
    for (const auto &collection : collections) {
        if (collection)
            copies.append(collection->copy());
    }
    return copies;
}

ModelFiles::SearchEntries ModelFiles::copiesOf(const SearchEntries &entries)
{
    SearchEntries copies;
    copies.reserve(entries.size());
    for (const auto &entry : entries) {
        if (!entry)
            continue;
        // Copied field by field, so a field added to SearchLocationElement is missing from the
        // copies until it is set here as well.
        auto copy = std::make_shared<SearchLocationElement>();
        copy->setCountryCode(entry->countryCode());
        copy->setCoordinates(entry->coordinates());
        copy->setCountry(entry->country());
        copy->setTextSearch(entry->textSearch());
        copy->setName(entry->name());
        copies.append(copy);
    }
    return copies;
}
