/*
 * Holds the data of one webcam and answers whether it is active, removed, bookmarked or the same
 * as another. Webcams entered by hand and those from the directory share the class; several rules
 * differ between them. Setters note real changes in m_dirty, and a login found in the address of a
 * manual webcam is moved into its own fields. Archive, keychain, address and sharing work goes to
 * helper classes that are given this object. The login may be read later than the rest, so code
 * that copies or replaces it first settles what is known.
 */
#include "WebcamElement.h"

#include <cmath>
#include <utility>

#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/UrlUserInfo.h"

#include "Global.h"
#include "LocationsList.h"
#include "StringHelpers.h"
#include "WebcamAgeTexts.h"
#include "WebcamElementAddresses.h"
#include "WebcamElementArchive.h"
#include "WebcamElementKeychain.h"
#include "WebcamElementLegacyRow.h"
#include "WebcamElementSharing.h"
#include "WebcamElementSyncRecord.h"
#include "WebcamLogins.h"
#include "WebcamTravelAnswer.h"

namespace {

// A bookmark just handed to bookmark refresh counts as removed for this long without a title.
constexpr qint64 kRemovedCheckWindowSeconds = 11;

// Stores the value when it differs (two absent values are equal); true when it did.
template <class T> bool assignChanged(T &field, const T &value)
{
    // The setters combine the result into m_dirty with |=, so setting an equal value does not
    // clear a change noted before.
    if (field == value)
        return false;
    field = value;
    return true;
}

bool isText(const QVariant &value)
{
    return WebcamElementArchive::isText(value);
}

std::optional<qint64> integerValue(const QVariant &value)
{
    return WebcamElementArchive::integerValue(value);
}

// A dictionary without an integer size matches no size.
bool sizeMatches(const QVariantMap &dictionary, int size)
{
    const std::optional<qint64> value = integerValue(dictionary.value(QStringLiteral("size")));
    return value && *value == size;
}

QString localized(TextKey key, const QString &argument = QString())
{
    const QString text = Bundle::localizedString(key);
    // A missing translation shows the key, which has no place for the argument.
    return argument.isNull() || !text.contains(QLatin1String("%1")) ? text : text.arg(argument);
}

} // namespace

std::shared_ptr<WebcamElement> WebcamElement::initNew(qint64 type)
{
    return initNew(type, StringHelpers::stringWithNewUUID());
}

// Gives every kind of webcam its starting values. The interval of 0 for one that is not manual
// keeps hasDirectAccess() false until both an interval and an address are set.
std::shared_ptr<WebcamElement> WebcamElement::initNew(qint64 type, const QString &id)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    element->m_type = type;
    element->m_active = WebcamStateActive;
    element->m_webcamtravelid = id;
    element->m_updateInterval = type == WebcamSourceManual ? kDefaultUpdateInterval : 0;
    // The text "0 0" is not empty, so updateActive() does not take a new directory webcam for
    // removed, while geoPointFromText() still reads it as no position.
    element->m_geoRSSPoint = type == WebcamSourceManual ? QString() : QStringLiteral("0 0");
    element->m_position = 0;
    element->m_lastUpdate = 0.0;
    element->m_lastUpdateCheck = element->m_lastUpdate;
    element->m_lastFullscreenLoad = element->m_lastUpdate;
    element->m_browserAgentRequired = false;
    element->m_distance = -1.0;
    element->m_rating = 0;
    element->m_views = 0;
    return element;
}

// Absent, infinite and NaN times give nothing, as do those beyond 1e11 seconds, about 3,169 years
// either side of 1970. What passes also fits the qint64 that the age texts convert to.
std::optional<double> WebcamElement::plausibleTime(std::optional<double> secondsSince1970)
{
    constexpr double kMaxSeconds = 1e11;
    if (!secondsSince1970 || !std::isfinite(*secondsSince1970) || std::fabs(*secondsSince1970) > kMaxSeconds)
        return std::nullopt;
    return secondsSince1970;
}

