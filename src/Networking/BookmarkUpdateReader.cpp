/*
 * Refreshes directory bookmarks in batches, each over a blocking fetch. updateListElements turns
 * the list into comma-separated id batches and two indexes, loadWebcamTravelSetDetails fetches and
 * parses a batch, and readDetails picks the values out of a webcam object. Parsing stays on the
 * calling thread; stored bookmarks are looked up and changed in blocks given to runOnMain. An id
 * that an answer returns is struck from the second index, and what is left there decides which
 * bookmarks are marked removed. Cancelling is a shared flag, looked at between batches, during the
 * wait for an answer and again in each block.
 */
#include "BookmarkUpdateReader.h"

#include <cmath>

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include "Foundation/Clock.h"
#include "Foundation/DispatchQueue.h"
#include "Net/HttpClient.h"
#include "Services/Logger.h"

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "WebcamTravelQueueController.h"

static LogLevel s_bookmarkUpdateReaderLog{"BookmarkUpdateReader"};

namespace {

// cancel only sets a flag, so fetch looks at it this often while it waits.
constexpr int kCancelPollMs = 20;

bool has(const QJsonObject &object, const char *key)
{
    return object.contains(QLatin1String(key));
}

QJsonValue member(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key));
}

// Directory answers write numbers as numbers or as texts.
std::optional<double> numberOf(const QJsonValue &value)
{
    // Stays NaN for the other JSON types, which then fall out at the finite check below.
    double number = NAN;
    if (value.isDouble())
        number = value.toDouble();
    else if (value.isString())
        {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    // The bound lies just below the largest qint64, about 9.22e18, so the cast in integerOf stays
    // defined.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return number;
}

// Cuts toward zero: "4.9" gives 4 and -1.5 gives -1. The fallback is for a missing or unreadable
// value, not for a zero.
qint64 integerOf(const QJsonValue &value, qint64 fallback = 0)
{
    const std::optional<double> number = numberOf(value);
    return number ? qint64(std::trunc(*number)) : fallback;
}

// A number gets the shortest text that reads back the same, so 47.25 becomes "47.25". Booleans,
// null, objects and missing keys become empty.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (const std::optional<double> number = numberOf(value); number && value.isDouble())
        return QString::number(*number, 'g', QLocale::FloatingPointShortest);
    return {};
}

QString addressOf(const QJsonValue &value)
{
    return WebcamTravelAnswer::address(value).value_or(QString());
}

// Puts the country first, as in "Italy, Rome" when countryName gives Italy. Without a country the
// city stands alone; without a city key the result is empty even if the country is known.
QString cityOf(const QJsonObject &webcam)
{
    const QString country = has(webcam, "country")
        ? WebcamTravelAnswer::countryName(textOf(member(webcam, "country"))) : QString();
    const bool hasCity = has(webcam, "city");
    const QString city = textOf(member(webcam, "city"));
    if (country.isEmpty())
        return hasCity ? city : QString();
    return hasCity ? country + QStringLiteral(", ") + city : QString();
}

// Both keys must be there, available must read as 1 and addressOf must accept the address. A
// missing timelapse turns into an empty object and fails the first check.
QString timelapseOf(const QJsonObject &webcam)
{
    const QJsonObject timelapse = member(webcam, "timelapse").toObject();
    if (!has(timelapse, "available") || !has(timelapse, "format_mp4"))
        return {};
    const QString address = addressOf(member(timelapse, "format_mp4"));
    return !address.isEmpty() && integerOf(member(timelapse, "available")) == 1 ? address : QString();
}

QDateTime changeTimeOfBookmarks()
{
    // The stored time is in seconds and the date wants milliseconds: 12.5 becomes 12500.
    return QDateTime::fromMSecsSinceEpoch(qint64(ApplicationDelegate::shared()->lastBookmarkChangeTimestamp() * 1000.0),
                                          Qt::UTC);
}

