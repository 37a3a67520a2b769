/*
 * Keeps the user's bookmarks, custom collections, place results and search history in memory and
 * answers list screens by list type and row. The bookmark array is re-sorted in place to suit the
 * active filter, so a row number is turned into an array index by walking the records that match,
 * while the user's own order lives in each record's position. A set of webcam IDs runs beside the
 * array for quick lookups, and code that changes one has to change the other. File work goes to
 * LocationsListFiles, searches to LocationsListSearches and syncing to CloudSync, each built on
 * this object. At start the local files are loaded first and the cloud data after them.
 */
#include "LocationsList.h"

#include <algorithm>

#include <QHash>
#include <QObject>

#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/DelayedCall.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "CloudSync.h"
#include "KeychainLeftovers.h"
#include "ListSaveQueue.h"
#include "LocationsListFiles.h"
#include "LocationsListSearches.h"
#include "ModelFiles.h"
#include "SyncState.h"

static LogLevel s_locationsListLog{"LocationsList"};

namespace {

constexpr double kBookmarksChangedDelay = 1.0;
const QString kBookmarksChangedCall = QStringLiteral("bookmarksChanged");
constexpr qsizetype kInitialCapacity = 50;
constexpr qsizetype kSearchHistoryCapacity = 10;

// Indexes count as the unsigned numbers they were designed as: a negative index is never below a count.
bool isBelow(int index, qsizetype count)
{
    // The last valid index is count - 1: with a count of 3, index 2 passes while 3 and -1 fail.
    // With a count of 0 no index passes, so callers need no separate test for an empty list.
    return index >= 0 && index < count;
}

// Case and diacritics do not count in the text filter: "zur" finds "Zürich".
QString foldedForSearch(const QString &text)
{
    // Form D splits an accented letter into its base letter and combining marks, which the loop
    // then drops: "Zürich" becomes "Zu", a mark, "rich", then "Zurich", and case folding gives
    // "zurich". A letter with no such decomposition, like "ø", stays as it is. Both the search
    // text and the record's text must pass through here, or they would not compare.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing)
            folded.append(character);
    }
    return folded.toCaseFolded();
}

qint64 positionOf(const WebcamElement &element)
{
    // A record without a position counts as 0 and so sorts among the first; the stable sorts that
    // use this keep such ties in their present order.
    return element.position().value_or(0);
}

