/*
 * Converts between the model's shared-pointer lists and the SyncView that the sync works on, one
 * direction per function. viewOf reduces entries to keys and record bytes, and listsOf rebuilds
 * entries from those bytes and numbers them by their place in the result. The record format of a
 * search is defined here: searchRecord writes it and searchOf reads it, so the two must change
 * together, while bookmark records are WebcamElement's own. Nothing is kept between calls.
 */
#include "SyncLists.h"

#include <QDataStream>

#include "CustomCollectionsElement.h"
#include "SearchLocationElement.h"
#include "WebcamElement.h"

namespace {

// Written as the first byte of a search record. searchOf refuses any other value, so a new field
// layout needs a new number.
constexpr quint8 kSearchRecordVersion = 1;

} // namespace

SyncView SyncLists::viewOf(const Lists &lists)
{
    SyncView view;
    view.bookmarks.reserve(lists.bookmarks.size());
    for (const auto &bookmark : lists.bookmarks) {
        // A bookmark without an id has no key to be matched by, so it stays out of the view.
        if (bookmark && !bookmark->webcamtravelid().isEmpty())
            view.bookmarks.append({bookmark->webcamtravelid(), bookmark->syncRecord()});
    }
    for (const auto &collection : lists.collections) {
        if (!collection)
            continue;
        SyncView::Collection c{collection->syncID(), collection->title(), {}};
        for (const auto &member : collection->webcamElements()) {
            if (member)
                c.members.append(member->webcamsTravelID());
        }
        view.collections.append(c);
    }
    for (const auto &entry : lists.searches) {
        if (entry)
            view.searches.append({searchKey(*entry), searchRecord(*entry)});
    }
    return view;
}

SyncLists::Lists SyncLists::listsOf(const SyncView &view)
{
    Lists lists;
    lists.bookmarks.reserve(view.bookmarks.size());
    for (const SyncView::Item &item : view.bookmarks) {
        if (auto bookmark = WebcamElement::initWithSyncRecord(item.key, item.record)) {
            // The size before the append, so a refused record leaves no gap: if the second of
            // three cannot be read, the others get 0 and 1.
            bookmark->setPosition(lists.bookmarks.size());
            bookmark->removeDirty();
            lists.bookmarks.append(bookmark);
        }
    }
    for (const SyncView::Collection &c : view.collections) {
        auto collection = CustomCollectionsElement::initWithSyncID(c.title, lists.collections.size(), c.id);
        for (const QString &member : c.members)
            collection->webcamElements().append(
                CustomCollectionWebcamElement::initWithWebcamsTravelID(member, collection->webcamElements().size()));
        lists.collections.append(collection);
    }
    for (const SyncView::Item &item : view.searches) {
        if (auto entry = searchOf(item.record))
            lists.searches.append(entry);
    }
    return lists;
}

bool SyncLists::isReadable(SyncState::List list, const QByteArray &record)
{
    switch (list) {
    case SyncState::Bookmarks:
        return WebcamElement::canReadSyncRecord(record);
    case SyncState::Searches:
        return searchOf(record) != nullptr;
    default:
        // listsOf builds collections and their members from ids and titles, with no record to
        // parse.
        return true;
    }
}

QString SyncLists::searchKey(const SearchLocationElement &entry)
{
    // The separator keeps "ab" + "c" apart from "a" + "bc". The three texts go in with one arg
    // call, which does not scan inserted text again, so a name holding "%3" stays as it is.
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4").arg(entry.kind()).arg(entry.name(), entry.coordinates(), entry.countryCode());
}

QByteArray SyncLists::searchRecord(const SearchLocationElement &entry)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kSearchRecordVersion << entry.name() << entry.coordinates() << entry.countryCode() << entry.country()
        << entry.textSearch().has_value() << entry.textSearch().value_or(0);
    return bytes;
}

std::shared_ptr<SearchLocationElement> SyncLists::searchOf(const QByteArray &record)
{
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    QString name, coordinates, countryCode, country;
    bool hasTextSearch = false;
    qint64 textSearch = 0;
    in >> version >> name >> coordinates >> countryCode >> country >> hasTextSearch >> textSearch;
    // A short record sets the stream's status and a longer one leaves bytes behind; both are
    // refused, as is another version.
    if (version != kSearchRecordVersion || in.status() != QDataStream::Ok || !in.atEnd())
        return nullptr;
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(name);
    entry->setCoordinates(coordinates);
    entry->setCountryCode(countryCode);
    entry->setCountry(country);
    entry->setTextSearch(hasTextSearch ? std::optional<qint64>(textSearch) : std::nullopt);
    return entry;
}