// The refresh is no change of the person's: the file keeps the change time, the cloud hears nothing,
// and a cloud block an edit holds stays up.
void saveBookmarksQuietly()
{
    LocationsList *model = LocationsList::sharedLocationsList();
    const bool blocked = model->isBlockingiCloud();
    model->setBlockiCloud(true);
    model->saveBookmarks(changeTimeOfBookmarks());
    model->setBlockiCloud(blocked);
}

} // namespace

std::shared_ptr<WebcamElement> BookmarkUpdateReader::currentLocation() const
{
    // Guards the pointer, which updateListElements replaces for each record while a refresh runs.
    QMutexLocker locker(&m_mutex);
    return m_currentLocation;
}

// Brings the spellings of an id to one text, so that an answer matches the index: 1234, "1234" and
// " 01234 " all give "1234". Negative or fractional numbers and texts with a leading plus give
// none.
std::optional<QString> BookmarkUpdateReader::normalisedId(const QJsonValue &id)
{
    QString text;
    if (id.isDouble()) {
        const double number = id.toDouble();
        if (!std::isfinite(number) || number < 0 || number >= 9.2e18 || number != std::trunc(number))
            return std::nullopt;
        text = QString::number(qint64(number));
    } else if (id.isString()) {
        text = id.toString().trimmed();
    } else {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return QString::number(value);
}

std::optional<BookmarkUpdateReader::Details> BookmarkUpdateReader::readDetails(const QJsonObject &webcam, double now)
{
    if (!has(webcam, "webcamid") || !has(webcam, "title"))
        return std::nullopt;
    Details details;
    details.title = textOf(member(webcam, "title"));
    details.lastUpdate = numberOf(member(webcam, "last_update")).value_or(0);
    details.lastUpdateCheck = now;
    details.views = integerOf(member(webcam, "view_count"));
    details.rating = integerOf(member(webcam, "rating_avg"));
    if (has(webcam, "rating_count"))
        details.ratingCount = QString::number(int(integerOf(member(webcam, "rating_count"))));
    // Both or nothing: latitude 47.5 and longitude 8.25 become "47.5 8.25".
    if (has(webcam, "latitude") && has(webcam, "longitude"))
        details.geoRSSPoint = textOf(member(webcam, "latitude")) + QLatin1Char(' ') + textOf(member(webcam, "longitude"));
    details.city = cityOf(webcam);
    details.timelapse = timelapseOf(webcam);

    // Later keys win over earlier ones: image_url, original_url, direct_url, then the referer
    // group. Presence decides, so a later key whose address addressOf turns down leaves directURL
    // empty.
    details.directURL = addressOf(member(webcam, "image_url"));
    if (has(webcam, "original_url"))
        details.directURL = addressOf(member(webcam, "original_url"));
    if (has(webcam, "direct_url"))
        details.directURL = addressOf(member(webcam, "direct_url"));
    details.directInterval = integerOf(member(webcam, "direct_interval"));
    // The group counts only with all three keys, and it replaces address and interval together so
    // that the two come from one source.
    if (has(webcam, "direct_referer") && has(webcam, "direct_referer_url") && has(webcam, "direct_referer_interval")) {
        details.directURL = addressOf(member(webcam, "direct_referer_url"));
        details.directInterval = integerOf(member(webcam, "direct_referer_interval"));
        // It goes out as a header: a text that cannot be one stays out.
        const QString referer = textOf(member(webcam, "direct_referer"));
        if (HttpRequest::isAcceptableHeader("Referer", referer.toUtf8()))
            details.refererURL = referer;
    }
    details.videoURL = addressOf(member(webcam, "mjpeg_url"));
    // A missing active counts as 1, while the numbers above fall back to 0.
    details.active = integerOf(member(webcam, "active"), 1);
    return details;
}

void BookmarkUpdateReader::updateListElements(const Bookmarks &list)
{
    // The stand-in fills in its own webcams; bookmarks from a real service or an import are unknown
    // to it, and its silence on them would mark them removed and empty their addresses.
    const bool standIn = Configuration::isStandInDirectoryInUse();
    // exchange returns the old value, so only the first refresh of this reader to get here logs.
    if (standIn && !m_standInNoticed.exchange(true))
        DDLogInfo(s_bookmarkUpdateReaderLog,
                  QStringLiteral("The offline directory is in use: bookmarks it does not hold are left as they are"));
    QStringList batches;
    QString batch;
    Index index;
    Index notReturned;
    QHash<QString, int> batchOfId;
    int inBatch = 0;
    for (const std::shared_ptr<WebcamElement> &record : list) {
        {
            QMutexLocker locker(&m_mutex);
            m_currentLocation = record;
        }
        // A record passed over here or for its id below enters neither index, so its absence from
        // the answers marks nothing.
        if (!record || record->isManualWebcam())
            continue;
        const std::optional<QString> id = normalisedId(QJsonValue(record->webcamtravelid()));
        if (!id)
            continue;
        if (!batch.isEmpty())
            batch += QLatin1Char(',');
        batch += QString::fromLatin1(QUrl::toPercentEncoding(*id));
        index.insert(*id, record);
        notReturned.insert(*id, record);
        // batches does not hold the current batch yet, so its size is this batch's position: the
        // 1st to 25th id get 0, the 26th gets 1.
        batchOfId.insert(*id, int(batches.size()));
        if (++inBatch == kBatchSize) {
            batches.append(batch);
            batch.clear();
            inBatch = 0;
        }
    }
    // The rest that fills no whole batch: 60 ids make batches of 25, 25 and 10.
    if (!batch.isEmpty())
        batches.append(batch);

    const QString base = Configuration::stringForKey(Configuration::kDirectoryServiceBaseURL)
        + QStringLiteral("/rest?method=wct.webcams.get_details_multiple&format=json&devid=%1&webcamids=%2");
    const QString devid = QString::fromLatin1(
        QUrl::toPercentEncoding(Configuration::stringForKey(Configuration::kDirectoryDeveloperID)));
    QList<bool> succeeded;
    for (const QString &ids : std::as_const(batches)) {
        if (isCancelled())
            return;
        // The two-text arg fills both markers in one pass, so a percent escape in devid is not
        // taken for a marker. One result is added per batch, which keeps the positions in step
        // with batchOfId.
        succeeded.append(loadWebcamTravelSetDetails(base.arg(devid, ids), ids, index, notReturned));
    }
    if (isCancelled())
        return;

    QStringList removed;
    // Silence counts as removal only if the last batch succeeded as well as the id's own. Results
    // of true, false, true spare the leftover ids of the second batch; true, true, false marks
    // none at all.
    if (!standIn && !notReturned.isEmpty() && !succeeded.isEmpty() && succeeded.last()) {
        for (auto it = notReturned.cbegin(); it != notReturned.cend(); ++it) {
            // The id goes on in its stored spelling, not as the normalised key, because the lookup
            // on the main thread is made with the stored one.
            if (succeeded.value(batchOfId.value(it.key())))
                removed.append(it.value()->webcamtravelid());
        }
    }
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    runOnMain([cancelled, removed] {
        if (*cancelled)
            return;
        bool saveDue = false;
        for (const QString &id : removed) {
            // Looked up afresh, as the person may have deleted the bookmark since the list was
            // taken.
            const LocationsList::Bookmark bookmark = LocationsList::sharedLocationsList()->getElementForWebcamsTravelID(id);
            if (!bookmark)
                continue;
            bookmark->setActive(WebcamStateRemoved);
            bookmark->setViews(0);
            bookmark->setGeoRSSPoint(QString());
            bookmark->setUrl(QString());
            bookmark->setLastUpdate(Clock::secondsSince1970());
            saveDue = saveDue || bookmark->isDirty();
        }
        // One save after the loop covers all removals, and none is made when no bookmark was left
        // dirty.
        if (saveDue)
            saveBookmarksQuietly();
        // Not tied to saveDue: the batches may have changed bookmarks in blocks of their own.
        ApplicationDelegate::shared()->updateBookmarkCells();
    });
}

// Turns the asynchronous request into a blocking call with an event loop of its own. The callback
// writes into locals by reference, so the function must not return before the request is over;
// only that callback ends the loop.
BookmarkUpdateReader::Fetched BookmarkUpdateReader::fetch(const QString &address)
{
    HttpRequest request{QUrl(address)};
    request.timeoutMs = kTimeoutMs;
    request.deadlineMs = s_deadlineMs;
    request.maxBodySize = WebcamTravelQueueController::kMaxAnswerBytes;
    HttpClient client;
    QEventLoop loop;
    std::optional<HttpResponse> response;
    HttpClient::Handle handle = client.get(request, [&](const HttpResponse &answer) {
        response = answer;
        loop.quit();
    });
    // A quit aborts the request rather than wait up to its time-out.
    QTimer watch;
    watch.setInterval(kCancelPollMs);
    // The handle is cancelled here, on the thread that made the request, since cancel may be
    // called from another one and touches nothing but the flag.
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (isCancelled())
            handle.cancel();
    });
    watch.start();
    // A quit before exec has no effect, so an answer that came within get must not enter the loop:
    // it would wait with nothing left to end it.
    if (!response)
        loop.exec();
    // A 3xx status passes here, and its body must then stand up to the parse.
    if (!response || !response->hasAnswer() || response->statusCode < 200 || response->statusCode > 399) {
        DDLogWarn(s_bookmarkUpdateReaderLog, QStringLiteral("Bookmark refresh request failed: %1").arg(response ? response->errorText : QString()));
        return {};
    }
    return {true, response->body};
}

