#pragma once

#include <memory>
#include <optional>

#include <QJsonObject>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "Foundation/KeyedCodable.h"
#include "Foundation/KeyedUnarchiver.h"

#include "WebcamLogins.h"

class SQLiteDatabase;

// Where a webcam comes from (field `type`).
enum WebcamSourceType : int {
    WebcamSourceManual = 0,    // entered by the user, identified by a UUID
    WebcamSourceDirectory = 2, // from the public directory, identified by its numeric id
};

// Field `active`.
enum WebcamActiveState : int {
    WebcamStateInactive = 0,
    WebcamStateActive = 1,
    WebcamStateRemoved = 2, // a directory webcam without position that is no bookmark awaiting refresh
};

// Result of `webcamType`.
enum ManualCameraType : int {
    ManualCameraPlain = 0,
    ManualCameraAxis = 1,
};

// The one record of a webcam: an entry of a directory list, a bookmark, a row, a tile, a viewer page.
// Shared between holders as std::shared_ptr; copies for another holder are made with initNewWithCopy.
// Numbers that may be absent are std::optional, so absent and zero stay apart. A user-defined webcam's
// user name and password live in the keychain (services "DederuUser"/"DederuPwd"), never in the
// archive: under the record's own identity, so that two cameras at one address keep their own logins;
// items stored earlier under the address (the account of former versions) are read and moved.
// Used on the main thread only.
class WebcamElement final : public KeyedCodable {
    Q_DISABLE_COPY_MOVE(WebcamElement)

public:
    static constexpr const char *kArchiveClassName = "WebcamElement";
    static constexpr const char *kKeychainUserService = "DederuUser";
    static constexpr const char *kKeychainPasswordService = "DederuPwd";

    ~WebcamElement() override = default;

    // Initializers; the records they return are not dirty.
    // A time in seconds since 1970 as a file or an answer gives it, or nothing when it is not a number
    // or lies beyond some 3,000 years either side: the age texts count whole seconds in 64 bits.
    static std::optional<double> plausibleTime(std::optional<double> secondsSince1970);

    static std::shared_ptr<WebcamElement> initNewManual();
    static std::shared_ptr<WebcamElement> initNewWebcamTravel();
    // A directory record that takes its id at once: a list answer makes a hundred of them, and a
    // new UUID for each only to be overwritten costs more than the rest of the record.
    static std::shared_ptr<WebcamElement> initNewWebcamTravel(const QString &webcamtravelid);
    static std::shared_ptr<WebcamElement> initNewWithCopy(const WebcamElement &other);
    // The values initNewWithCopy copies, taken over by this record itself, so that every holder keeps
    // seeing the same object. What the keychain holds stays this record's own knowledge: the next
    // encoding removes the items of a former address and of cleared credentials.
    void takeValuesOf(const WebcamElement &other);
    // Reads the record the unarchiver stands in; undecodable keys take their defaults.
    static std::shared_ptr<WebcamElement> initWithCoder(KeyedUnarchiver &coder);
    // The fields another machine takes over, as bytes that are equal when the fields are: no
    // login, no place in the list, nothing only this machine knows (the offline directory's
    // addresses go under its usual port, and come back under this run's). Nothing when the bytes are
    // no such record.
    QByteArray syncRecord() const;
    static std::shared_ptr<WebcamElement> initWithSyncRecord(const QString &webcamtravelid, const QByteArray &record);
    // Whether this version reads the record (another record version, or one with more fields, it
    // does not), without side effects.
    static bool canReadSyncRecord(const QByteArray &record);

    // The factory that decodes "WebcamElement" objects, for setClass or unarchiveTopObject.
    static KeyedUnarchiver::Factory archiveFactory();
    static void registerArchiveClass(KeyedUnarchiver &coder);

    // KeyedCodable. Neither touches the keychain: a decoded user-defined webcam's login stays unread
    // until it is needed (see WebcamLogins).
    QString archiveClassName() const override;
    void encodeWithCoder(KeyedArchiver &coder) const override;