// Takes the item out and inserts it at the destination, or appends it when the destination lies
// past the end of what is left.
template <class List> void moveItem(List &list, int from, int to)
{
    // The destination counts in the list after the item has left it: moving 0 to 2 in A B C D
    // leaves B C D and gives B C A D. The caller must have checked that "from" is a valid index
    // and that "to" is not negative; only the upper end of "to" is handled here.
    auto item = list.takeAt(from);
    if (to > list.size())
        list.append(item);
    else
        list.insert(to, item);
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

LocationsList *LocationsList::sharedLocationsList()
{
    // Created once, also when first asked from several threads; never destroyed, so that nothing
    // reaches a dead model while the program winds down.
    static LocationsList *const shared = new LocationsList;
    return shared;
}

// Nothing is read from disk here; the lists stay empty until initialLoadBookmarks() or the single
// load functions run. The capacities only reserve memory ahead and do not limit how long a list
// may grow.
LocationsList::LocationsList()
    : m_lastStartupWakeUpTimestamp(Clock::secondsSince1970())
{
    m_bookmarksCustomCollections.reserve(kInitialCapacity);
    m_locationSearchDictionary.reserve(kInitialCapacity);
    m_searchHistory.reserve(kSearchHistoryCapacity);
    m_bookmarkWebcamsTravelIDs.reserve(kInitialCapacity);
    m_locationsDictionary.reserve(kInitialCapacity);
}

LocationsList::~LocationsList() = default;

void LocationsList::resetForTesting()
{
    if (m_saveQueue) {
        // Comes before anything is cleared, so that done blocks of pending saves still find the
        // state they were asked with. The result is not looked at: if the time runs out,
        // destroying the queue drops the saves that have not started.
        m_saveQueue->waitForSaves(kSaveWaitMs);
        m_saveQueue.reset();
    }
    // These helpers go back to null; delayTarget() and cloudSync() build theirs again when next
    // asked.
    m_delayTarget.reset();
    m_cloudSync.reset();
    m_bookmarksPrefetch.reset();
    m_blockEditing = false;
    m_loginsToRead.clear();
    m_bookmarksFileHeld = false;
    m_bookmarksCustomCollections.clear();
    m_bookmarksCollectionFilterString = QStringLiteral("");
    m_latestiCloudResponseTimestamp = 0;
    m_latestiCloudTimestamp = 0;
    m_didCrashInLastSession = false;
    m_blockiCloud = false;
    m_bookmarksCollectionType = BookmarkCollectionAll;
    m_isiCloud = false;
    // A null string stands for "no text filter": the filter and the shortcuts in getCount() and
    // getElement() test isNull().
    m_bookmarkSearchString = QString();
    m_isiCloudActivated = true;
    m_blockSaveCustomCollection = false;
    m_backgroundTaskIdentifier = kInvalidBackgroundTask;
    m_locationSearchDictionary.clear();
    m_searchHistory.clear();
    // No collection has index -1, so collectionAt() answers null for it and nothing is selected.
    m_bookmarksCustomCollectionID = -1;
    m_blockSaveBookmarks = false;
    m_bookmarkWebcamsTravelIDs.clear();
    m_locationsDictionary.clear();
    m_lastStartupWakeUpTimestamp = Clock::secondsSince1970();
}

QString LocationsList::storagePath() const
{
    return Paths::documentsDirectory();
}

// ---- Bookmark list

bool LocationsList::addLocation(const Bookmark &element)
{
    // The duplicate test goes by webcam ID, not by object, so another record of an already
    // bookmarked webcam is refused too.
    if (m_blockEditing || !element || isBookmarked(element.get()))
        return false;
    // The list keeps its own copy, so later changes to the caller's object do not reach the
    // bookmark. Its position is the size before the append, which puts it last: with three
    // bookmarks at 0, 1 and 2 the new one gets 3.
    const Bookmark copy = WebcamElement::initNewWithCopy(*element);
    copy->setPosition(m_locationsDictionary.size());
    m_locationsDictionary.append(copy);
    if (!copy->webcamtravelid().isEmpty())
        m_bookmarkWebcamsTravelIDs.insert(copy->webcamtravelid());
    saveBookmarks();
    ApplicationDelegate::shared()->setBookmarkAdded();
    return true;
}

bool LocationsList::addManualLocation(const Bookmark &element)
{
    // Unlike addLocation(), this puts the caller's own object in the list and gives it its
    // position, so both sides share it afterwards. It does not save either; the bookmark reaches
    // the file with the next saveBookmarks().
    if (m_blockEditing || !element || isBookmarked(element.get()))
        return false;
    element->setPosition(m_locationsDictionary.size());
    m_locationsDictionary.append(element);
    if (!element->webcamtravelid().isEmpty())
        m_bookmarkWebcamsTravelIDs.insert(element->webcamtravelid());
    return true;
}

bool LocationsList::addLocationAtGivenPosition(const Bookmark &element, bool save)
{
    // Does not refuse a webcam that is already bookmarked and sets no position of its own. With
    // save false the caller can add many records and write the file once, as mergeBookmarks()
    // does.
    if (m_blockEditing || !element)
        return false;
    const Bookmark copy = WebcamElement::initNewWithCopy(*element);
    if (!copy)
        return false;
    m_locationsDictionary.append(copy);
    if (!copy->webcamtravelid().isEmpty())
        m_bookmarkWebcamsTravelIDs.insert(copy->webcamtravelid());
    if (save)
        saveBookmarks();
    return true;
}

bool LocationsList::removeLocation(int listType, int index)
{
    if (m_blockEditing)
        return false;
    // The index is a row of the filtered list, not of the array. If the filter shows array entries
    // 2 and 5, row 1 means entry 5, which is why the record is looked up first and then removed by
    // its own place in the array. The local handle keeps the record alive for the keychain work
    // further down.
    const Bookmark element = getElement(listType, index);
    if (!element)
        return false;
    m_locationsDictionary.removeAt(m_locationsDictionary.indexOf(element));
    const QString webcamtravelid = element->webcamtravelid();
    // A second record of the same webcam keeps it bookmarked, in its collections and its login.
    const bool lastRecord = !hasBookmarkWithId(webcamtravelid);
    if (lastRecord)
        m_bookmarkWebcamsTravelIDs.remove(webcamtravelid);
    // The array shows the filter's order; renumbering must follow the user's own order instead.
    sortBookmarksByPosition();
    // Closes the gap the record left: positions 0, 2, 3 become 0, 1, 2. The call after it sorts
    // the array back into the order the active filter shows, so the rows on screen keep their
    // places.
    adjustPositions();
    orderBookmarks();
    // Stopped between two files, the camera is gone and its collections still name it; its login
    // goes only once both files are written, and only when the bookmarks file no longer names it.
    const auto saved = std::make_shared<bool>(false);
    // Its items are found by reading its login, which the save's worker does beside the write.
    const std::pair<QString, QString> login{element->keychainAccount(), element->loginAddress()};
    if (lastRecord && element->isLoginUnread())
        m_loginsToRead.append(login);
    // Should the run stop before the items go, the next start finds them by this note.
    if (lastRecord && !login.first.isEmpty())
        KeychainLeftovers::noteRemoval({login.first, login.second});
    // Needed even after adjustPositions(), which saves only if a record was changed: removing the
    // last bookmark renumbers nothing, and the removal would not be written. This save also
    // reports whether the file was written, which decides the fate of the login.
    saveBookmarks(std::nullopt, [saved](bool written) { *saved = written; });
    if (lastRecord) {
        removeBookmarkFromAllCollections(webcamtravelid);
        // Asked after both saves, so it runs when the bookmarks file and the collections file are
        // both done with. The flag is shared between the two blocks because this function has
        // returned by then, and it tells of the bookmarks file alone. The note of the unread login
        // goes whether or not the write succeeded.
        afterSaves([this, saved, element, login] {
            m_loginsToRead.removeAll(login);
            if (*saved)
                element->removeKeychainItems();
        });
    }
    return true;
}

void LocationsList::removeAllLocations()
{
    // Works in memory alone; the file keeps its contents until a save is asked. The array and the
    // ID set are emptied together so that isBookmarked() does not answer for records that are
    // gone.
    m_locationsDictionary.clear();
    m_bookmarkWebcamsTravelIDs.clear();
}

void LocationsList::changeOrder(int from, int to)
{
    if (m_blockEditing || from == to)
        return;
    // Both indexes are places in the array as it stands, not looked up through the filter. "to"
    // needs no upper limit, since moveItem() appends when it is too large.
    if (!isBelow(from, m_locationsDictionary.size()) || to < 0)
        return;
    moveItem(m_locationsDictionary, from, to);
    adjustPositions();
}

void LocationsList::adjustPositions()
{
    if (m_locationsDictionary.isEmpty())
        return;
    // Tells whether a save is worth asking. A record counts as changed when its position is
    // missing or differs from its index, or when it already carries the dirty mark, so an
    // untouched list is not written again.
    bool changed = false;
    for (qsizetype i = 0; i < m_locationsDictionary.size(); ++i) {
        WebcamElement &element = *m_locationsDictionary.at(i);
        if (element.position() == i) {
            changed = changed || element.isDirty();
        } else {
            element.setPosition(i);
            changed = true;
        }
        // Every record loses its dirty mark before the save below is asked, so the next call sees
        // just the changes made since.
        element.removeDirty();
    }
    if (changed)
        saveBookmarks();
}

void LocationsList::orderBookmarks()
{
    // Sorts the array itself, not a copy, so array indexes taken before this call may point to
    // other records after it. The user's own order is not lost, as it is kept in the positions and
    // sortBookmarksByPosition() brings it back.
    auto &bookmarks = m_locationsDictionary;
    switch (m_bookmarksCollectionType) {
    case BookmarkCollectionAll:
        sortBookmarksByPosition();
        break;
    case BookmarkCollectionManual:
    case BookmarkCollectionLive:
    case BookmarkCollectionVideo:
    case BookmarkCollectionTimelapse:
    case BookmarkCollectionCountry:
    case BookmarkCollectionDaylight:
        // Titles compare by character code with case counted, so "Zermatt" comes before "alps".
        // Equal titles keep the order they had.
        std::stable_sort(bookmarks.begin(), bookmarks.end(), [](const Bookmark &a, const Bookmark &b) {
            return a->title().compare(b->title()) < 0;
        });
        break;
    case BookmarkCollectionCustom: {
        // Collects the members' positions once, so that each comparison is a hash lookup instead
        // of a search through the collection. Bookmarks outside the collection get 0 and mix with
        // the first members, which does not show because matchesFilter() leaves them out.
        QHash<QString, qint64> positions;
        if (const Collection collection = collectionAt(m_bookmarksCustomCollectionID)) {
            for (const auto &member : collection->webcamElements())
                positions.insert(member->webcamsTravelID(), member->position());
        }
        std::stable_sort(bookmarks.begin(), bookmarks.end(), [&positions](const Bookmark &a, const Bookmark &b) {
            return positions.value(a->webcamtravelid(), 0) < positions.value(b->webcamtravelid(), 0);
        });
        break;
    }
    default:
        break;
    }
}

void LocationsList::sortBookmarksByPosition()
{
    std::stable_sort(m_locationsDictionary.begin(), m_locationsDictionary.end(),
                     [](const Bookmark &a, const Bookmark &b) { return positionOf(*a) < positionOf(*b); });
}

bool LocationsList::isBookmarked(const QString &webcamtravelid) const
{
    // Asks the ID set and not the array, so it is quick, but right only while each change of the
    // array updates the set as well.
    return m_bookmarkWebcamsTravelIDs.contains(webcamtravelid);
}

bool LocationsList::isBookmarked(const WebcamElement *element) const
{
    return element && isBookmarked(element->webcamtravelid());
}

LocationsList::Bookmark LocationsList::getElementForWebcamsTravelID(const QString &webcamtravelid) const
{
    // Walks the array in its present order; when two records share an ID, the first one in that
    // order is returned.
    for (const Bookmark &element : m_locationsDictionary) {
        if (element->webcamtravelid() == webcamtravelid)
            return element;
    }
    return nullptr;
}

bool LocationsList::hasBookmarkWithId(const QString &webcamtravelid) const
{
    // Looks in the array and not in the ID set. removeLocation() depends on this: just after the
    // record is taken out, the set still holds its ID, while the array shows whether a second
    // record remains.
    return getElementForWebcamsTravelID(webcamtravelid) != nullptr;
}

// ---- Access by WebcamListType

int LocationsList::getCount(int listType) const
{
    if (listType == WebcamListTypePlaceResults)
        return int(m_locationSearchDictionary.size());
    if (listType != WebcamListTypeBookmarks)
        return 0;
    // With neither a collection nor a text filter every record matches, so the size is the answer
    // and the walk over all records is spared.
    if (m_bookmarksCollectionType == BookmarkCollectionAll && m_bookmarkSearchString.isNull())
        return int(m_locationsDictionary.size());
    return findMatchingBookmarksCount(m_bookmarksCollectionType, m_bookmarksCollectionFilterString,
                                      m_bookmarksCustomCollectionID);
}

LocationsList::Bookmark LocationsList::getElement(int listType, int index) const
{
    // The check against the whole array also rules out negative rows. A row that passes it but
    // lies past the filtered rows gets -1 from the search below and so returns null.
    if (listType != WebcamListTypeBookmarks || !isBelow(index, m_locationsDictionary.size()))
        return nullptr;
    if (m_bookmarksCollectionType == BookmarkCollectionAll && m_bookmarkSearchString.isNull())
        return m_locationsDictionary.at(index);
    const int arrayIndex = findMatchingBookmarksElement(index);
    return arrayIndex < 0 ? nullptr : m_locationsDictionary.at(arrayIndex);
}

std::optional<QList<KeyedObject>> LocationsList::getStorage(int listType) const
{
    // Ignores the filter and returns the whole list, in the array's present order. An unsupported
    // list type gives nullopt, which the caller can tell from an empty list.
    if (listType == WebcamListTypeBookmarks)
        return QList<KeyedObject>(m_locationsDictionary.cbegin(), m_locationsDictionary.cend());
    if (listType == WebcamListTypePlaceResults)
        return QList<KeyedObject>(m_locationSearchDictionary.cbegin(), m_locationSearchDictionary.cend());
    return std::nullopt;
}

// ---- Bookmark filter

bool LocationsList::findBookmarkSearchString(const WebcamElement &element) const
{
    if (m_bookmarkSearchString.isNull())
        return true;
    // A record without a title or city has no text to match, so it does not pass a text filter.
    const QString text = foldedForSearch(m_bookmarkSearchString);
    return foldedForSearch(element.title()).contains(text) || foldedForSearch(element.city()).contains(text);
}

bool LocationsList::matchesFilter(const WebcamElement &element, int type, const QString &country, int customID) const
{
    // A type without a case of its own, such as BookmarkCollectionAll, lets every record through.
    // The text filter is then applied on top of the collection filter, so a record has to pass
    // both.
    bool matches = true;
    switch (type) {
    case BookmarkCollectionManual:
        matches = element.isManualWebcam();
        break;
    case BookmarkCollectionLive:
        matches = element.isManualWebcam() || element.hasDirectAccess();
        break;
    case BookmarkCollectionVideo:
        matches = element.hasVideoAccess();
        break;
    case BookmarkCollectionTimelapse:
        matches = element.hasTimelapse();
        break;
    case BookmarkCollectionCountry:
        // The whole country, as the country list names it: "Niger" is not "Nigeria".
        matches = countryOfCity(element.city()) == country;
        break;
    case BookmarkCollectionDaylight:
        matches = element.hasGeoRSSPoint();
        break;
    case BookmarkCollectionCustom:
        matches = isBookmark(element.webcamtravelid(), customID);
        break;
    default:
        break;
    }
    return matches && findBookmarkSearchString(element);
}

int LocationsList::findMatchingBookmarksAbstractWithCount(bool count, int index, int type, const QString &country,
                                                          int customID) const
{
    // One loop serves both questions, so the count and the row lookup cannot disagree. If entries
    // 1, 4 and 6 match, the count is 3, row 2 gives 6 and row 3 gives -1. Each call starts from
    // the front of the array, so asking for every row in turn costs far more than one walk.
    int matches = 0;
    for (qsizetype i = 0; i < m_locationsDictionary.size(); ++i) {
        if (!matchesFilter(*m_locationsDictionary.at(i), type, country, customID))
            continue;
        if (!count && matches == index)
            return int(i);
        ++matches;
    }
    return count ? matches : -1;
}

int LocationsList::findMatchingBookmarksCount(int type, const QString &country, int customID) const
{
    return findMatchingBookmarksAbstractWithCount(true, 0, type, country, customID);
}

int LocationsList::getBookmarkCountForCollectionType(int type, const QString &country, int customID) const
{
    // The text filter in force applies here too, even when the collection asked about is not the
    // selected one.
    return findMatchingBookmarksCount(type, country, customID);
}

int LocationsList::findMatchingBookmarksElement(int index) const
{
    return findMatchingBookmarksAbstractWithCount(false, index, m_bookmarksCollectionType,
                                                  m_bookmarksCollectionFilterString, m_bookmarksCustomCollectionID);
}

QString LocationsList::titleForCollectionType(int type, const QString &country, int customID) const
{
    switch (type) {
    case BookmarkCollectionAll:
        return Bundle::localizedString("TitleBookmarksTab"_tk);
    case BookmarkCollectionManual:
        return Bundle::localizedString("ManualURL"_tk);
    case BookmarkCollectionLive:
        return Bundle::localizedString("Direct"_tk);
    case BookmarkCollectionVideo:
        return Bundle::localizedString("Video"_tk);
    case BookmarkCollectionTimelapse:
        return Bundle::localizedString("ShowWebcamTimelapse"_tk);
    case BookmarkCollectionCountry:
        return country;
    case BookmarkCollectionDaylight:
        return Bundle::localizedString("By Daylight"_tk);
    case BookmarkCollectionCustom:
        return titleForCustomCollection(customID);
    default:
        return QStringLiteral("");
    }
}

QString LocationsList::countryOfCity(const QString &city)
{
    // Takes what stands before the first comma: "Switzerland, Zürich" gives "Switzerland". A text
    // without a comma comes back whole.
    return city.section(QLatin1Char(','), 0, 0).trimmed();
}

QStringList LocationsList::bookmarkCountries() const
{
    QStringList countries;
    for (const Bookmark &element : m_locationsDictionary) {
        const QString city = element->city();
        // Without a comma countryOfCity() would return the entire city text, and a town would turn
        // up in the list as a country.
        if (!element->hasGeoRSSPoint() || !city.contains(QLatin1Char(',')))
            continue;
        const QString country = countryOfCity(city);
        if (!country.isEmpty() && !countries.contains(country))
            countries.append(country);
    }
    std::sort(countries.begin(), countries.end());
    return countries;
}

void LocationsList::checkSelectedCollectionValid(int type, const QString &country, int customID)
{
    // The range test relies on the numeric order of the enum, so a type added between All and
    // Timelapse would count as valid without further checks. A custom index that names no
    // collection yields an empty title and fails here.
    const bool valid = (type >= BookmarkCollectionAll && type <= BookmarkCollectionTimelapse)
        || (type == BookmarkCollectionCountry && !country.isEmpty())
        || (type == BookmarkCollectionCustom && !titleForCustomCollection(customID).isEmpty());
    if (valid)
        return;
    // Sets the model's own filter back to all bookmarks and stores that at once, so the next start
    // does not restore the rejected choice.
    m_bookmarksCollectionType = BookmarkCollectionAll;
    m_bookmarksCollectionFilterString = QStringLiteral("");
    m_bookmarksCustomCollectionID = -1;
    storeBookmarkFilter();
}

void LocationsList::storeBookmarkFilter()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The three values describe one filter and are stored together; a type without its matching
    // country or collection index would restore as something else. A failed write is logged, and
    // the filter in memory stays in force.
    defaults.setInteger(m_bookmarksCollectionType, key(kLastBookmarkCollectionTypeKey));
    defaults.setObject(m_bookmarksCollectionFilterString, key(kLastBookmarkCollectionCountryKey));
    defaults.setInteger(m_bookmarksCustomCollectionID, key(kLastBookmarkCollectionCustomIDKey));
    if (!defaults.synchronize())
        DDLogError(s_locationsListLog, QStringLiteral("Could not write the bookmark filter to the settings"));
}