std::shared_ptr<WebcamElement> WebcamElement::initNewManual()
{
    return initNew(WebcamSourceManual);
}

std::shared_ptr<WebcamElement> WebcamElement::initNewWebcamTravel()
{
    return initNew(WebcamSourceDirectory);
}

std::shared_ptr<WebcamElement> WebcamElement::initNewWebcamTravel(const QString &webcamtravelid)
{
    return initNew(WebcamSourceDirectory, webcamtravelid);
}

std::shared_ptr<WebcamElement> WebcamElement::initNewWithCopy(const WebcamElement &other)
{
    std::shared_ptr<WebcamElement> element(new WebcamElement);
    // Runs first because it lets the other take over a login already known; the keychain fields
    // copied below then belong to the same login state.
    element->takeValuesOf(other);
    // The copy stands for the same keychain items.
    element->m_keychainAccount = other.m_keychainAccount;
    element->m_keychainUser = other.m_keychainUser;
    element->m_keychainPassword = other.m_keychainPassword;
    element->m_addressKeychainAccount = other.m_addressKeychainAccount;
    element->m_loginUnread = other.m_loginUnread;
    element->m_decodedUrl = other.m_decodedUrl;
    return element;
}

// Replaces the values but leaves this object's own keychain account and noted keychain login
// alone. initNewWithCopy() copies those as well, since its result is a second object for the same
// items.
void WebcamElement::takeValuesOf(const WebcamElement &other)
{
    // Without this, copying an object onto itself would clear its m_dirty flag and its update
    // state.
    if (&other == this)
        return;
    // Both sides settle their login before any field is copied, so user, password and the unread
    // flag belong together.
    takeKnownLogin();
    other.takeKnownLogin();
    m_user = other.m_user;
    m_password = other.m_password;
    // Still unread, the values copied are not the login: the keychain's win once read.
    m_loginUnread = other.m_loginUnread;
    if (m_loginUnread)
        m_decodedUrl = other.m_decodedUrl;
    m_title = other.m_title;
    m_geoRSSPoint = other.m_geoRSSPoint;
    m_position = other.m_position;
    m_url = other.m_url;
    m_liveurl = other.m_liveurl;
    m_type = other.m_type;
    m_active = other.m_active;
    m_webcamtravelid = other.m_webcamtravelid;
    m_updateInterval = other.m_updateInterval;
    m_lastUpdate = other.m_lastUpdate;
    // Both times start again from the copied picture time, as in initNew(), and not from the
    // other's own check times.
    m_lastUpdateCheck = other.m_lastUpdate;
    m_lastFullscreenLoad = other.m_lastUpdate;
    m_browserAgentRequired = other.m_browserAgentRequired;
    m_distance = other.m_distance;
    m_rating = other.m_rating;
    m_views = other.m_views;
    m_city = other.m_city;
    m_ratingcount = other.m_ratingcount;
    m_timelapseURL = other.m_timelapseURL;
    m_refererurl = other.m_refererurl;
    m_imageSize = other.m_imageSize;
    // The progress of updates is not copied. With m_serverUpdateDone false, updateActive() keeps a
    // bookmarked directory webcam active until a server update is done.
    m_serverUpdateDone = false;
    m_networkFailures = 0;
    m_dirty = false;
}

std::shared_ptr<WebcamElement> WebcamElement::initWithCoder(KeyedUnarchiver &coder)
{
    return WebcamElementArchive::decode(coder);
}

QByteArray WebcamElement::syncRecord() const
{
    return WebcamElementSyncRecord::encode(*this);
}

// Asked once for each bookmark an archive writes: one text for all, whose bytes are never freed (a
// save still running while the program's statics are torn down must not find it gone).
QString WebcamElement::archiveClassName() const
{
    return QStringLiteral("WebcamElement");
}

std::shared_ptr<WebcamElement> WebcamElement::initWithSyncRecord(const QString &webcamtravelid,
                                                                 const QByteArray &record)
{
    return WebcamElementSyncRecord::decode(webcamtravelid, record);
}