    // ---- Keychain. A save writes the bookmark file first, then stores the items of every record,
    // then removes what is no longer needed, so that a stop at any point keeps the login.
    // The account of this record's own items; empty for a directory webcam.
    QString keychainAccount() const;
    // Stores the user name and password that differ from what the keychain is known to hold; true
    // when every store succeeded.
    bool storeKeychainItems() const;
    // Removes the items of cleared values, of an identity the record no longer has, and, once the
    // values are stored under the record's own account, those found under its address.
    void removeStaleKeychainItems() const;
    // For a record no longer bookmarked: removes every item it knows of.
    void removeKeychainItems() const;
    // Whether the login of this decoded record is not yet known to it.
    bool isLoginUnread() const;
    // The login kept here (under the record's account, or else under its address) is read when
    // needed, not now (by the picture's worker, or a screen).
    void noteLoginUnread();
    // The address this record's login is read under where its own account has none.
    QString loginAddress() const { return m_decodedUrl; }
    // Reads the login now when it is unread (blocking: for worker threads and saves).
    void readLogin() const;
    // Runs `done` on the context's thread once the login is known: at once when it is, else after a
    // worker read it. For a screen that shows or sends it.
    void readLoginLater(QObject *context, std::function<void()> done) const;

    // ---- Rows of the former versions' bookmarks database (the one-time import). The two readers
    // share one lock; without a connection they take the shared Database's.
    // A record from the row's first columns, not dirty. An id of two or more characters is kept in
    // its canonical form only (a directory id, or a UUID in upper case); any other gets a new UUID.
    static std::shared_ptr<WebcamElement> initWithPrimaryKey(qint64 rowId, SQLiteDatabase *connection = nullptr);
    // The row's other columns through the setters, once per record. A user name or password found
    // is stored in the keychain under the address (as former versions kept them); an empty one of a
    // user-defined camera is read back from there. True when every store succeeded.
    bool hydrate(SQLiteDatabase *connection = nullptr);
    // After hydrate: an address of the row brought a login other than the one the record keeps.
    bool droppedImageAddressLogin() const { return m_droppedImageLogin; }
    bool droppedLiveAddressLogin() const { return m_droppedLiveLogin; }

    // Change tracking.
    bool isDirty() const { return m_dirty; }
    void removeDirty() { m_dirty = false; }

    // Tracked setters: they mark the record dirty when the value really changes.
    // For a user-defined webcam, a user name and password written in the address move to `user`
    // and `password`; the result tells whether the address brought them.
    void setTitle(const QString &title);
    bool setUrl(const QString &url);
    bool setLiveurl(const QString &liveurl);
    void setRefererurl(const QString &refererurl);
    void setGeoRSSPoint(const QString &geoRSSPoint);
    void setWebcamtravelid(const QString &webcamtravelid);
    void setPosition(std::optional<qint64> position);
    void setType(std::optional<qint64> type);
    // These two take the boxed value: a present value that is not a number is ignored.
    void setUpdateInterval(const QVariant &updateInterval);
    void setBrowserAgentRequired(const QVariant &browserAgentRequired);

