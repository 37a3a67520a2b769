/*
 * Acts on links and imports handed to the program, follows up on a crash of the last run and
 * fetches remote settings. Actions on the window go through the shared app delegate: they are
 * scheduled as delayed calls that hold it by QPointer and do nothing once it is gone.
 * startCrashReporter has to run before the cloud-crash question is first asked, because it sets a
 * flag that the question reads and the answer is then kept. Remote settings are read back from the
 * user defaults, both before a fetch is decided on and after one succeeds.
 */
#include "App/ProgramLaunchServices.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QCoreApplication>
#include <QLocale>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>

#include "DataModel/CloudSync.h"
#include "DataModel/Database.h"
#include "DataModel/Logging.h"
#include "Services/Logger.h"
#include "DataModel/StringHelpers.h"
#include "Foundation/DelayedCall.h"
#include "App/LocationsAppDelegate.h"
#include "Settings/FBRequestWrapper.h"
#include "DataModel/Configuration.h"
#include "DataModel/LocationsList.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"
#include "Services/CrashReporter.h"
#include "Services/MailComposer.h"
#include "Services/RemoteDefaultsFetcher.h"
#include "Settings/ReviewsAlert.h"
#include "UI/AlertView.h"

static LogLevel s_programLaunchServicesLog{"LocationsAppDelegate"};

namespace {

constexpr double kLegacyImportAlertDelay = 1.0;
const QString kLegacyImportAlertCall = QStringLiteral("legacyImportAlert");
const QString kIdKey = QStringLiteral("id");
const QString kUrlKey = QStringLiteral("url");
const QString kPlaceKey = QStringLiteral("place");
const QString kImportKey = QStringLiteral("import");
const QString kImportFromWCTKey = QStringLiteral("importfromwct");

// In the order the keys are tried.
const QStringList kKeys{kIdKey, kUrlKey, kPlaceKey, kImportKey, kImportFromWCTKey};

} // namespace

// Looks at the scheme alone, so a link that passes here may still be one that linkAction refuses.
bool ProgramLaunchServices::isProgramScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("dederu") || scheme == QLatin1String("zuvarivovu");
}

namespace {

// The key is one of kKeys, in lower case; the value is decoded and not empty, so openLink uses
// both without checking again.
struct LinkAction {
    QString key;
    QString value;
};

// The key a link stands for and its decoded value: a link of either scheme in the form
// "scheme://?key=value" (the scheme and keys in any case) whose first key is one of the five, the
// first of the five it holds acted on, with a value that decodes and is not empty, and an integer
// for "id". None for any other link: the first start and the program running take the same links.
std::optional<LinkAction> linkAction(const QUrl &url)
{
    if (!url.isValid() || !ProgramLaunchServices::isProgramScheme(url))
        return std::nullopt;
    // This lower-cased copy serves only to test the link's shape. The value is taken from the link
    // itself further down and so keeps its case.
    QString rest = url.toString(QUrl::FullyEncoded).toLower();
    rest.remove(QStringLiteral("dederu://"));
    rest.remove(QStringLiteral("zuvarivovu://"));
    if (std::none_of(kKeys.cbegin(), kKeys.cend(),
                     [&rest](const QString &key) { return rest.startsWith(QStringLiteral("?%1=").arg(key)); }))
        return std::nullopt;
    // Keys are matched in lower case. Should a link hold both "ID" and "id", the later in map
    // order replaces the other; capitals sort first, so the value of "id" stays.
    QMap<QString, QString> query;
    const QMap<QString, QString> given = StringHelpers::queryDictionary(url);
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        query.insert(it.key().toLower(), it.value());
    // The order of kKeys decides, not that of the link: "?url=a&id=5" is acted on as an id.
    const auto found = std::find_if(kKeys.cbegin(), kKeys.cend(), [&query](const QString &key) { return query.contains(key); });
    if (found == kKeys.cend())
        return std::nullopt;
    const QString value = StringHelpers::URLDecodedString(query.value(*found));
    // A refused value ends the matter, and the remaining keys are not tried: "?id=abc&url=a" gives
    // no action.
    if (value.isEmpty() || (*found == kIdKey && !StringHelpers::isInteger(value)))
        return std::nullopt;
    return LinkAction{*found, value};
}

} // namespace