void LocationsList::restoreBookmarkFilter()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The custom collections must be loaded before this runs. Otherwise a stored custom filter
    // finds no collection, is taken as invalid and is overwritten with "all bookmarks".
    m_bookmarksCollectionType = int(defaults.integerForKey(key(kLastBookmarkCollectionTypeKey)));
    const QString country = defaults.stringForKey(key(kLastBookmarkCollectionCountryKey));
    m_bookmarksCollectionFilterString = country.isNull() ? QStringLiteral("") : country;
    m_bookmarksCustomCollectionID = int(defaults.integerForKey(key(kLastBookmarkCollectionCustomIDKey)));
    checkSelectedCollectionValid(m_bookmarksCollectionType, m_bookmarksCollectionFilterString,
                                 m_bookmarksCustomCollectionID);
}

// ---- Custom collections

LocationsList::Collection LocationsList::collectionAt(int index) const
{
    // Null is the answer for each index outside the list, -1 included, so callers test the handle
    // instead of the range.
    return isBelow(index, m_bookmarksCustomCollections.size()) ? m_bookmarksCustomCollections.at(index) : nullptr;
}

void LocationsList::selectCollection(const Collection &selected)
{
    // The filter keeps naming the collection it showed, wherever that went; without it, all bookmarks.
    const int index = selected ? int(m_bookmarksCustomCollections.indexOf(selected)) : -1;
    // Only a lost custom collection changes the type. With a country filter active, a null
    // selection leaves that filter alone and just sets the index to -1.
    const int type = !selected && m_bookmarksCollectionType == BookmarkCollectionCustom ? int(BookmarkCollectionAll)
                                                                                        : m_bookmarksCollectionType;
    if (index == m_bookmarksCustomCollectionID && type == m_bookmarksCollectionType)
        return;
    m_bookmarksCustomCollectionID = index;
    m_bookmarksCollectionType = type;
    storeBookmarkFilter();
}

