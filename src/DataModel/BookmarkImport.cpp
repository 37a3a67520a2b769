#include "BookmarkImport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QUrl>
#include <QVarLengthArray>

#include <simdjson.h>

#include "Foundation/Bundle.h"
#include "Foundation/UrlUserInfo.h"
#include "Net/HttpClient.h"
#include "Security/Keychain.h"
#include "Services/Logger.h"

#include "ApplicationDelegate.h"
#include "Backup.h"
#include "CustomCollectionWebcamElement.h"
#include "CustomCollectionsElement.h"
#include "FastJsonReading.h"
#include "Global.h"
#include "LocationsList.h"
#include "ModelFiles.h"
#include "PlainAddress.h"
#include "StringHelpers.h"
#include "WebcamElement.h"

static LogLevel s_bookmarkImportLog{"BookmarkImport"};

namespace {

// The note of the largest import: ten thousand entries, each at most as long as in the list read.
constexpr qint64 kMaxPendingNoteBytes = 32 * 1024 * 1024;

constexpr qint64 kDefaultImportedInterval = 360;

// The names of the members of a webcam entry that the import reads.
constexpr std::string_view kEntryKeys[]{"webcamtravel", "id", "image", "video", "georsspoint", "title", "city", "interval"};

} // namespace

// The members an entry's reading looks at, the last of a name as Qt's reader keeps it; a handful at
// most, so a list: building a QJsonObject for each of ten thousand entries cost the question half
// its time.
struct BookmarkImport::Entry {
    QVarLengthArray<std::pair<QString, QJsonValue>, std::size(kEntryKeys)> members;

    void insert(const QString &key, const QJsonValue &value)
    {
        for (auto &[name, member] : members) {
            if (name == key) {
                member = value;
                return;
            }
        }
        members.append({key, value});
    }
    bool contains(const QString &key) const
    {
        return std::any_of(members.begin(), members.end(), [&key](const auto &member) { return member.first == key; });
    }
    // Undefined for a member the entry lacks, as QJsonObject answers.
    QJsonValue value(const QString &key) const
    {
        for (const auto &[name, member] : members) {
            if (name == key)
                return member;
        }
        return QJsonValue(QJsonValue::Undefined);
    }
    static Entry of(const QJsonObject &object)
    {
        Entry entry;
        for (const std::string_view key : kEntryKeys) {
            const QString name = QString::fromLatin1(key.data(), qsizetype(key.size()));
            if (const auto found = object.constFind(name); found != object.constEnd())
                entry.members.append({name, found.value()});
        }
        return entry;
    }
};

namespace {

QString keyText(const BookmarkImport::Entry &entry, const QString &key)
{
    const QJsonValue value = entry.value(key);
    return value.isString() ? value.toString() : QString();
}

// The interval as the exchange text gives it: an integer text as it is, a number of at least one
// second, else the default.
qint64 intervalOf(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return StringHelpers::isInteger(value.toString()) && ok ? number : kDefaultImportedInterval;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!(number >= 1))
            return kDefaultImportedInterval;
        return number >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : qint64(number);
    }
    return kDefaultImportedInterval;
}

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool sameOrigin(const QString &first, const QString &second)
{
    const std::optional<PlainAddress> plainFirst = PlainAddress::read(first);
    const std::optional<PlainAddress> plainSecond = PlainAddress::read(second);
    if (plainFirst && plainSecond)
        return plainFirst->hasOriginOf(*plainSecond);
    const QUrl a(first);
    const QUrl b(second);
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Whether a login is saved for the address, read as the record would read it once bookmarked.
bool hasSavedLogin(const QString &address)
{
    return !Keychain::readPassword(QString::fromLatin1(WebcamElement::kKeychainUserService), address)
                .value_or(QString())
                .isEmpty()
           || !Keychain::readPassword(QString::fromLatin1(WebcamElement::kKeychainPasswordService), address)
                   .value_or(QString())
                   .isEmpty();
}

int collectionIndex(LocationsList &model, const QString &title)
{
    const QList<LocationsList::Collection> &collections = model.bookmarksCustomCollections();
    for (qsizetype i = 0; i < collections.size(); ++i) {
        if (collections.at(i)->title() == title)
            return int(i);
    }
    return -1;
}

} // namespace