// Runs the same parse as openLink and drops the result, so the two agree on which links count.
// openLink may still return false, for want of a delegate or in landscape.
bool ProgramLaunchServices::actsOnLink(const QUrl &url)
{
    return linkAction(url).has_value();
}

bool ProgramLaunchServices::handlesLink(const QUrl &url) const
{
    return actsOnLink(url);
}

// True means that the action was scheduled, not that it has been carried out; what the delayed
// calls achieve is not reported back.
bool ProgramLaunchServices::openLink(const QUrl &url)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    const std::optional<LinkAction> action = linkAction(url);
    if (!delegate || !action)
        return false;
    // The link is refused, not postponed: nothing is scheduled for later, and the caller gets the
    // same false as for a link that means nothing here.
    if (delegate->isLandscape()) {
        DDLogInfo(s_programLaunchServicesLog, QStringLiteral("A link came while the landscape pager is shown; not acted on"));
        return false;
    }
    const QString &key = action->key;
    const QString &value = action->value;

    // The key only: values may carry addresses and bookmark lists.
    DDLogEvent(s_programLaunchServicesLog, QStringLiteral("Link: %1").arg(key));
    // The delayed calls run after this function has returned, when the delegate may be gone. Each
    // holds its own copy of this pointer and checks it first.
    QPointer<LocationsAppDelegate> target(delegate);
    const auto switchTo = [delegate, target](int index) {
        DelayedCall::perform(delegate, kListSwitchDelay, [target, index] {
            if (target)
                target->autoSwitchToMainList(index);
        });
    };
    // Here "action" is the delegate's method to call and hides the parsed link of the same name.
    // The text is captured by value because it refers into that parsed link, which ends with this
    // function.
    const auto later = [delegate, target](double delay, void (LocationsAppDelegate::*action)(const QString &),
                                          const QString &text) {
        DelayedCall::perform(delegate, delay, [target, action, text] {
            if (target)
                (target.data()->*action)(text);
        });
    };
    // An id is looked up through the same text search as a place, only with a delay of its own.
    if (key == kIdKey) {
        // Switching the list and searching are two separate delayed calls. Nothing chains them, so
        // the delay constants have to keep the switch ahead of the search.
        switchTo(MainTabIndexSearch);
        later(kIdSearchDelay, &LocationsAppDelegate::searchString, value);
        return true;
    }
    if (key == kPlaceKey) {
        switchTo(MainTabIndexSearch);
        later(kActionDelay, &LocationsAppDelegate::searchString, value);
        return true;
    }
    // Only "import" and "importfromwct" are left beside "url", and both are treated alike: their
    // value goes on as UTF-8 bytes.
    if (key != kUrlKey)
        return openImport(value.toUtf8());
    switchTo(MainTabIndexBookmarks);
    later(kActionDelay, &LocationsAppDelegate::addURL, value);
    return true;
}

// Can be called directly as well as from openLink, hence its own checks for delegate and
// landscape. Only empty text is refused; the content is not examined here, so true says nothing
// about whether it can be imported.
bool ProgramLaunchServices::openImport(const QByteArray &text)
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate || text.isEmpty())
        return false;
    if (delegate->isLandscape()) {
        DDLogInfo(s_programLaunchServicesLog, QStringLiteral("An import came while the landscape pager is shown; not acted on"));
        return false;
    }
    QPointer<LocationsAppDelegate> target(delegate);
    DelayedCall::perform(delegate, kListSwitchDelay, [target] {
        if (target)
            target->autoSwitchToMainList(MainTabIndexBookmarks);
    });
    // The call keeps the bytes by value, so the caller's array need not last until the import
    // runs.
    DelayedCall::perform(delegate, kActionDelay, [target, text] {
        if (target)
            target->importBookmarks(text);
    });
    return true;
}