int LocationsList::createNewCustomCollectionWithTitle(const QString &title, const QString &syncID)
{
    // An empty sync ID, or one that another collection already has, counts as taken, and the
    // collection is then made without it. An equal title ends the call with -1 and adds nothing.
    bool idTaken = syncID.isEmpty();
    for (const Collection &collection : m_bookmarksCustomCollections) {
        if (collection->title() == title)
            return -1;
        idTaken = idTaken || collection->syncID() == syncID;
    }
    const qsizetype index = m_bookmarksCustomCollections.size();
    m_bookmarksCustomCollections.append(idTaken ? CustomCollectionsElement::initWithTitle(title, index)
                                                : CustomCollectionsElement::initWithSyncID(title, index, syncID));
    saveCustomCollections();
    return int(index);
}

bool LocationsList::changeTitle(const QString &title, int index)
{
    const Collection collection = collectionAt(index);
    if (!collection)
        return false;
    // Changes the object in memory; the file gets the new title with the next
    // saveCustomCollections().
    collection->setTitle(title);
    return true;
}

bool LocationsList::deleteCustomCollectionAtIndex(int index)
{
    const Collection removed = collectionAt(index);
    if (!removed)
        return false;
    // The selection is stored as an index, which shifts when an earlier entry goes, so the object
    // is remembered before the removal and looked up again after it. With 3 selected, deleting 1
    // makes the selection 2; deleting 3 itself falls back to all bookmarks.
    const Collection selected = collectionAt(m_bookmarksCustomCollectionID);
    m_bookmarksCustomCollections.removeAt(index);
    adjustCustomCollectionPositions();
    selectCollection(selected == removed ? nullptr : selected);
    saveCustomCollections();
    return true;
}