QString BookmarkImport::entryId(const QVariant &value)
{
    QString text;
    if (value.typeId() == QMetaType::QString) {
        text = value.toString();
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong
               || value.typeId() == QMetaType::Int) {
        const double number = value.toDouble();
        if (number >= 1 && number < kLargestExactId && std::floor(number) == number)
            text = QString::number(qint64(number));
    }
    if (text.isEmpty() || text == QLatin1String("0"))
        return {};
    if (Global::isDirectoryId(text))
        return text;
    const QString upper = text.toUpper();
    return Global::isFileSafeId(upper) ? upper : QString();
}

bool BookmarkImport::isImportableDirectoryId(const QString &id)
{
    return id.size() == kDirectoryIdLength && Global::isDirectoryId(id);
}

bool BookmarkImport::isImportableAddress(const QString &address)
{
    // A plain address holds no "@" at all, so no user information either.
    if (PlainAddress::read(address))
        return true;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && HttpClient::hasSupportedScheme(url) && !url.host().isEmpty() && url.userInfo().isEmpty()
           && !UrlUserInfo::split(address).found;
}

BookmarkImport BookmarkImport::read(const QByteArray &text)
{
    BookmarkImport import = readWithoutLogins(text);
    import.closeChecks(addressesWithSavedLogins(import.checkedImageAddresses()));
    return import;
}

BookmarkImport BookmarkImport::readByQtReader(const QByteArray &text)
{
    BookmarkImport import;
    import.readDocument(text);
    import.closeChecks({});
    return import;
}

std::optional<BookmarkImport> BookmarkImport::readByFastReader(const QByteArray &text)
{
    BookmarkImport import;
    if (!import.readFast(text))
        return std::nullopt;
    import.closeChecks({});
    return import;
}

void BookmarkImport::readThen(const QByteArray &text, QObject *context, std::function<void(BookmarkImport)> done)
{
    auto import = std::make_shared<BookmarkImport>(readWithoutLogins(text));
    const QStringList addresses = import->checkedImageAddresses();
    if (addresses.isEmpty()) {
        done(std::move(*import));
        return;
    }
    QThreadPool::globalInstance()->start(
        [addresses, import = std::move(import), context = QPointer<QObject>(context), done = std::move(done)]() mutable {
            const QSet<QString> withLogins = addressesWithSavedLogins(addresses);
            // The records are touched on the main thread only, and go with the call made there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [withLogins, import = std::move(import), context, done = std::move(done)] {
                    if (!context)
                        return;
                    import->closeChecks(withLogins);
                    done(std::move(*import));
                },
                Qt::QueuedConnection);
        });
}

QStringList BookmarkImport::checkedImageAddresses() const
{
    QStringList addresses;
    QSet<QString> seen;
    for (const LiveAddressCheck &check : m_liveAddressChecks) {
        if (!seen.contains(check.image)) {
            seen.insert(check.image);
            addresses.append(check.image);
        }
    }
    return addresses;
}

QSet<QString> BookmarkImport::addressesWithSavedLogins(const QStringList &addresses)
{
    QSet<QString> found;
    for (const QString &address : addresses) {
        if (hasSavedLogin(address))
            found.insert(address);
    }
    return found;
}

void BookmarkImport::closeChecks(const QSet<QString> &addressesWithLogins)
{
    for (const LiveAddressCheck &check : std::as_const(m_liveAddressChecks)) {
        if (addressesWithLogins.contains(check.image)) {
            ++m_leftOutVideos;
            continue;
        }
        const std::shared_ptr<WebcamElement> &record = m_webcams.at(check.webcam);
        record->setLiveurl(check.video);
        record->removeDirty();
    }
    m_liveAddressChecks.clear();
}

// What reading one list keeps between its entries.
struct BookmarkImport::ReadState {
    ReadState()
    {
        for (const LocationsList::Collection &collection : model->bookmarksCustomCollections())
            present.insert(collection->title(), collection);
    }