bool WebcamElement::canReadSyncRecord(const QByteArray &record)
{
    return WebcamElementSyncRecord::canRead(record);
}

// Keeps the address as it is now in m_decodedUrl, because m_url may change while the login is
// still unread. The account is set first, since markUnread() is given it.
void WebcamElement::noteLoginUnread()
{
    m_keychainAccount = keychainAccount();
    m_loginUnread = true;
    m_decodedUrl = m_url;
    WebcamLogins::markUnread(m_keychainAccount, m_url);
}

KeyedUnarchiver::Factory WebcamElement::archiveFactory()
{
    return [](KeyedUnarchiver &coder) -> KeyedObject { return initWithCoder(coder); };
}

void WebcamElement::registerArchiveClass(KeyedUnarchiver &coder)
{
    coder.setClass(QString::fromLatin1(kArchiveClassName), archiveFactory());
}

void WebcamElement::encodeWithCoder(KeyedArchiver &coder) const
{
    WebcamElementArchive::encode(*this, coder);
}

// Only manual webcams have an account, and it is their id; for one from the directory the result
// is an empty string. The account follows a change of the id, while m_keychainAccount keeps the
// one noted earlier.
QString WebcamElement::keychainAccount() const
{
    return isManualWebcam() ? m_webcamtravelid : QString();
}

// Settles the login first, so a login that has become known since is not reported as unread.
bool WebcamElement::isLoginUnread() const
{
    takeKnownLogin();
    return m_loginUnread;
}

void WebcamElement::readLogin() const
{
    WebcamElementKeychain(*this).readLogin();
}

void WebcamElement::readLoginLater(QObject *context, std::function<void()> done) const
{
    WebcamElementKeychain(*this).readLoginLater(context, std::move(done));
}

void WebcamElement::takeKnownLogin() const
{
    WebcamElementKeychain(*this).takeKnownLogin();
}

bool WebcamElement::storeKeychainItems() const
{
    return WebcamElementKeychain(*this).storeItems();
}

void WebcamElement::removeStaleKeychainItems() const
{
    WebcamElementKeychain(*this).removeStaleItems();
}

void WebcamElement::removeKeychainItems() const
{
    WebcamElementKeychain(*this).removeItems();
}

std::shared_ptr<WebcamElement> WebcamElement::initWithPrimaryKey(qint64 rowId, SQLiteDatabase *connection)
{
    return WebcamElementLegacyRow::initWithPrimaryKey(rowId, connection);
}

bool WebcamElement::hydrate(SQLiteDatabase *connection)
{
    return WebcamElementLegacyRow::hydrate(*this, connection);
}

// An address of a directory webcam is stored as given. For a manual one the name and password are
// cut out, and they replace both login fields; an address without them leaves the current login
// alone. True means a login was taken, which m_dirty does not show by itself.
bool WebcamElement::takeAddress(QString &field, const QString &address)
{
    if (!isManualWebcam()) {
        m_dirty |= assignChanged(field, address);
        return false;
    }
    // Typed into an address, the name and password would be stored and shown with it.
    const UrlUserInfo::Parts parts = UrlUserInfo::split(address);
    // The shortened address is compared, so entering the same address again with a login in it
    // does not count as a new address.
    m_dirty |= assignChanged(field, parts.address);
    if (parts.found) {
        m_user = parts.user;
        m_password = parts.password;
    }
    return parts.found;
}

void WebcamElement::setTitle(const QString &title)
{
    m_dirty |= assignChanged(m_title, title);
}

// The login must be read before the new address is stored. In this order a login typed into the
// new address also replaces the one just read, not the reverse.
bool WebcamElement::setUrl(const QString &url)
{
    // Items former versions kept under the address are found by it: read (and copied) before it goes.
    if (url != m_url)
        readLogin();
    return takeAddress(m_url, url);
}