bool LocationsList::changeCustomCollectionOrderFromLocation(int from, int to)
{
    if (!isBelow(from, m_bookmarksCustomCollections.size()) || to < 0)
        return false;
    // The handle has to be taken before the move for the same reason: afterwards the old index may
    // name another collection.
    const Collection selected = collectionAt(m_bookmarksCustomCollectionID);
    moveItem(m_bookmarksCustomCollections, from, to);
    adjustCustomCollectionPositions();
    selectCollection(selected);
    saveCustomCollections();
    return true;
}

void LocationsList::adjustCustomCollectionPositions()
{
    for (qsizetype i = 0; i < m_bookmarksCustomCollections.size(); ++i) {
        CustomCollectionsElement &collection = *m_bookmarksCustomCollections.at(i);
        if (collection.position() != i)
            collection.setPosition(i);
    }
}

int LocationsList::getBookmarkCountForCustomCollection(int index) const
{
    const Collection collection = collectionAt(index);
    return collection ? int(collection->webcamElements().size()) : 0;
}

QString LocationsList::titleForCustomCollection(int index) const
{
    const Collection collection = collectionAt(index);
    return collection ? collection->title() : QStringLiteral("");
}

bool LocationsList::isBookmark(const QString &webcamsTravelID, int index) const
{
    const Collection collection = collectionAt(index);
    return collection && collection->indexOfMember(webcamsTravelID) >= 0;
}