    LocationsList *model = LocationsList::sharedLocationsList();
    // Ids met so far: an id listed again is the same webcam, counted once.
    QSet<QString> seenIds;
    // The ids of the records this import adds.
    QSet<QString> addedIds;
    // The collections present, by title.
    QHash<QString, LocationsList::Collection> present;
    QSet<QString> listedTitles;
};

namespace {

// The ids a collection's members name, each once, in their order. The set beside the list keeps a
// collection of thousands from costing the square of them: one of the 10,000 webcams took the
// question four times as long as the webcams themselves.
struct ListedIds {
    QStringList ids;
    QSet<QString> seen;

    void add(const QJsonValue &value)
    {
        const QString id = BookmarkImport::entryId(value.toVariant());
        if (id.isEmpty() || seen.contains(id))
            return;
        seen.insert(id);
        ids.append(id);
    }
    void clear()
    {
        ids.clear();
        seen.clear();
    }
};

namespace ondemand = simdjson::ondemand;

// Deeper texts are left to Qt's reader, whose depth limit simdjson's need not share.
constexpr int kFastReadingDepth = 64;

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A token whose value needs no reader: "true", "false", "null", or an integer of at most 15 digits
// in JSON's own form (no leading zero, no plus sign; a minus zero left to Qt's reader), which a
// double holds exactly and Qt's reader keeps as that integer.
std::optional<QJsonValue> plainToken(std::string_view token)
{
    if (token == "true")
        return QJsonValue(true);
    if (token == "false")
        return QJsonValue(false);
    if (token == "null")
        return QJsonValue(QJsonValue::Null);
    const bool negative = !token.empty() && token.front() == '-';
    const std::string_view digits = negative ? token.substr(1) : token;
    constexpr std::size_t kExactDigits = 15;
    if (digits.empty() || digits.size() > kExactDigits || (digits.front() == '0' && (digits.size() > 1 || negative)))
        return std::nullopt;
    qint64 number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return QJsonValue(negative ? -number : number);
}

// Reads the value to its end, so that the whole text is checked as Qt's reader checks it, and gives
// what Qt's reader makes of a string or a number; an object or an array stands in empty, as the
// import looks into none but its lists.
simdjson::error_code checkedValue(ondemand::value value, int depth, QJsonValue *read = nullptr)
{
    if (depth > kFastReadingDepth)
        return simdjson::DEPTH_ERROR;
    ondemand::json_type type;
    if (const simdjson::error_code error = value.type().get(type))
        return error;
    QJsonValue result;
    switch (type) {
    case ondemand::json_type::object: {
        ondemand::object object;
        if (const simdjson::error_code error = value.get_object().get(object))
            return error;
        for (auto field : object) {
            std::string_view key;
            ondemand::value member;
            if (const simdjson::error_code error = field.unescaped_key().get(key))
                return error;
            if (const simdjson::error_code error = field.value().get(member))
                return error;
            if (const simdjson::error_code error = checkedValue(member, depth + 1))
                return error;
        }
        result = QJsonObject();
        break;
    }
    case ondemand::json_type::array: {
        ondemand::array array;
        if (const simdjson::error_code error = value.get_array().get(array))
            return error;
        for (auto element : array) {
            ondemand::value item;
            if (const simdjson::error_code error = element.get(item))
                return error;
            if (const simdjson::error_code error = checkedValue(item, depth + 1))
                return error;
        }
        result = QJsonArray();
        break;
    }
    case ondemand::json_type::string: {
        std::string_view text;
        if (const simdjson::error_code error = value.get_string().get(text))
            return error;
        if (read)
            result = FastJsonReading::text(text);
        break;
    }
    case ondemand::json_type::number:
    case ondemand::json_type::boolean:
    case ondemand::json_type::null: {
        std::string_view token = value.raw_json_token();
        while (!token.empty() && isJsonSpace(token.back()))
            token.remove_suffix(1);
        // The words and the small integers that make up nearly every number of a list are read
        // here; any other token by Qt's reader itself, token by token, so that it reads as there
        // (the program maps no more of simdjson than its parsers' frame and strings).
        if (const std::optional<QJsonValue> plain = plainToken(token)) {
            result = *plain;
            break;
        }
        const QJsonDocument word = QJsonDocument::fromJson(
            QByteArray("[").append(QByteArrayView(token.data(), qsizetype(token.size()))).append(']'));
        if (!word.isArray() || word.array().size() != 1)
            return simdjson::INCORRECT_TYPE;
        result = word.array().first();
        break;
    }
    }
    if (read)
        *read = result;
    return simdjson::SUCCESS;
}

// The members of an entry that the import reads, as Qt's reader gives them (the last of a name);
// an entry that is no object has none.
simdjson::error_code entryOf(ondemand::value value, BookmarkImport::Entry *entry)
{
    ondemand::object object;
    if (value.get_object().get(object))
        return simdjson::SUCCESS;
    for (auto field : object) {
        std::string_view key;
        ondemand::value member;
        if (const simdjson::error_code error = field.unescaped_key().get(key))
            return error;
        if (const simdjson::error_code error = field.value().get(member))
            return error;
        if (std::find(std::begin(kEntryKeys), std::end(kEntryKeys), key) == std::end(kEntryKeys))
            continue;
        QJsonValue read;
        if (const simdjson::error_code error = checkedValue(member, 2, &read))
            return error;
        entry->insert(QString::fromLatin1(key.data(), qsizetype(key.size())), read);
    }
    return simdjson::SUCCESS;
}

// A collection's title and the ids its members list, as Qt's reader gives them.
simdjson::error_code collectionOf(ondemand::value value, QJsonValue *title, QJsonValue *syncID, ListedIds *listed)
{
    ondemand::object object;
    if (value.get_object().get(object))
        return simdjson::SUCCESS;
    for (auto field : object) {
        std::string_view key;
        ondemand::value member;
        if (const simdjson::error_code error = field.unescaped_key().get(key))
            return error;
        if (const simdjson::error_code error = field.value().get(member))
            return error;
        if (key == "title" || key == "syncid") {
            if (const simdjson::error_code error = checkedValue(member, 2, key == "title" ? title : syncID))
                return error;
            continue;
        }
        if (key != "webcams")
            continue;
        listed->clear();
        ondemand::array members;
        if (member.get_array().get(members))
            continue;
        for (auto element : members) {
            ondemand::value item;
            ondemand::object memberObject;
            if (const simdjson::error_code error = element.get(item))
                return error;
            if (item.get_object().get(memberObject))
                continue;
            std::optional<QJsonValue> id;
            for (auto memberField : memberObject) {
                std::string_view memberKey;
                ondemand::value memberValue;
                if (const simdjson::error_code error = memberField.unescaped_key().get(memberKey))
                    return error;
                if (const simdjson::error_code error = memberField.value().get(memberValue))
                    return error;
                if (memberKey != "id")
                    continue;
                id.emplace();
                if (const simdjson::error_code error = checkedValue(memberValue, 4, &*id))
                    return error;
            }
            if (id)
                listed->add(*id);
        }
    }
    return simdjson::SUCCESS;
}

} // namespace