// The picture and the live address share one login, so for a manual webcam the one set last with a
// name and password in it decides.
bool WebcamElement::setLiveurl(const QString &liveurl)
{
    return takeAddress(m_liveurl, liveurl);
}

void WebcamElement::setRefererurl(const QString &refererurl)
{
    m_dirty |= assignChanged(m_refererurl, refererurl);
}

void WebcamElement::setGeoRSSPoint(const QString &geoRSSPoint)
{
    m_dirty |= assignChanged(m_geoRSSPoint, geoRSSPoint);
}

void WebcamElement::setWebcamtravelid(const QString &webcamtravelid)
{
    m_dirty |= assignChanged(m_webcamtravelid, webcamtravelid);
}

void WebcamElement::setPosition(std::optional<qint64> position)
{
    m_dirty |= assignChanged(m_position, position);
}

void WebcamElement::setType(std::optional<qint64> type)
{
    m_dirty |= assignChanged(m_type, type);
}

// An invalid variant clears the interval, while a valid one that is no number is ignored and the
// old interval stays.
void WebcamElement::setUpdateInterval(const QVariant &updateInterval)
{
    if (updateInterval.isValid() && !Global::isNumber(updateInterval))
        return;
    m_dirty |= assignChanged(m_updateInterval, integerValue(updateInterval));
}

void WebcamElement::setBrowserAgentRequired(const QVariant &browserAgentRequired)
{
    if (browserAgentRequired.isValid() && !Global::isNumber(browserAgentRequired))
        return;
    // Stays empty for an invalid variant, which clears the field. Otherwise 0 means false and
    // every other number true.
    std::optional<bool> required;
    if (browserAgentRequired.isValid())
        required = browserAgentRequired.toDouble() != 0.0;
    m_dirty |= assignChanged(m_browserAgentRequired, required);
}

// Takes a full set of values through the setters, so m_dirty reflects what differs. An absent or
// empty value overwrites the old one, except that an interval which is valid but no number is
// ignored.
void WebcamElement::updateWebcamTravelLocation(const QString &title, std::optional<double> newLastUpdate,
                                               std::optional<double> newLastUpdateCheck,
                                               std::optional<qint64> newViews, std::optional<qint64> newRating,
                                               const QString &newRatingCount, const QString &newGeoRSSPoint,
                                               const QString &newCity, const QString &newTimelapse,
                                               const QString &newDirectURL, const QVariant &newDirectInterval,
                                               const QString &newVideoURL, std::optional<qint64> newActive,
                                               const QString &newRefererURL)
{
    setTitle(title);
    setLastUpdate(newLastUpdate);
    setLastUpdateCheck(newLastUpdateCheck);
    setViews(newViews);
    setRating(newRating);
    setRatingcount(newRatingCount);
    setGeoRSSPoint(newGeoRSSPoint);
    setCity(newCity);
    setTimelapseURL(newTimelapse);
    setUrl(newDirectURL);
    setUpdateInterval(newDirectInterval);
    setLiveurl(newVideoURL);
    setActive(newActive);
    setRefererurl(newRefererURL);
    // Must come last: it judges by the geo point just set and may replace the state given in
    // newActive.
    updateActive();
}

void WebcamElement::getWebcamTravelLocation(const QJsonObject &webcam)
{
    WebcamTravelAnswer::fillRecord(*this, webcam);
}

// Decides by the id and not by m_type: an id that is empty or no integer counts as manual. The two
// can disagree, so a caller must choose which one it means.
bool WebcamElement::isManualWebcam() const
{
    return m_webcamtravelid.isEmpty() || !StringHelpers::isInteger(m_webcamtravelid);
}