// foundIds comes in with the ids no answer has returned yet and loses those of this batch. False
// means the answer could not be read, which keeps its ids from being marked removed. True comes
// back without waiting for the updates to be applied.
bool BookmarkUpdateReader::loadWebcamTravelSetDetails(const QString &address, const QString &searchIds,
                                                      const Index &indexIds, Index &foundIds)
{
    Q_UNUSED(searchIds);
    const Fetched fetched = fetch(address);
    if (!fetched.ok || fetched.body.isEmpty())
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(fetched.body);
    // One broken byte drops the whole batch rather than let replacement characters into the stored
    // titles.
    if (decoder.hasError())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject root = document.object();
    // Text that is no JSON parses to an empty object and ends here too. An ok answer without
    // webcams goes on and counts as read, with its ids left unreturned.
    if (root.isEmpty() || root.value(QLatin1String("status")).toString() != QLatin1String("ok"))
        return false;

    struct Update {
        QString storedId;
        Details details;
    };
    QList<Update> updates;
    const double now = Clock::secondsSince1970();
    const QJsonArray webcams = root.value(QLatin1String("webcams")).toObject().value(QLatin1String("webcam")).toArray();
    for (const QJsonValue &value : webcams) {
        const QJsonObject webcam = value.toObject();
        const std::optional<Details> details = readDetails(webcam, now);
        // An entry without webcamid or title goes no further, so its id stays in foundIds.
        if (!details)
            continue;
        const std::optional<QString> id = normalisedId(member(webcam, "webcamid"));
        if (!id)
            continue;
        foundIds.remove(*id);
        // The update carries the stored spelling of the id, which may differ from the normalised
        // one and is what the main thread looks up.
        if (const std::shared_ptr<WebcamElement> copy = indexIds.value(*id))
            updates.append({copy->webcamtravelid(), *details});
    }

    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    runOnMain([cancelled, updates] {
        // Read again when the block runs, as a cancel may fall between the handing over and this
        // moment.
        if (*cancelled)
            return;
        bool saveDue = false;
        for (const Update &update : updates) {
            const LocationsList::Bookmark bookmark =
                LocationsList::sharedLocationsList()->getElementForWebcamsTravelID(update.storedId);
            if (!bookmark)
                continue; // deleted while the refresh ran
            const Details &d = update.details;
            bookmark->updateWebcamTravelLocation(d.title, d.lastUpdate, d.lastUpdateCheck, d.views, d.rating,
                                                 d.ratingCount, d.geoRSSPoint, d.city, d.timelapse, d.directURL,
                                                 QVariant(d.directInterval), d.videoURL, d.active, d.refererURL);
            saveDue = saveDue || bookmark->isDirty();
        }
        if (saveDue)
            saveBookmarksQuietly();
    });
    return true;
}