    // Fields; the setters below never touch the dirty mark.
    QString password() const
    {
        takeKnownLogin();
        return m_password;
    }
    void setPassword(const QString &password)
    {
        takeKnownLogin();
        m_password = password;
    }
    QString url() const { return m_url; }
    QString title() const { return m_title; }
    std::optional<double> distance() const { return m_distance; }
    void setDistance(std::optional<double> distance) { m_distance = distance; }
    QString refererurl() const { return m_refererurl; }
    QString liveurl() const { return m_liveurl; }
    std::optional<bool> browserAgentRequired() const { return m_browserAgentRequired; }
    std::optional<double> lastUpdateCheck() const { return m_lastUpdateCheck; }
    void setLastUpdateCheck(std::optional<double> time) { m_lastUpdateCheck = time; }
    // Row of the legacy database; set only by the legacy import.
    qint64 primaryKey() const { return m_primaryKey; }
    void setPrimaryKey(qint64 primaryKey) { m_primaryKey = primaryKey; }
    std::optional<qint64> updateInterval() const { return m_updateInterval; }
    std::optional<qint64> position() const { return m_position; }
    QString ratingcount() const { return m_ratingcount; }
    void setRatingcount(const QString &ratingcount) { m_ratingcount = ratingcount; }
    QString user() const
    {
        takeKnownLogin();
        return m_user;
    }
    void setUser(const QString &user)
    {
        takeKnownLogin();
        m_user = user;
    }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF &size) { m_imageSize = size; }
    std::optional<double> lastUpdate() const { return m_lastUpdate; }
    void setLastUpdate(std::optional<double> time) { m_lastUpdate = time; }
    std::optional<qint64> views() const { return m_views; }
    void setViews(std::optional<qint64> views) { m_views = views; }
    bool serverUpdateDone() const { return m_serverUpdateDone; }
    void setServerUpdateDone(bool done) { m_serverUpdateDone = done; }
    QString webcamtravelid() const { return m_webcamtravelid; }
    std::optional<double> lastFullscreenLoad() const { return m_lastFullscreenLoad; }
    void setLastFullscreenLoad(std::optional<double> time) { m_lastFullscreenLoad = time; }
    int networkFailures() const { return m_networkFailures; }
    void setNetworkFailures(int failures) { m_networkFailures = failures; }
    QString city() const { return m_city; }
    void setCity(const QString &city) { m_city = city; }
    QString timelapseURL() const { return m_timelapseURL; }
    void setTimelapseURL(const QString &timelapseURL) { m_timelapseURL = timelapseURL; }
    QString geoRSSPoint() const { return m_geoRSSPoint; }
    std::optional<qint64> type() const { return m_type; }
    std::optional<qint64> active() const { return m_active; }
    void setActive(std::optional<qint64> active) { m_active = active; }
    std::optional<qint64> rating() const { return m_rating; }
    void setRating(std::optional<qint64> rating) { m_rating = rating; }

    // Sets the directory's values through the setters (tracked ones mark the record dirty), then
    // runs updateActive. Used by bookmark refresh.
    void updateWebcamTravelLocation(const QString &title, std::optional<double> newLastUpdate,
                                    std::optional<double> newLastUpdateCheck, std::optional<qint64> newViews,
                                    std::optional<qint64> newRating, const QString &newRatingCount,
                                    const QString &newGeoRSSPoint, const QString &newCity,
                                    const QString &newTimelapse, const QString &newDirectURL,
                                    const QVariant &newDirectInterval, const QString &newVideoURL,
                                    std::optional<qint64> newActive, const QString &newRefererURL);

    // Fills the record from a webcam object of a directory answer (WebcamTravelAnswer::fillRecord).
    void getWebcamTravelLocation(const QJsonObject &webcam);

    // Predicates.
    // True for an empty id or one that is not an integer text (directory ids are 64-bit).
    bool isManualWebcam() const;
    bool hasGeoRSSPoint() const { return !m_geoRSSPoint.isEmpty(); }

    // A place in degrees, latitude first as geoRSSPoint has it.
    struct GeoPoint {
        double latitude = 0;
        double longitude = 0;
        bool operator==(const GeoPoint &) const = default;
    };
    // The position that markers and distances go by: geoRSSPoint's two numbers (C locale, one blank
    // between them) within the earth's degrees. None for anything else and for "0 0", which a
    // directory record keeps when its answer brought no position.
    std::optional<GeoPoint> geoPoint() const { return geoPointFromText(m_geoRSSPoint); }
    static std::optional<GeoPoint> geoPointFromText(const QString &text);
    bool hasDirectAccess() const;
    bool hasVideoAccess() const { return !m_liveurl.isEmpty(); }
    bool hasTimelapse() const { return !m_timelapseURL.isEmpty(); }
    bool isBookmarked() const;
    // Runs updateActive first.
    bool isActive();
    bool isInactive();
    bool isRemoved() const;
    // A directory webcam without a title: an imported id the directory does not know, or one it has
    // not described yet. Rows show its id and say it is not in the directory.
    bool isUndescribed() const { return m_type != WebcamSourceManual && m_title.isEmpty(); }
    // The title and place line screens show: the id and "Not in the directory" for an undescribed one.
    QString shownTitle() const { return isUndescribed() ? m_webcamtravelid : m_title; }
    QString shownPlace() const;
    // Where maps, weather and articles can go: a position that is no stand-in for none.
    bool hasUsablePosition() const { return geoPoint().has_value(); }
    // Whole seconds between now and lastUpdate.
    double currentAge() const;

    // The activity rule.
    void updateActive();

    // Comparisons with image-request dictionaries ("webcamtravelid", "url", "size").
    bool isSameAsDictionary(const QVariantMap &dictionary) const;
    bool isSameAsDictionary(const QVariantMap &dictionary, int size) const;
    bool isSameAsWebcamsTravelDictionary(const QVariantMap &dictionary, int size) const;

    // ---- Addresses. Directory paths carry the id percent-encoded; settings "DirectoryImageBaseURL",
    // "DirectoryArchiveBaseURL", "DirectoryWebBaseURL", "SharePageBaseURL" give the hosts.
    // The image of the given ImageCacheType (0 thumbnail, 1 full screen, 2 icon); thumbnails of
    // directory webcams differ between phone and tablet (ScreenTraits).
    QString getImageURL(int type, bool live) const;
    QString getDaylightURL() const;
    // `url` for a user-defined webcam; else the directory's web page (browser) or the shared link.
    QString getLocationWebURLForBrowser(bool browser) const;
    // The cache file of the image kind; empty when the id can name no file (neither a directory id
    // nor a UUID).
    QString getCacheFilename(int type) const;
    // The full-screen cache image when that file is usable, else the thumbnail's; never downloads.
    QImage getWebcamImage() const;

    // ---- Axis network cameras
    bool isAxis() const;
    ManualCameraType webcamType() const { return isAxis() ? ManualCameraAxis : ManualCameraPlain; }
    QString getAxisBaseURL() const;

    // ---- Sharing. Shared texts never carry a user name or password written in an address.
    QString getSharingText() const;
    QString getSharingTitleForEmail() const;
    QString getSharingTextForEmail() const;
    // The program's own link to the webcam: "dederu://?id=" or, for a user-defined one, "dederu://?url=".
    QString getProgramLink() const;
    // The text, the cached image and the link, each only when there is one.
    QVariantList activitySharingItems() const;

    // ---- Localized age of the newest image and update interval; the interval texts are absent
    // for a removed webcam and for a directory webcam without a direct, active image.
    QString getAgeString();
    QString getShortAgeString();
    std::optional<QString> getUpdateIntervalString() const;
    std::optional<QString> getShortUpdateIntervalString() const;