BookmarkImport BookmarkImport::readWithoutLogins(const QByteArray &text)
{
    BookmarkImport import;
    if (!import.readFast(text))
        import.readDocument(text);
    return import;
}

bool BookmarkImport::readFast(const QByteArray &text)
{
    // Numbers and words go to Qt's reader one by one below; of the rest only a raw byte order mark
    // inside the text may read otherwise.
    if (FastJsonReading::hasInnerByteOrderMark(text))
        return false;
    // simdjson reads a little past the end: the array's own room when it has some, else a copy.
    const auto size = std::size_t(text.size());
    const bool roomAfter = text.capacity() - text.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    const simdjson::padded_string copy = roomAfter ? simdjson::padded_string() : simdjson::padded_string(text.constData(), size);
    // Its buffers grow with the text: they go with this reading.
    ondemand::parser parser;
    ondemand::document document;
    if (roomAfter ? parser.iterate(text.constData(), size, std::size_t(text.capacity())).get(document)
                  : parser.iterate(copy).get(document))
        return false;
    ondemand::json_type type;
    if (document.type().get(type))
        return false;
    if (type != ondemand::json_type::object)
        return true;

    // First the whole text is checked; the lists are those of the last member of their name.
    const auto members = [&document](const std::function<simdjson::error_code(std::string_view, ondemand::value)> &each) {
        document.rewind();
        ondemand::object root;
        if (const simdjson::error_code error = document.get_object().get(root))
            return error;
        for (auto field : root) {
            std::string_view key;
            ondemand::value value;
            if (const simdjson::error_code error = field.unescaped_key().get(key))
                return error;
            if (const simdjson::error_code error = field.value().get(value))
                return error;
            if (const simdjson::error_code error = each(key, value))
                return error;
        }
        return simdjson::SUCCESS;
    };
    qsizetype count = 0;
    qsizetype webcamsAt = -1;
    qsizetype collectionsAt = -1;
    const simdjson::error_code checked = members([&](std::string_view key, ondemand::value value) {
        if (key == "webcams")
            webcamsAt = count;
        else if (key == "collections")
            collectionsAt = count;
        ++count;
        return checkedValue(value, 1);
    });
    // Nothing may follow the root object, as in Qt's reader.
    if (checked || document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        return false;
    if (count == 0)
        return true;

    ReadState state;
    const auto list = [&members](qsizetype at, const std::function<simdjson::error_code(ondemand::value)> &each) {
        qsizetype index = 0;
        return members([&](std::string_view, ondemand::value value) {
            if (index++ != at)
                return simdjson::SUCCESS;
            ondemand::array array;
            if (value.get_array().get(array))
                return simdjson::SUCCESS;
            for (auto element : array) {
                ondemand::value item;
                if (const simdjson::error_code error = element.get(item))
                    return error;
                if (const simdjson::error_code error = each(item))
                    return error;
            }
            return simdjson::SUCCESS;
        });
    };
    simdjson::error_code read = list(webcamsAt, [&](ondemand::value value) {
        Entry entry;
        const simdjson::error_code error = entryOf(value, &entry);
        if (!error)
            readWebcam(entry, state);
        return error;
    });
    if (!read) {
        read = list(collectionsAt, [&](ondemand::value value) {
            QJsonValue title(QJsonValue::Undefined);
            QJsonValue syncID(QJsonValue::Undefined);
            ListedIds listed;
            const simdjson::error_code error = collectionOf(value, &title, &syncID, &listed);
            if (!error)
                readCollection(title, syncID, listed.ids, state);
            return error;
        });
    }
    if (read) {
        // Checked already, so not expected: Qt's reader reads it from the start.
        *this = BookmarkImport();
        return false;
    }
    finishReading();
    return true;
}

void BookmarkImport::readDocument(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject root = document.object();
    if (!document.isObject() || root.isEmpty())
        return;
    ReadState state;
    for (const QJsonValue &value : root.value(QStringLiteral("webcams")).toArray())
        readWebcam(Entry::of(value.toObject()), state);
    for (const QJsonValue &value : root.value(QStringLiteral("collections")).toArray()) {
        const QJsonObject entry = value.toObject();
        ListedIds listed;
        for (const QJsonValue &member : entry.value(QStringLiteral("webcams")).toArray()) {
            const QJsonObject memberEntry = member.toObject();
            if (memberEntry.contains(QStringLiteral("id")))
                listed.add(memberEntry.value(QStringLiteral("id")));
        }
        readCollection(entry.value(QStringLiteral("title")), entry.value(QStringLiteral("syncid")), listed.ids, state);
    }
    finishReading();
}

void BookmarkImport::readWebcam(const Entry &entry, ReadState &state)
{
    const QString idKey = entry.contains(QStringLiteral("webcamtravel")) ? QStringLiteral("webcamtravel")
                                                                           : QStringLiteral("id");
    if (!entry.contains(idKey)) {
        ++m_leftOutEntries;
        return;
    }
    const QString id = entryId(entry.value(idKey).toVariant());
    const bool directory = isImportableDirectoryId(id);
    // A camera of someone's own is known by its address: without one it would be an untitled
    // bookmark that shows nothing.
    const QString image = directory ? QString() : keyText(entry, QStringLiteral("image"));
    const QString video = directory ? QString() : keyText(entry, QStringLiteral("video"));
    if (!directory
        && ((image.isEmpty() && video.isEmpty()) || (!image.isEmpty() && !isImportableAddress(image))
            || (!video.isEmpty() && !isImportableAddress(video)))) {
        ++m_leftOutEntries;
        return;
    }
    // The id the bookmark keeps; a camera of someone's own without a UUID gets a new one.
    const QString keptId = directory || !Global::isDirectoryId(id) ? id : QString();
    if (!keptId.isEmpty()) {
        if (state.seenIds.contains(keptId))
            return;
        state.seenIds.insert(keptId);
        if (state.model->isBookmarked(keptId)) {
            ++m_presentWebcams;
            return;
        }
    }
    if (m_webcams.size() >= kMaxImportedWebcams) {
        ++m_beyondLimit;
        return;
    }
    std::shared_ptr<WebcamElement> record;
    if (directory) {
        record = WebcamElement::initNewWebcamTravel(id);
    } else {
        record = WebcamElement::initNewManual();
        if (!keptId.isEmpty())
            record->setWebcamtravelid(keptId);
        if (const QString point = keyText(entry, QStringLiteral("georsspoint")); !point.isEmpty())
            record->setGeoRSSPoint(point);
        if (const QString title = keyText(entry, QStringLiteral("title")); !title.isEmpty())
            record->setTitle(title);
        if (const QString place = keyText(entry, QStringLiteral("city")); !place.isEmpty())
            record->setCity(place);
        if (!image.isEmpty())
            record->setUrl(image);
        // The viewer sends the image address's saved login to the live address too: one on
        // another origin waits for the keychain's word. The login itself is read once yes is
        // said: a question about thousands of cameras waits for no keychain it does not need.
        if (!video.isEmpty() && !image.isEmpty() && !sameOrigin(image, video))
            m_liveAddressChecks.append({m_webcams.size(), image, video});
        else if (!video.isEmpty())
            record->setLiveurl(video);
        if (entry.contains(QStringLiteral("interval")))
            record->setUpdateInterval(QVariant(intervalOf(entry.value(QStringLiteral("interval")))));
    }
    record->removeDirty();
    m_webcams.append(record);
    if (!keptId.isEmpty())
        state.addedIds.insert(keptId);
}

void BookmarkImport::readCollection(const QJsonValue &titleValue, const QJsonValue &syncID, const QStringList &listed,
                                    ReadState &state)
{
    if (!titleValue.isString()) {
        ++m_leftOutEntries;
        return;
    }
    const QString title = titleValue.toString();
    if (state.listedTitles.contains(title)) {
        ++m_skippedCollections;
        return;
    }
    state.listedTitles.insert(title);
    Collection collection;
    collection.title = title;
    // The collection keeps the identity it has on the machine that wrote the list, so that it stays
    // one collection once both machines sync.
    if (syncID.isString() && CustomCollectionsElement::isAcceptableSyncID(syncID.toString(), title))
        collection.syncID = syncID.toString();
    QSet<QString> held;
    if (const auto existing = state.present.constFind(title); existing != state.present.cend()) {
        for (const CustomCollectionsElement::Member &member : (*existing)->webcamElements()) {
            if (member)
                held.insert(member->webcamsTravelID());
        }
        // A collection of that title holding only what the list names is what an earlier import
        // of it left (stopped before its members were saved, or its lists saved by an older
        // version): it gets the members it lacks. One holding anything else is someone's own.
        const QSet<QString> listedSet(listed.cbegin(), listed.cend());
        collection.completes = std::all_of(held.cbegin(), held.cend(),
                                           [&listedSet](const QString &id) { return listedSet.contains(id); });
    }
    // A member names a saved bookmark or one this import adds, never an id the lists lack.
    for (const QString &id : std::as_const(listed)) {
        if (!held.contains(id) && (state.model->isBookmarked(id) || state.addedIds.contains(id)))
            collection.memberIds.append(id);
    }
    if (state.present.contains(title) && (!collection.completes || collection.memberIds.isEmpty())) {
        ++m_skippedCollections;
        return;
    }
    collection.listedIds = listed;
    m_collections.append(collection);
}

void BookmarkImport::finishReading()
{
    m_reading = m_webcams.isEmpty() && m_collections.isEmpty() ? Reading::NothingNew : Reading::Importable;
}

QStringList BookmarkImport::userDefinedLines() const
{
    return userDefinedLines(m_webcams.size());
}

QStringList BookmarkImport::userDefinedLines(qsizetype limit) const
{
    QStringList lines;
    for (const std::shared_ptr<WebcamElement> &record : m_webcams) {
        if (lines.size() >= limit)
            break;
        if (!record->isManualWebcam())
            continue;
        // The host as the network sees it: a look-alike international name shows its "xn--" form.
        // A long host keeps its end, which names who holds it.
        QString host = QUrl(record->url()).host(QUrl::EncodeUnicode);
        if (host.size() > kListedHostLength)
            host = QStringLiteral("\u2026") + host.right(kListedHostLength - 1);
        QString title = StringHelpers::singleLineText(record->title(), kListedTitleLength);
        if (title.isEmpty())
            title = Bundle::localizedString("ImportUntitled"_tk);
        lines.append(host.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, host));
    }
    return lines;
}