// Imports nothing itself: it asks the database what an import left to report and shows that in a
// single alert, or none when there is neither a problem nor a login that was not kept.
void ProgramLaunchServices::importLegacyBookmarks()
{
    Database *database = Database::sharedDatabase();
    const QString problem = database->takeImportProblem();
    const QStringList loginsNotKept = database->takeLoginsNotKept();
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if ((problem.isEmpty() && loginsNotKept.isEmpty()) || !delegate)
        return;
    // A refused file imported nothing: its problem is all there is to say.
    const QString title = problem.isEmpty() ? Bundle::localizedString("LegacyLoginsNotKeptTitle"_tk)
                                            : Bundle::localizedString("LegacyImportRefusedTitle"_tk);
    // The names are joined by the rules of the user's locale, then put into the translated
    // sentence.
    const QString text = problem.isEmpty()
                             ? Bundle::localizedString("LegacyLoginsNotKept"_tk)
                                   .arg(QLocale().createSeparatedList(loginsNotKept))
                             : problem;
    // Once the start has put its first screen up, over which the alert stays.
    QPointer<LocationsAppDelegate> target(delegate);
    // Title and text are fixed now and copied into the call; the window is asked for only when the
    // call runs.
    DelayedCall::perform(delegate, kLegacyImportAlertDelay, [target, title, text] {
        if (!target)
            return;
        auto *alert = new AlertView(title, text, Bundle::localizedString("Ok"_tk), {}, target->window());
        // The alert owns itself until it is dismissed. deleteLater is needed because it is still
        // emitting this signal when the slot runs.
        QObject::connect(alert, &AlertView::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    }, kLegacyImportAlertCall);
}

// A null answer from existingDatabase means that there is nothing to reset, and the call does
// nothing.
void ProgramLaunchServices::resetDatabase()
{
    if (Database *database = Database::existingDatabase())
        database->resetDatabase();
}

void ProgramLaunchServices::logOutSocialNetwork()
{
    FBRequestWrapper::defaultManager()->setIsLoggedIn(false);
}

void ProgramLaunchServices::moveSocialNetworkToken()
{
    FBRequestWrapper::moveStoredToken();
}

// ---- Crash reports and the cloud crash guard

ProgramLaunchServices::ProgramLaunchServices(CrashReporter *crashReporter)
    : m_crashReporter(crashReporter ? crashReporter : &CrashReporter::shared())
{
}

// Defined where RemoteDefaultsFetcher is a complete type, which deleting the fetcher made by
// std::make_unique requires.
ProgramLaunchServices::~ProgramLaunchServices() = default;

// Once the reporter is started, a further call returns at once, so the last run's crash is not
// reported twice.
void ProgramLaunchServices::startCrashReporter()
{
    CrashReporter &reporter = *m_crashReporter;
    if (reporter.isStarted())
        return;
    // A failed start is only logged. It concerns noticing a crash of this run; the crash of the
    // last one is still followed up below.
    if (!reporter.start())
        DDLogError(s_programLaunchServicesLog, QStringLiteral("Cannot write %1; a crash of this run will go unnoticed")
                                   .arg(reporter.markerFilePath()));
    // Before the model first reads cloud data, which asks whether it crashed doing so. A run that was
    // killed (no crash time) says nothing of the data it was reading.
    LocationsList::sharedLocationsList()->setDidCrashInLastSession(reporter.didCrashInLastSession() &&
                                                                   reporter.timeIntervalCrashAfterLaunch().has_value());
    if (!reporter.didCrashInLastSession())
        return;
    DDLogWarn(s_programLaunchServicesLog, QStringLiteral("Crash detected in last session!"));
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    if (!delegate)
        return;
    QPointer<LocationsAppDelegate> target(delegate);
    // Building the text asks didCrashInLastSessionInICloud, which reads the list's flag and keeps
    // its answer, so the flag has to be set before this line.
    reporter.sendReport(crashReportLogText(), delegate, [target](CrashReporter::SendOutcome outcome) {
        // A failure is logged but counts as an end too: the delegate is told in either case.
        if (outcome == CrashReporter::SendOutcome::Failed)
            DDLogError(s_programLaunchServicesLog, QStringLiteral("The crash report could not be kept"));
        if (target)
            target->crashReportSendingEnded();
    });
    // Covers a reporter that does not answer in time. Nothing here cancels this call when the
    // answer does come, so crashReportSendingEnded has to bear being called twice.
    DelayedCall::perform(delegate, kCrashReportFallbackSeconds, [target] {
        if (target)
            target->crashReportSendingEnded();
    });
}

bool ProgramLaunchServices::didCrashInLastSessionOnStartup() const
{
    // The empty optional stands for "not asked yet", so a "no" is kept just as a "yes" is.
    if (!m_didCrashOnStartup) {
        const std::optional<double> after = m_crashReporter->timeIntervalCrashAfterLaunch();
        // A crash at exactly kStartupCrashSeconds no longer counts as one at startup, nor does one
        // whose time is unknown.
        m_didCrashOnStartup = m_crashReporter->didCrashInLastSession() && after && *after < kStartupCrashSeconds;
    }
    return *m_didCrashOnStartup;
}

bool ProgramLaunchServices::didCrashInLastSessionInICloud() const
{
    // Worked out once and kept: later changes to the list's flag or to the state of CloudSync do
    // not alter the answer.
    if (!m_didCrashInICloud) {
        m_didCrashInICloud = m_crashReporter->didCrashInLastSession()
                             && m_crashReporter->timeIntervalCrashAfterLaunch().has_value()
                             && LocationsList::sharedLocationsList()->didCrashInLastSession()
                             && CloudSync::isReading();
    }
    return *m_didCrashInICloud;
}

// Tells whether a cloud crash had been counted before this one. With 0 stored it writes 1 and
// returns false; with 1 stored it writes 2 and returns true.
bool ProgramLaunchServices::countCloudCrash()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const qint64 count = defaults.integerForKey(kCloudCrashCountKey);
    defaults.setInteger(count + 1, kCloudCrashCountKey);
    // The new count is synchronized before returning, since one held in memory alone would be lost
    // if this run crashed as well.
    defaults.synchronize();
    return count > 0;
}