// Expects latitude and longitude with exactly one space between them: "47.4 8.5" is read, but a
// second space makes three parts and gives nothing. The point 0, 0 counts as no position, as that
// is what initNew() fills in.
std::optional<WebcamElement::GeoPoint> WebcamElement::geoPointFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return std::nullopt;
    bool latitudeRead = false;
    bool longitudeRead = false;
    const GeoPoint point{parts.at(0).toDouble(&latitudeRead), parts.at(1).toDouble(&longitudeRead)};
    if (!latitudeRead || !longitudeRead || !Global::isOnEarth(point.latitude, point.longitude))
        return std::nullopt;
    if (point.latitude == 0 && point.longitude == 0)
        return std::nullopt;
    return point;
}

// An absent interval counts as 0, so it rules out direct access even when there is an address.
bool WebcamElement::hasDirectAccess() const
{
    return m_updateInterval.value_or(0) >= 1 && !m_url.isEmpty();
}

// The shared list is asked by id, so the answer can change when the id or the list does.
bool WebcamElement::isBookmarked() const
{
    return LocationsList::sharedLocationsList()->isBookmarked(m_webcamtravelid);
}

// The first case that fits decides. A manual webcam is active; a bookmarked one stays active until
// a server update is done; after that, or without a bookmark, an empty geo point means removed. If
// none fits, m_active keeps the value it had.
void WebcamElement::updateActive()
{
    if (m_type == WebcamSourceManual)
        m_active = WebcamStateActive;
    else if (!m_serverUpdateDone && isBookmarked())
        m_active = WebcamStateActive;
    else if (m_geoRSSPoint.isEmpty())
        m_active = WebcamStateRemoved;
}

// Brings m_active up to date first, so asking can change the object; hence neither this nor
// isInactive() is const.
bool WebcamElement::isActive()
{
    updateActive();
    return m_active == WebcamStateActive;
}

// A directory webcam without a title counts as inactive even when its state is active.
bool WebcamElement::isInactive()
{
    return !isActive() || (m_type != WebcamSourceManual && m_title.isEmpty());
}

// Only a directory webcam without a title can be removed. Without a bookmark it is so at once;
// with one, only after a server update and within the short window after the last check.
bool WebcamElement::isRemoved() const
{
    if (m_type == WebcamSourceManual || !m_title.isEmpty())
        return false;
    if (!isBookmarked())
        return true;
    // Fractions are cut off, so 10.9 seconds still lies inside the window of 11. A check time
    // slightly in the future, as after a clock change, counts too. An absent check time is taken
    // as 1970 and falls outside.
    const auto secondsSinceCheck = qint64(Clock::secondsSince1970() - m_lastUpdateCheck.value_or(0.0));
    return m_serverUpdateDone && std::abs(secondsSinceCheck) < kRemovedCheckWindowSeconds;
}

QString WebcamElement::shownPlace() const
{
    return isUndescribed() ? localized("NotInDirectory"_tk) : m_city;
}

// Whole seconds, and not negative even when the picture's time lies in the future. An absent time
// is counted from 1970, so the age texts rule that case out before they call this.
double WebcamElement::currentAge() const
{
    return std::trunc(std::fabs(Clock::secondsSince1970() - m_lastUpdate.value_or(0.0)));
}

// Either the id or the address is enough, so an entry with another id but the same address still
// matches. Empty values of this webcam match nothing, which keeps two webcams without an address
// apart.
bool WebcamElement::isSameAsDictionary(const QVariantMap &dictionary) const
{
    const QVariant webcamtravelid = dictionary.value(QStringLiteral("webcamtravelid"));
    if (!m_webcamtravelid.isEmpty() && isText(webcamtravelid) && webcamtravelid.toString() == m_webcamtravelid)
        return true;
    const QVariant url = dictionary.value(QStringLiteral("url"));
    return !m_url.isEmpty() && isText(url) && url.toString() == m_url;
}

bool WebcamElement::isSameAsDictionary(const QVariantMap &dictionary, int size) const
{
    return isSameAsDictionary(dictionary) && sizeMatches(dictionary, size);
}