int BookmarkImport::newDirectoryWebcamCount() const
{
    return int(std::count_if(m_webcams.cbegin(), m_webcams.cend(),
                             [](const std::shared_ptr<WebcamElement> &record) { return !record->isManualWebcam(); }));
}

QStringList BookmarkImport::summaryLines() const
{
    QStringList lines;
    const auto add = [&lines](CountedTextKey key, qint64 count) {
        if (count > 0)
            lines.append(Bundle::localizedString(key, count));
    };
    add("ImportNewWebcams"_tkn, newWebcamCount());
    add("ImportIdsOnly"_tkn, newDirectoryWebcamCount());
    add("ImportBeyondLimit"_tkn, m_beyondLimit);
    add("ImportPresentWebcams"_tkn, m_presentWebcams);
    add("ImportNewCollections"_tkn, newCollectionCount());
    add("ImportCompletedCollections"_tkn, completedCollectionCount());
    add("ImportSkippedCollections"_tkn, m_skippedCollections);
    add("ImportLeftOutEntries"_tkn, m_leftOutEntries);
    add("ImportLeftOutVideos"_tkn, m_leftOutVideos);
    // Only the lines shown are made: each asks QUrl for a host.
    lines.append(userDefinedLines(kListedWebcamsLimit));
    add("ImportMoreWebcams"_tkn, newWebcamCount() - newDirectoryWebcamCount() - kListedWebcamsLimit);
    return lines;
}