bool LocationsList::assignBookmark(const QString &webcamsTravelID, int index, bool persist)
{
    const Collection collection = collectionAt(index);
    if (webcamsTravelID.isEmpty() || !collection || collection->indexOfMember(webcamsTravelID) >= 0)
        return false;
    auto &members = collection->webcamElements();
    // The new member goes last, its position being the member count before the append. With
    // persist false the caller makes several assignments and saves once itself.
    members.append(CustomCollectionWebcamElement::initWithWebcamsTravelID(webcamsTravelID, members.size()));
    if (persist)
        saveCustomCollections();
    return true;
}

bool LocationsList::removeBookmark(const QString &webcamsTravelID, int index, bool persist)
{
    const Collection collection = collectionAt(index);
    if (!collection)
        return false;
    const qsizetype member = collection->indexOfMember(webcamsTravelID);
    if (member < 0)
        return false;
    collection->webcamElements().removeAt(member);
    // Closes the gap in the numbering, since orderBookmarks() sorts by these positions.
    renumberMembers(*collection);
    if (persist)
        saveCustomCollections();
    return true;
}

void LocationsList::removeBookmarkFromAllCollections(const QString &webcamsTravelID)
{
    // Each removal is asked not to save, so that the file is written once at the end instead of
    // once for each collection. Collections without the webcam are left as they are.
    for (qsizetype i = 0; i < m_bookmarksCustomCollections.size(); ++i)
        removeBookmark(webcamsTravelID, int(i), false);
    saveCustomCollections();
}

bool LocationsList::changeBookmarkOrderFromLocation(int from, int to, int index)
{
    // Equal places count as success before the collection is looked up, so true here does not
    // prove that the index or the collection exists.
    if (from == to)
        return true;
    const Collection collection = collectionAt(index);
    if (!collection || !isBelow(from, collection->webcamElements().size()) || to < 0)
        return false;
    moveItem(collection->webcamElements(), from, to);
    renumberMembers(*collection);
    saveCustomCollections();
    return true;
}

void LocationsList::adjustWebcamsPositionsOfCustomCollection(int index)
{
    if (const Collection collection = collectionAt(index))
        renumberMembers(*collection);
}

void LocationsList::renumberMembers(CustomCollectionsElement &collection)
{
    auto &members = collection.webcamElements();
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (members.at(i)->position() != i)
            members.at(i)->setPosition(i);
    }
}