// Stricter than isSameAsDictionary(): the id, the picture address for this size and the size
// itself must all agree. The address is built only after the id has matched.
bool WebcamElement::isSameAsWebcamsTravelDictionary(const QVariantMap &dictionary, int size) const
{
    const QVariant webcamtravelid = dictionary.value(QStringLiteral("webcamtravelid"));
    const QVariant url = dictionary.value(QStringLiteral("url"));
    return !m_webcamtravelid.isEmpty() && isText(webcamtravelid) && webcamtravelid.toString() == m_webcamtravelid
           && isText(url) && url.toString() == getImageURL(size, false) && sizeMatches(dictionary, size);
}

QString WebcamElement::getImageURL(int type, bool live) const
{
    return WebcamElementAddresses(*this).imageURL(type, live);
}

QString WebcamElement::getDaylightURL() const
{
    return WebcamElementAddresses(*this).daylightURL();
}

QString WebcamElement::getLocationWebURLForBrowser(bool browser) const
{
    return WebcamElementAddresses(*this).webURL(browser);
}

QString WebcamElement::getCacheFilename(int type) const
{
    return WebcamElementAddresses(*this).cacheFilename(type);
}

// Goes through the address helper's cachedImage(), the same class that names the cache files.
QImage WebcamElement::getWebcamImage() const
{
    return WebcamElementAddresses(*this).cachedImage();
}

bool WebcamElement::isAxis() const
{
    return WebcamElementAddresses(*this).isAxis();
}

QString WebcamElement::getAxisBaseURL() const
{
    return WebcamElementAddresses(*this).axisBaseURL();
}

QString WebcamElement::getProgramLink() const
{
    return WebcamElementAddresses(*this).programLink();
}

QString WebcamElement::getSharingText() const
{
    return WebcamElementSharing(*this).text();
}

// Needs no data of this webcam, so the helper's function is called without an object.
QString WebcamElement::getSharingTitleForEmail() const
{
    return WebcamElementSharing::titleForEmail();
}

QString WebcamElement::getSharingTextForEmail() const
{
    return WebcamElementSharing(*this).textForEmail();
}

QVariantList WebcamElement::activitySharingItems() const
{
    return WebcamElementSharing(*this).activityItems();
}

QString WebcamElement::getAgeString()
{
    // A time that cuts to 0, such as an absent one or 0.4, gives no text, and this comes before
    // the inactive text. A new webcam therefore shows nothing here, even if it is inactive.
    if (qint64(m_lastUpdate.value_or(0.0)) == 0)
        return QString();
    if (isInactive())
        return localized("WebcamInactive"_tk);
    return WebcamAgeTexts::age(qint64(currentAge()));
}

QString WebcamElement::getShortAgeString()
{
    if (qint64(m_lastUpdate.value_or(0.0)) == 0)
        return QString();
    // isInactive() updates m_active on the way, which is why the age texts are not const either.
    if (isInactive())
        return localized("WebcamInactive"_tk);
    return WebcamAgeTexts::shortAge(qint64(currentAge()));
}

// Sets the long interval text into a sentence. The short variant below returns the bare interval,
// and both give nothing in the same cases.
std::optional<QString> WebcamElement::getUpdateIntervalString() const
{
    const std::optional<QString> interval = updateIntervalText(false);
    if (!interval)
        return std::nullopt;
    return localized("LiveURLMultipleSeconds"_tk, *interval);
}

std::optional<QString> WebcamElement::getShortUpdateIntervalString() const
{
    return updateIntervalText(true);
}

// No text for a removed webcam, nor for a directory one without an address or not active. A manual
// webcam gets one even without an address. An absent interval is shown as 0 seconds.
std::optional<QString> WebcamElement::updateIntervalText(bool shortForm) const
{
    if (isRemoved())
        return std::nullopt;
    // Reads m_active as it stands: this method is const and cannot call updateActive(), so the
    // state may be older than what isActive() would return.
    if (!isManualWebcam() && (m_url.isEmpty() || m_active != WebcamStateActive))
        return std::nullopt;
    return WebcamAgeTexts::updateInterval(m_updateInterval.value_or(0), shortForm);
}