BookmarkImport::Outcome BookmarkImport::apply(std::function<void(bool saved)> saved) const
{
    LocationsList *model = LocationsList::sharedLocationsList();
    if (model->blockEditing())
        return Outcome::Busy;
    ApplicationDelegate *delegate = ApplicationDelegate::shared();
    const double bookmarkChange = delegate ? delegate->lastBookmarkChangeTimestamp() : 0;
    const double collectionsChange = delegate ? delegate->lastCollectionsChangeTimestamp() : 0;

    model->setBookmarksCollectionType(BookmarkCollectionAll);
    model->setBookmarksCollectionFilterString(QStringLiteral(""));
    model->setBookmarkSearchString(QString());
    model->setBookmarksCustomCollectionID(-1);
    model->storeBookmarkFilter();

    // Written down before anything changes: a stop from here on is completed at the next start.
    const QString notePath = ModelFiles::pathInDocuments(kPendingImportFileName);
    QString noteError;
    if (!ModelFiles::writeAtomically(notePath, pendingNote(), &noteError))
        DDLogError(s_bookmarkImportLog, QStringLiteral("Could not note the import in %1 (%2)").arg(notePath, noteError));

    model->setBlockSaveBookmarks(true);
    model->setBlockSaveCustomCollection(true);
    for (const std::shared_ptr<WebcamElement> &record : m_webcams) {
        // A login saved for the address is the camera's, read where it is needed: thousands of
        // cameras are added without waiting on the keychain.
        if (record->isManualWebcam() && record->user().isEmpty() && record->password().isEmpty())
            record->noteLoginUnread();
        model->addManualLocation(record);
    }
    for (const Collection &collection : m_collections) {
        const int index = collection.completes ? collectionIndex(*model, collection.title)
                                               : model->createNewCustomCollectionWithTitle(collection.title, collection.syncID);
        if (index < 0)
            continue;
        for (const QString &id : collection.memberIds)
            model->assignBookmark(id, index, false);
    }
    model->setBlockSaveBookmarks(false);
    model->setBlockSaveCustomCollection(false);
    // Both files, told once: the first that could not be written, or the second written.
    auto pending = std::make_shared<int>(2);
    auto failed = std::make_shared<bool>(false);
    const LocationsList::SaveDone done = [pending, failed, saved, notePath](bool written) {
        if (!written && !*failed) {
            *failed = true;
            if (saved)
                saved(false);
        }
        if (--*pending > 0 || *failed)
            return;
        if (QFile::remove(notePath))
            ModelFiles::stepDone();
        if (saved)
            saved(true);
    };
    // The saves are written in the order asked: no collection names a bookmark not yet on disk.
    model->saveBookmarks(std::nullopt, done);
    model->saveCustomCollections(std::nullopt, done);

    if (delegate) {
        delegate->setLastCollectionsChangeTimestamp(collectionsChange);
        delegate->setLastBookmarkChangeTimestamp(bookmarkChange);
    }
    return Outcome::Imported;
}

