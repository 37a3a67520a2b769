/*
 * Lists encyclopaedia articles near a position and fills in their thumbnails as rows are drawn.
 * initController marks a new position, the next viewWillAppear sends the request, and
 * requestFinished turns the answer into entries or asks once more in English.
 * cellForRowAtIndexPath queues a missing thumbnail; fetchNextThumbnail downloads it, m_decodeQueue
 * decodes it, and thumbnailArrived stores it, reloads the table and starts the next. The decode
 * operation doesn't touch the entries itself but posts its image back to the screen's thread.
 */
#include "WebcamWikipedia.h"

#include <QJsonArray>
#include <QLabel>

#include "App/LocationsAppDelegate.h"
#include "DataModel/WebcamsDataSource.h"
#include "ImageBrowsing/PhotoViewController.h"
#include "UI/Popover.h"
#include "Interface/LoadMoreTableViewCell.h"
#include "DataModel/Global.h"
#include "Foundation/Bundle.h"
#include "Networking/ImageDecoder.h"
#include "PopoverPresentation.h"
#include "UI/Device.h"
#include "UI/ImageView.h"
#include "UI/NavigationController.h"
#include "WebcamWikipediaEntry.h"
#include "WebcamWikipediaImageTableViewCell.h"

namespace {

constexpr qreal kRowHeight = 90;
constexpr int kThumbnailRadius = 5;

bool isOnline()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    // Without a delegate the app counts as online, so the request is still sent.
    return !delegate || delegate->isOnline();
}

void logEvent(const QString &event)
{
    if (LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate())
        delegate->logEvent(event);
}

} // namespace

WebcamWikipedia::WebcamWikipedia(QObject *parent) : ZRViewController(parent)
{
    m_entries.reserve(100);
}

WebcamWikipedia::~WebcamWikipedia()
{
    // The order matters: the fetch is cancelled before the decode queue is drained, because the
    // fetch's callback is what adds decode operations, and these capture this screen.
    m_thumbnailQueue.clear();
    m_thumbnailFetch.cancel();
    m_decodeQueue.cancelAllOperations();
    // A decode under way finishes while the screen is whole; what it posts goes with the screen.
    m_decodeQueue.waitUntilAllOperationsAreFinished();
}

void WebcamWikipedia::initController(const QString &position, bool customUI, Popover *popOver,
                                     PhotoViewController *photo)
{
    setHidesBottomBarWhenPushed(true);
    m_customUI = customUI;
    m_popOver = popOver;
    m_photo = photo;
    const QPair<QString, QString> parts = GeoServiceRequest::positionParts(position);
    m_latitude = parts.first;
    m_longitude = parts.second;
    // Makes the next viewWillAppear drop the old list and load again.
    m_newLocation = true;
    m_networkError = false;
    m_loadEnglish = false;
}

void WebcamWikipedia::loadView()
{
    // Filled below its last row too: over the viewer, nothing of the viewer shows through.
    TableView *table = TableView::screenTable(TableView::StylePlain, QSize(320, 416), this, this);
    table->setRowHeight(kRowHeight);
    m_tableView = table;
    setView(table);
}

void WebcamWikipedia::viewDidLoad()
{
    ZRViewController::viewDidLoad();
    m_networkError = false;
    m_loadEnglish = false;
    // Shows above the first row when the list is pulled down.
    auto *stripes = new ImageView(Bundle::imageNamed(QStringLiteral("bg_stripes.png")), m_tableView->contentView());
    stripes->setContentMode(ImageView::ScaleToFill);
    stripes->setGeometry(0, -m_tableView->height(), 480, m_tableView->height());
    m_tableView->setSeparatorColor(QColor(209, 209, 209));
}

void WebcamWikipedia::viewWillAppear(bool animated)
{
    if (m_customUI) {
        setNavigationBarTitle(Bundle::localizedString("WebcamWikipedia"_tk));
        setNavigationBarBackButton(true);
    } else {
        setTitle(Bundle::localizedString("WebcamWikipedia"_tk));
    }
    ZRViewController::viewWillAppear(animated);
    // Coming back from an article keeps the list; only a position set since the last load sends a
    // request here.
    if (m_newLocation)
        loadWikipedia();
}

void WebcamWikipedia::viewDidAppear(bool animated)
{
    ZRViewController::viewDidAppear(animated);
    logEvent(QStringLiteral("WikipediaList"));
}

bool WebcamWikipedia::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const
{
    // A tablet turns freely. A phone turns to all but upside down while the delegate allows
    // rotation or is absent, and otherwise keeps to the app's current orientation.
    if (Device::currentDevice().isPad())
        return true;
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate || delegate->getAllowRotation())
        return orientation != InterfaceOrientation::PortraitUpsideDown;
    return int(orientation) == delegate->appOrientation();
}