QString ProgramLaunchServices::crashReportLogText() const
{
    const std::optional<double> after = m_crashReporter->timeIntervalCrashAfterLaunch();
    // The seconds are rounded to a whole number: 2.6 becomes "Crash after: 3s".
    QString text = after ? QString::asprintf("Crash after: %.0fs\n", *after) : QStringLiteral("Crash after: unknown\n");
    text += QStringLiteral("iCloud Crash: %1\n").arg(didCrashInLastSessionInICloud() ? 1 : 0);
    text += QStringLiteral("Language: %1\n").arg(preferredLocalization());
    const QString log = Logging::getLogFilesContentWithMaxSize(5000);
    if (!log.isEmpty())
        text = QStringLiteral("%1Log:\n%2").arg(text, log);
    return text;
}

// Picks the translation that fits the user's languages best among those built into the resources.
QString ProgramLaunchServices::preferredLocalization()
{
    QStringList available;
    for (const QString &file : QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("dederu_*.qm")}))
        available.append(file.mid(7, file.size() - 10));
    // Each language is tried in full and then without its region before the next one: for "de-AT"
    // followed by "fr", with files for "de" and "fr", the result is "de".
    for (const QString &language : QLocale().uiLanguages()) {
        QString name = language;
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        for (const QString &candidate : {name, name.section(QLatin1Char('_'), 0, 0)}) {
            if (available.contains(candidate))
                return candidate;
        }
    }
    // Returned without checking that a file for it exists.
    return QStringLiteral("en");
}

QString ProgramLaunchServices::corruptFilePath()
{
    return Paths::documentsDirectory() + QStringLiteral("/corrupt_icloud.plist");
}

// The result of the removal is ignored, so calling this when there is no file does nothing.
void ProgramLaunchServices::cleanCorruptFile()
{
    QFile::remove(corruptFilePath());
}