qint64 LocationsList::positionInCustomCollection(const QString &webcamsTravelID) const
{
    // Looks in the selected collection. The answer 0 can mean the first member, but also no
    // selection or a webcam that is not a member.
    const Collection collection = collectionAt(m_bookmarksCustomCollectionID);
    if (!collection)
        return 0;
    const qsizetype member = collection->indexOfMember(webcamsTravelID);
    return member < 0 ? 0 : collection->webcamElements().at(member)->position();
}

// ---- Place results and search history

void LocationsList::doLocationSearch(const QString &text, const std::function<void()> &completionBlock)
{
    // The helper is a temporary that is gone when this statement ends, so nothing that runs later
    // may hold on to it; the lists themselves belong to this model.
    LocationsListSearches(*this).doLocationSearch(text, completionBlock);
}

void LocationsList::loadGeonamesLocations(const QString &address)
{
    LocationsListSearches(*this).loadGeonamesLocations(address);
}

LocationsList::SearchEntry LocationsList::getSearchElement(int index) const
{
    return isBelow(index, m_locationSearchDictionary.size()) ? m_locationSearchDictionary.at(index) : nullptr;
}

void LocationsList::removeAllSearchLocations()
{
    LocationsListSearches(*this).removeAllSearchLocations();
}

void LocationsList::setHistorySearchLocations(int kind)
{
    LocationsListSearches(*this).setHistorySearchLocations(kind);
}

void LocationsList::addSearchHistoryElement(const SearchEntry &entry)
{
    LocationsListSearches(*this).addSearchHistoryElement(entry);
}

// ---- Files

bool LocationsList::shouldAnnounceToCloud() const
{
    // All three must hold: syncing is switched on, m_isiCloud is set, and no screen blocks the
    // cloud while it edits the lists.
    return m_isiCloudActivated && m_isiCloud && !m_blockiCloud;
}

void LocationsList::saveBookmarks(const std::optional<QDateTime> &date, SaveDone done)
{
    LocationsListFiles(*this).saveBookmarks(date, std::move(done));
}

void LocationsList::saveCustomCollections(const std::optional<QDateTime> &date, SaveDone done)
{
    LocationsListFiles(*this).saveCustomCollections(date, std::move(done));
}

void LocationsList::saveSearchHistory(const std::optional<QDateTime> &date, SaveDone done)
{
    LocationsListFiles(*this).saveSearchHistory(date, std::move(done));
}

void LocationsList::afterSaves(std::function<void()> block)
{
    LocationsListFiles(*this).saveQueue().afterSaves(std::move(block));
}

bool LocationsList::waitForSaves(int timeoutMs)
{
    // Without a queue there is nothing to wait for, which counts as success. False means the time
    // ran out while saves were still open.
    return !m_saveQueue || m_saveQueue->waitForSaves(timeoutMs);
}

void LocationsList::loadBookmarks()
{
    LocationsListFiles(*this).loadBookmarks();
}

void LocationsList::prefetchBookmarks()
{
    LocationsListFiles(*this).prefetchBookmarks();
}

bool LocationsList::bookmarksPrefetchDoneForTesting() const
{
    return LocationsListFiles::prefetchDone(m_bookmarksPrefetch.get());
}

void LocationsList::loadCustomCollections()
{
    LocationsListFiles(*this).loadCustomCollections();
}

void LocationsList::loadSearchHistory()
{
    LocationsListFiles(*this).loadSearchHistory();
}

void LocationsList::deleteBookmarks()
{
    LocationsListFiles(*this).deleteBookmarks();
}

void LocationsList::deleteCustomCollections()
{
    LocationsListFiles(*this).deleteCustomCollections();
}

void LocationsList::deleteSearchHistory()
{
    LocationsListFiles(*this).deleteSearchHistory();
}

void LocationsList::deleteSearchHistoryElements()
{
    // The list is emptied first, so that the save writes an empty history in place of the old one.
    removeAllSearchHistory();
    saveSearchHistory();
}

void LocationsList::pendingBookmarkChanged()
{
    // The delayed call and the object it hangs on belong to the main thread, so a call from
    // another thread is handed over and starts again there.
    if (!MainQueue::isMainThread()) {
        runOnMain([this] { pendingBookmarkChanged(); });
        return;
    }
    // A later save cancels the notice an earlier one scheduled.
    DelayedCall::cancelPreviousPerformRequests(delayTarget(), kBookmarksChangedCall);
    // A burst of saves therefore ends in one notice, counted from the last of them: with calls at
    // 0, 0.4 and 0.9 and a delay of 1.0, it comes at 1.9.
    DelayedCall::perform(delayTarget(), kBookmarksChangedDelay, [this] { triggerBookmarksChanged(); },
                         kBookmarksChangedCall);
}

QObject *LocationsList::delayTarget()
{
    if (!m_delayTarget)
        m_delayTarget = std::make_unique<QObject>();
    return m_delayTarget.get();
}

void LocationsList::triggerBookmarksChanged()
{
    NotificationCenter::defaultCenter().postNotification(key(kBookmarksChangedNotification));
}

// ---- Cloud sync

bool LocationsList::canDoiCloud() const
{
    return m_isiCloudActivated;
}