QByteArray BookmarkImport::pendingNote() const
{
    QJsonArray webcams;
    for (const std::shared_ptr<WebcamElement> &record : m_webcams)
        webcams.append(Backup::webcamEntry(*record));
    QJsonArray collections;
    for (const Collection &collection : m_collections) {
        QJsonArray members;
        // All the list named: a collection completed here holds only those once the note is done.
        for (const QString &id : collection.listedIds)
            members.append(QJsonObject{{QStringLiteral("id"), id}});
        QJsonObject entry{{QStringLiteral("title"), collection.title}, {QStringLiteral("webcams"), members}};
        if (!collection.syncID.isEmpty())
            entry.insert(QStringLiteral("syncid"), collection.syncID);
        collections.append(entry);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("webcams"), webcams}, {QStringLiteral("collections"), collections}})
        .toJson(QJsonDocument::Compact);
}

bool BookmarkImport::completePendingImport(std::function<void(bool saved)> saved)
{
    const QString path = ModelFiles::pathInDocuments(kPendingImportFileName);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    // Our own file, as apply wrote it; anything else in its place is not read.
    std::optional<QByteArray> note;
    if (info.isFile() && !info.isSymLink() && info.size() <= kMaxPendingNoteBytes)
        note = ModelFiles::readFile(path);
    // Set by the completion when it runs before readThen returns.
    auto applied = std::make_shared<bool>(false);
    // The start waits on no keychain: the logins its live addresses depend on are read on a worker,
    // as for the question, and the rest follows on this thread once they are.
    readThen(note.value_or(QByteArray()), QCoreApplication::instance(),
             [path, applied, saved = std::move(saved)](const BookmarkImport &import) {
                 if (import.reading() != Reading::Importable) {
                     // Done already (stopped before the note went), or not ours.
                     QFile::remove(path);
                     return;
                 }
                 DDLogInfo(s_bookmarkImportLog, QStringLiteral("Completing an import an earlier run was stopped in"));
                 *applied = import.apply(saved) == Outcome::Imported;
                 if (!*applied)
                     DDLogWarn(s_bookmarkImportLog, QStringLiteral("The lists are busy; the import is completed at the next start"));
             });
    return *applied;
}