// Returns as soon as the question is shown. The answer comes later through the alert's signal and
// decides whether the file is mailed or just deleted.
void ProgramLaunchServices::showAlertAskingForiCloudCorruptFile()
{
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    auto *alert = new AlertView(Bundle::localizedString("CloudCrashTitle"_tk), Bundle::localizedString("CloudCrashMessage"_tk),
                                Bundle::localizedString("No"_tk), {Bundle::localizedString("Yes"_tk)},
                                delegate ? static_cast<QObject *>(delegate->window()) : nullptr);
    alert->setTag(kCorruptFileQuestionTag);
    // The connection ends with the alert, not with this object, so this object has to outlive the
    // alert.
    QObject::connect(alert, &AlertView::clickedButtonAtIndex, alert, [this, alert](int index) {
        if (index == alert->cancelButtonIndex())
            cleanCorruptFile();
        else
            startExportiCloudCorruptData();
    });
    QObject::connect(alert, &AlertView::didDismissWithButtonIndex, alert, &QObject::deleteLater);
    alert->show();
    // Reset as soon as the question is up, whatever the answer will be: countCloudCrash starts
    // from 0 again and returns false for the next crash, true for the one after.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger(0, kCloudCrashCountKey);
    CloudSync::forgetReading();
    defaults.synchronize();
}

// Moves the file into a mail. It is deleted on each path through here, whether or not a mail can
// be sent.
void ProgramLaunchServices::startExportiCloudCorruptData()
{
    if (!MailComposer::canSendMail()) {
        cleanCorruptFile();
        return;
    }
    QFile file(corruptFilePath());
    // True when the file could be opened, even if it is empty; only a file that cannot be opened
    // leads to the mail without attachment.
    const bool hasData = file.open(QIODevice::ReadOnly);
    const QByteArray data = hasData ? file.readAll() : QByteArray();
    file.close();
    // From here on the bytes exist only in memory, so a mail that fails or is given up cannot be
    // tried again from the file.
    cleanCorruptFile();

    MailMessage message;
    message.recipients = {Configuration::stringForKey(kDeveloperMailAddressKey)};
    message.subject = QStringLiteral("Cloud Crash File Content");
    if (hasData) {
        message.body = QStringLiteral("Find attached the file that caused Cloud to crash the app.");
        message.attachments.append({data, QStringLiteral("application/x-plist"), QStringLiteral("corrupt_icloud.plist")});
        message.attachmentsRequired = true;
    } else {
        message.body = QStringLiteral("No data file available, since writing the temp file caused the app to crash also.");
    }
    LocationsAppDelegate *delegate = LocationsAppDelegate::sharedDelegate();
    QPointer<LocationsAppDelegate> target(delegate);
    MailComposer::send(message, delegate, [target](const MailComposer::Outcome &outcome) {
        // Only a failure is shown to the user; any other result passes without a word.
        if (outcome.result != MailComposer::Result::Failed || !target)
            return;
        auto *alert = new AlertView(Bundle::localizedString("PromoteMailFailed"_tk), outcome.problem,
                                    Bundle::localizedString("Ok"_tk), {}, target->window());
        QObject::connect(alert, &AlertView::didDismissWithButtonIndex, alert, &QObject::deleteLater);
        alert->show();
    });
}

// ---- Remote configuration

namespace {

// Names the accepted settings with the type each must have. A new one needs its entry here, and
// also a line in updateGroundControlFeatures if this class is to use it.
const RemoteDefaultsFetcher::AcceptedKeys kRemoteKeys{
    {ProgramLaunchServices::kGroundControlCheckIntervalKey, QMetaType::LongLong},
    {ProgramLaunchServices::kFeatureCheckForUpdatesKey, QMetaType::Bool},
    {ProgramLaunchServices::kReviewsAlertBannedKey, QMetaType::Bool},
};

} // namespace

// An empty address means that nothing is fetched: silently when no base is configured, with a log
// entry when the configured one is refused.
QUrl ProgramLaunchServices::groundControlURL()
{
    const QString base = Configuration::stringForKey(kRemoteConfigurationBaseURLKey).trimmed();
    if (base.isEmpty())
        return {};
    QString bare = base;
    while (bare.endsWith(QLatin1Char('/')))
        bare.chop(1);
    // Strict parsing makes an address with a forbidden character, such as a space, invalid as a
    // whole instead of correcting it.
    const QUrl url(QStringLiteral("%1/apps/dederu/live/gc.php?version=%2&bundle=%3&lang=%4")
                       .arg(bare, QCoreApplication::applicationVersion(), QStringLiteral("net.dederu.Dederu"), preferredLocalization()),
                   QUrl::StrictMode);
    if (!RemoteDefaultsFetcher::isAcceptableAddress(url)) {
        // The address as it stands may carry a login: the log names the reason and the host only.
        const QString reason = url.userInfo().isEmpty() ? QStringLiteral("must be an https address")
                                                        : QStringLiteral("must not carry a login");
        DDLogError(s_programLaunchServicesLog, QStringLiteral("%1 %2; nothing is fetched from host \"%3\"")
                                   .arg(kRemoteConfigurationBaseURLKey, reason, url.host()));
        return {};
    }
    return url;
}