private:
    // Helpers that read and write the record's fields for it.
    friend class WebcamElementArchive;
    friend class WebcamElementKeychain;
    friend class WebcamElementLegacyRow;
    friend class WebcamElementSyncRecord;

    static constexpr qint64 kDefaultUpdateInterval = 360;

    WebcamElement() = default;
    static std::shared_ptr<WebcamElement> initNew(qint64 type, const QString &id);
    static std::shared_ptr<WebcamElement> initNew(qint64 type);

    std::optional<QString> updateIntervalText(bool shortForm) const;
    // Takes the login once another reader has read it; no keychain call.
    void takeKnownLogin() const;
    bool takeAddress(QString &field, const QString &address);

    bool m_dirty = false;
    bool m_hydrated = false;
    bool m_droppedImageLogin = false;
    bool m_droppedLiveLogin = false;
    mutable QString m_password;
    QString m_url;
    QString m_title;
    std::optional<double> m_distance;
    QString m_refererurl;
    QString m_liveurl;
    std::optional<bool> m_browserAgentRequired;
    std::optional<double> m_lastUpdateCheck;
    qint64 m_primaryKey = 0;
    std::optional<qint64> m_updateInterval;
    std::optional<qint64> m_position;
    QString m_ratingcount;
    mutable QString m_user;
    QSizeF m_imageSize{0, 0};
    std::optional<double> m_lastUpdate;
    std::optional<qint64> m_views;
    bool m_serverUpdateDone = false;
    QString m_webcamtravelid;
    std::optional<double> m_lastFullscreenLoad;
    int m_networkFailures = 0;
    QString m_city;
    QString m_timelapseURL;
    QString m_geoRSSPoint;
    std::optional<qint64> m_type;
    std::optional<qint64> m_active;
    std::optional<qint64> m_rating;

    // What the keychain holds for this record as far as it knows (read at decoding, written by a
    // save): the account and its values (empty: no item), items found under the address that wait
    // to be moved, and accounts of a former identity whose items wait for removal.
    mutable QString m_keychainAccount;
    mutable QString m_keychainUser;
    mutable QString m_keychainPassword;
    mutable QString m_addressKeychainAccount;
    mutable QStringList m_formerKeychainAccounts;
    mutable bool m_loginUnread = false;
    // The address when decoded, under which the unread login's former items are looked for.
    QString m_decodedUrl;
};