void LocationsList::setIsiCloudActivated(bool activated)
{
    // Set before the sync object is told, so that it finds the new value when it looks. If there
    // is no sync object yet, none is made just for this.
    m_isiCloudActivated = activated;
    if (m_cloudSync)
        m_cloudSync->followActivation();
}

void LocationsList::initialLoadBookmarks()
{
    // Runs ahead of the three loads, so that they read the files as this step leaves them. The
    // cloud data follows last, when the local lists are already in memory.
    CloudSync::settlePendingMerge();
    loadBookmarks();
    loadCustomCollections();
    loadSearchHistory();
    if (canDoiCloud())
        loadiCloudData();
}

bool LocationsList::endSync(int timeoutMs)
{
    return !m_cloudSync || m_cloudSync->endWork(timeoutMs);
}

CloudSync &LocationsList::cloudSync()
{
    // Made when first needed. Functions that merely pass on a change or wait for an end test
    // m_cloudSync directly, so they do not create a sync object without cause.
    if (!m_cloudSync)
        m_cloudSync = std::make_unique<CloudSync>(*this);
    return *m_cloudSync;
}

void LocationsList::loadiCloudData()
{
    cloudSync().loadiCloudData();
}

void LocationsList::iCloudOnFreeze()
{
    cloudSync().iCloudOnFreeze();
}

void LocationsList::iCloudOnUnfreeze()
{
    cloudSync().iCloudOnUnfreeze();
}

bool LocationsList::didLoadingICloudCrash(bool clear)
{
    return cloudSync().didLoadingICloudCrash(clear);
}

void LocationsList::setBlockiCloud(bool block)
{
    // Compares with the old value before it is overwritten, so that a round is asked just on the
    // step from blocked to free; releasing twice asks once.
    const bool released = m_blockiCloud && !block;
    m_blockiCloud = block;
    // A merge waits while a screen edits the lists; it comes once the screen lets go.
    if (released && m_cloudSync)
        m_cloudSync->requestRound();
}

void LocationsList::takeSyncedLists(const QList<Bookmark> &bookmarks, const QList<Collection> &collections,
                                    const QList<SearchEntry> &searches, const SyncArchives &archives, SaveDone done,
                                    const std::optional<QSet<QString>> &bookmarkIds)
{
    ++m_listGeneration;
    m_locationsDictionary = bookmarks;
    // A caller that already has the IDs can pass them and spare the walk over all bookmarks. They
    // must match the list exactly, because isBookmarked() looks at nothing else.
    if (bookmarkIds) {
        m_bookmarkWebcamsTravelIDs = *bookmarkIds;
    } else {
        m_bookmarkWebcamsTravelIDs.clear();
        m_bookmarkWebcamsTravelIDs.reserve(bookmarks.size());
        for (const Bookmark &bookmark : bookmarks)
            m_bookmarkWebcamsTravelIDs.insert(bookmark->webcamtravelid());
    }
    m_bookmarksCustomCollections = collections;
    m_searchHistory = searches;
    // Writes the archives it was given instead of building them from the lists, so the two must
    // describe the same content, or the next start would load something else than what is shown
    // now.
    LocationsListFiles(*this).saveArchives(archives, std::move(done));
}

bool LocationsList::mergeBookmarks(const QList<Bookmark> &bookmarks)
{
    // Has to come before the clearing: while editing is blocked, addLocationAtGivenPosition()
    // refuses every record, and the list would end up empty.
    if (m_blockEditing)
        return false;
    removeAllLocations();
    // The former value is put back afterwards instead of false, so a block that the caller had set
    // outlasts the merge.
    const bool wasBlocked = m_blockSaveBookmarks;
    m_blockSaveBookmarks = true;
    for (const Bookmark &element : bookmarks) {
        if (element)
            addLocationAtGivenPosition(element, false);
    }
    m_blockSaveBookmarks = wasBlocked;
    return true;
}

bool LocationsList::mergeCollections(const QList<Collection> &collections)
{
    if (m_blockEditing)
        return false;
    // The member is emptied before the argument is read, so the argument must not be the member
    // itself. The handles are taken over without copying, and null ones are left out because the
    // other functions use the entries without testing them.
    m_bookmarksCustomCollections.clear();
    for (const Collection &collection : collections) {
        if (collection)
            m_bookmarksCustomCollections.append(collection);
    }
    return true;
}

bool LocationsList::mergeSearchHistory(const QList<SearchEntry> &history)
{
    if (m_blockEditing)
        return false;
    m_searchHistory.clear();
    for (const SearchEntry &entry : history) {
        if (entry)
            m_searchHistory.append(entry);
    }
    return true;
}

void LocationsList::forgetSyncedLists(bool bookmarksAndCollections, bool searchHistory)
{
    QList<SyncState::List> lists;
    // Collections and the memberships in them are forgotten along with the bookmarks, while the
    // search history has its own switch.
    if (bookmarksAndCollections)
        lists << SyncState::Bookmarks << SyncState::Collections << SyncState::Memberships;
    if (searchHistory)
        lists << SyncState::Searches;
    // With both switches off nothing is asked, which also avoids creating the sync object for no
    // work.
    if (!lists.isEmpty())
        cloudSync().forgetLists(lists);
}