void WebcamWikipedia::onDismiss()
{
    if (NavigationController *navigation = navigationController())
        navigation->dismissViewController(true);
    else
        dismissViewController(true);
}

// ---- Requests

QUrl WebcamWikipedia::articlesAddress() const
{
    // Reads m_loadEnglish, so the flag must be set before the address is built.
    return GeoServiceRequest::address(
        GeoServiceRequest::kArticlesMethod, m_latitude, m_longitude,
        m_loadEnglish ? QStringLiteral("en") : GeoServiceRequest::preferredLanguage(),
        {{QStringLiteral("radius"), QString::number(kRadius)}, {QStringLiteral("maxRows"), QString::number(kMaxRows)}});
}

void WebcamWikipedia::loadWikipedia()
{
    // Only a new position goes back to the person's language. A retry after a failure keeps
    // m_loadEnglish, so a failed English request is repeated in English. A thumbnail fetch under
    // way isn't stopped: it holds its old entry through the shared pointer, finishes on it and
    // then goes on with the new queue.
    if (m_newLocation) {
        m_loadEnglish = false;
        m_entries.clear();
        m_thumbnailQueue.clear();
    }
    loadWebcamWikipedia(articlesAddress());
    m_newLocation = false;
}

void WebcamWikipedia::loadWebcamWikipedia(const QUrl &address)
{
    m_networkError = false;
    if (!isOnline())
        return;
    m_request.send(address, [this](const GeoServiceRequest::Outcome &outcome) { requestFinished(outcome); });
}

void WebcamWikipedia::requestFinished(const GeoServiceRequest::Outcome &outcome)
{
    // The placeholder row changes from loading to "Retry"; nothing is sent again until it is
    // tapped.
    if (outcome.failed) {
        m_networkError = true;
        m_tableView->reloadData();
        return;
    }
    // A missing answer or one without "geonames" gives an empty array, which is handled like a
    // search that found nothing.
    const QJsonArray geonames = outcome.answer.value_or(QJsonObject()).value(QLatin1String("geonames")).toArray();
    for (const QJsonValue &value : geonames) {
        if (std::optional<WebcamWikipediaEntry> entry = WebcamWikipediaEntry::fromGeoName(value.toObject()))
            m_entries.append(std::make_shared<WebcamWikipediaEntry>(std::move(*entry)));
    }
    // The English request follows only if the list is empty, the person's language isn't English
    // already and English hasn't been tried. Setting m_loadEnglish before sending ends the chain:
    // a second empty answer stops here.
    if (!m_entries.isEmpty() || GeoServiceRequest::preferredLanguage() == QLatin1String("en") || m_loadEnglish) {
        m_tableView->reloadData();
        return;
    }
    m_loadEnglish = true;
    loadWebcamWikipedia(articlesAddress());
}

// ---- Thumbnails

void WebcamWikipedia::queueThumbnail(const std::shared_ptr<WebcamWikipediaEntry> &entry)
{
    // Set on queueing, not when the fetch starts: wantsThumbnail turns false at once, so a row
    // drawn again while it waits isn't queued twice.
    entry->isLoading = true;
    m_thumbnailQueue.append(entry);
    fetchNextThumbnail();
}

void WebcamWikipedia::fetchNextThumbnail()
{
    // m_thumbnailBusy stays set from here until thumbnailArrived, so it covers the decoding as
    // well as the download.
    if (m_thumbnailBusy || m_thumbnailQueue.isEmpty())
        return;
    const std::shared_ptr<WebcamWikipediaEntry> entry = m_thumbnailQueue.takeFirst();
    m_thumbnailBusy = true;
    HttpRequest request(QUrl(entry->thumbnailIMG, QUrl::StrictMode));
    request.timeoutMs = kThumbnailTimeoutMs;
    request.maxBodySize = kMaxThumbnailBytes;
    m_thumbnailFetch = HttpClient::shared().get(
        request,
        [this, entry](const HttpResponse &response) {
            // The destructor cancels the fetch; going on to thumbnailArrived from there would
            // reload the table and start another fetch for a screen being taken down.
            if (response.error == HttpError::Cancelled)
                return;
            // Any status from 200 to 299 with a non-empty body goes on to decoding; everything
            // else is passed on as a null image, which counts as a failed fetch.
            const bool good = response.hasAnswer() && response.statusCode >= 200 && response.statusCode < 300
                              && !response.body.isEmpty();
            if (!good) {
                thumbnailArrived(entry, QImage());
                return;
            }
            // Decoding and rounding stay off the main thread. The result is posted to the screen,
            // which drops it with its other events when it is gone first.
            m_decodeQueue.addOperation([this, entry, body = response.body] {
                const QImage image = Global::roundCornersOfImage(ImageDecoder::decode(body), kThumbnailRadius);
                QMetaObject::invokeMethod(
                    this, [this, entry, image] { thumbnailArrived(entry, image); }, Qt::QueuedConnection);
            });
        },
        this);
}