void ProgramLaunchServices::updateGroundControlFeatures()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Looked up as an object first to tell a missing key from a stored false or 0; a missing one
    // leaves the member as it was.
    const QVariant feature = defaults.objectForKey(kFeatureCheckForUpdatesKey);
    if (feature.isValid())
        m_featureStoreUpdateCheckEnabled = defaults.boolForKey(kFeatureCheckForUpdatesKey);
    const QVariant interval = defaults.objectForKey(kGroundControlCheckIntervalKey);
    if (interval.isValid())
        m_groundControlCheckInterval = unsigned(std::clamp<qint64>(defaults.integerForKey(kGroundControlCheckIntervalKey), 0, 0xffffffffLL));
}

// More than a question: it also reloads the last check and the settings from the user defaults
// into the members.
bool ProgramLaunchServices::shouldUpdateGroundControlData()
{
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(kGroundControlLastCheckKey);
    // A stored value of another type, or an invalid date, is passed over. If no earlier time is
    // known either, the check is due.
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        m_groundControlLastCheck = stored.toDateTime();
    updateGroundControlFeatures();
    if (!m_groundControlLastCheck)
        return true;
    // The distance counts in both directions, so a last check that lies in the future after the
    // clock was set back does not block checks until then. 129600000 ms are 1.5 days: due for an
    // interval of 1, not for 2, and 0 makes each check due.
    const double days = std::fabs(double(m_groundControlLastCheck->msecsTo(Clock::now()))) / 1000.0 / 86400.0;
    return days >= double(m_groundControlCheckInterval);
}

bool ProgramLaunchServices::isFetchingGroundControl() const
{
    return m_groundControlFetcher && m_groundControlFetcher->isFetching();
}

void ProgramLaunchServices::initializeGroundControl(int checkIntervalDays)
{
    // The caller's interval, unless a configuration brought one (updateGroundControlFeatures).
    m_groundControlCheckInterval = unsigned(std::max(checkIntervalDays, 0));
    updateGroundControlFeatures();
    if (!shouldUpdateGroundControlData())
        return;
    const QUrl url = groundControlURL();
    if (url.isEmpty())
        return;
    // Made for the first fetch and kept for later ones.
    if (!m_groundControlFetcher)
        m_groundControlFetcher = std::make_unique<RemoteDefaultsFetcher>(kRemoteKeys);
    m_groundControlFetcher->fetch(url, [this](bool success, const QVariantMap &values, const QString &error) {
        // A failure leaves the time of the last check alone, so the next call finds the check
        // still due.
        if (!success) {
            DDLogInfo(s_programLaunchServicesLog, QStringLiteral("Error getting updated config: %1").arg(error));
            return;
        }
        QStringList taken;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            taken.append(QStringLiteral("%1 = %2").arg(it.key(), it.value().toString()));
        DDLogInfo(s_programLaunchServicesLog, QStringLiteral("Updated config: {%1}").arg(taken.join(QStringLiteral(", "))));
        m_groundControlLastCheck = Clock::now();
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        // Stored as a date and time, the one type shouldUpdateGroundControlData accepts when it
        // reads the key back.
        defaults.setObject(*m_groundControlLastCheck, kGroundControlLastCheckKey);
        defaults.synchronize();
        // Takes the settings from the user defaults; the values passed to this callback only feed
        // the log entry.
        updateGroundControlFeatures();
    });
}

// ---- Review hint

bool ProgramLaunchServices::showReviewHint() const
{
    return ReviewsAlert::sharedInstance().showReviewHint();
}

void ProgramLaunchServices::didSelectReviewHint()
{
    ReviewsAlert::sharedInstance().didSelectReviewHint();
}