void WebcamWikipedia::thumbnailArrived(const std::shared_ptr<WebcamWikipediaEntry> &entry, const QImage &image)
{
    // The slot is freed before the reload, because redrawn rows may queue thumbnails and start the
    // next fetch themselves; the call at the end then returns at once. After a first failure
    // wantsThumbnail is true again, so the entry rejoins the end of the queue when its row is
    // drawn; a second failure ends its attempts.
    m_thumbnailBusy = false;
    entry->isLoading = false;
    if (image.isNull())
        ++entry->failedFetches;
    else
        entry->thumbnail = image;
    if (m_tableView)
        m_tableView->reloadData();
    fetchNextThumbnail();
}

// ---- Table

int WebcamWikipedia::numberOfRowsInSection(TableView *, int)
{
    // An empty list still has one row, the placeholder that shows loading or offers a retry.
    return m_entries.isEmpty() ? 1 : int(m_entries.size());
}

qreal WebcamWikipedia::heightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return kRowHeight;
}

TableViewCell::EditingStyle WebcamWikipedia::editingStyleForRowAtIndexPath(TableView *, const IndexPath &)
{
    return TableViewCell::EditingStyleNone;
}

TableViewCell *WebcamWikipedia::cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    // The same condition as in numberOfRowsInSection, so that row 0 is never looked up in an empty
    // list.
    if (m_entries.isEmpty()) {
        auto *cell = static_cast<LoadMoreTableViewCell *>(
            table->dequeueReusableCellWithIdentifier(QString::fromLatin1(LoadMoreTableViewCell::kReuseIdentifier)));
        if (!cell)
            cell = new LoadMoreTableViewCell;
        cell->setAccessoryType(TableViewCell::AccessoryNone);
        QLabel *button = cell->loadMoreButtonText();
        button->setWordWrap(m_networkError);
        button->setText(m_networkError ? Bundle::localizedString("Retry"_tk)
                                       : Bundle::localizedString("LoadMoreButton"_tk));
        cell->loadingMoreText()->setText(Bundle::localizedString("ArticlesLoading"_tk));
        cell->loadingText()->setText(Bundle::localizedString("ArticlesLoading"_tk));
        if (m_networkError)
            cell->showLoadMore();
        else
            cell->showLoading();
        return cell;
    }
    const std::shared_ptr<WebcamWikipediaEntry> &entry = m_entries.at(indexPath.row());
    WebcamWikipediaTableViewCell *cell = nullptr;
    // Rows with and without a thumbnail address use different cell classes. Each class has its own
    // reuse identifier, which is what makes the static_cast of a dequeued cell valid.
    if (!entry->thumbnailIMG.isNull()) {
        auto *imageCell = static_cast<WebcamWikipediaImageTableViewCell *>(
            table->dequeueReusableCellWithIdentifier(WebcamWikipediaImageTableViewCell::kReuseIdentifier));
        if (!imageCell)
            imageCell = new WebcamWikipediaImageTableViewCell;
        // Set even while the thumbnail is still null, since a reused cell may hold the picture of
        // another article.
        imageCell->image()->setImage(entry->thumbnail);
        if (entry->wantsThumbnail())
            queueThumbnail(entry);
        cell = imageCell;
    } else {
        cell = static_cast<WebcamWikipediaTableViewCell *>(
            table->dequeueReusableCellWithIdentifier(WebcamWikipediaTableViewCell::kReuseIdentifier));
        if (!cell)
            cell = new WebcamWikipediaTableViewCell;
    }
    cell->setAccessoryType(TableViewCell::AccessoryDisclosureIndicator);
    cell->title()->setText(entry->title);
    cell->distance()->setText(WebcamWikipediaEntry::distanceText(entry->distance));
    cell->summary()->setText(entry->summary);
    return cell;
}

void WebcamWikipedia::didSelectRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    table->deselectRowAtIndexPath(indexPath, false);
    if (!m_entries.isEmpty()) {
        // A row past the end of the current list is ignored, not read out of range.
        if (indexPath.row() >= m_entries.size())
            return;
        logEvent(QStringLiteral("WikipediaArticle"));
        PopoverPresentation::openWebPage(this, QUrl(m_entries.at(indexPath.row())->wikipediaURL, QUrl::StrictMode),
                                         Bundle::localizedString("WebcamWikipedia"_tk), true);
        return;
    }
    // A tap on the placeholder while a request is running sends no second one.
    if (m_request.isRunning())
        return;
    // The lookup may give no cell or one of another class; the request is sent all the same.
    if (auto *cell = dynamic_cast<LoadMoreTableViewCell *>(table->cellForRowAtIndexPath(indexPath)))
        cell->showLoadingMore();
    loadWikipedia();
}
