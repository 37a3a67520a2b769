/*
 * Decides whether the review hint shows, and remembers the answer until the program becomes active
 * again. showReviewHint asks decide at most once per activation; m_currentDate doubles as the mark
 * that an answer exists and as the time the decision uses. What must outlast a run, such as the
 * start dates and whether the person has rated, is kept in UserDefaults.
 */
#include "Settings/ReviewsAlert.h"

#include <random>

#include <QCoreApplication>

#include "DataModel/Configuration.h"
#include "Foundation/Clock.h"
#include "Foundation/UserDefaults.h"
#include "Services/AppLinks.h"
#include "Services/CrashReporter.h"
#include "UI/Application.h"

namespace {

// A missing or unreadable date counts as 0 seconds ago, so it cannot end the waiting time. A date
// in the future gives a negative number.
qint64 wholeSecondsSince(const QVariant &stored, const QDateTime &now)
{
    const QDateTime since = stored.toDateTime();
    return since.isValid() ? since.secsTo(now) : 0;
}

} // namespace

ReviewsAlert &ReviewsAlert::sharedInstance()
{
    static ReviewsAlert instance(
        [] {
            // Static, so the engine is seeded once and later draws continue its sequence.
            static std::mt19937 engine{std::random_device{}()};
            return std::uniform_int_distribution<int>(0, 9)(engine);
        },
        [] { return CrashReporter::shared().didCrashInLastSession(); }, QCoreApplication::applicationVersion());
    return instance;
}

ReviewsAlert::ReviewsAlert(RandomSource random, CrashedSource lastRunCrashed, QString build, QObject *parent)
    : QObject(parent), m_random(std::move(random)), m_lastRunCrashed(std::move(lastRunCrashed)), m_build(std::move(build))
{
    connect(&Application::sharedApplication(), &Application::didBecomeActive, this, &ReviewsAlert::becomeActive);
}

QUrl ReviewsAlert::reviewPageURL()
{
    const QString text = Configuration::stringForKey(kReviewPageURLKey).trimmed();
    const QUrl url(text, QUrl::StrictMode);
    return !text.isEmpty() && AppLinks::canOpenURL(url) ? url : QUrl();
}

void ReviewsAlert::becomeActive()
{
    if (m_currentDate) {
        m_currentDate.reset();
        m_showValue = false;
    }
}

bool ReviewsAlert::showReviewHint()
{
    if (m_currentDate)
        return m_showValue;
    // No page to open: no hint, and nothing drawn or stored.
    if (reviewPageURL().isEmpty())
        return false;
    // Must be set before decide(), which dereferences it.
    m_currentDate = Clock::now();
    m_showValue = decide();
    return m_showValue;
}

bool ReviewsAlert::decide()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QDateTime now = *m_currentDate;
    QString version = defaults.stringForKey(kVersionKey);
    if (!defaults.objectForKey(kVersionKey).isValid()) {
        version = m_build;
        defaults.setObject(version, kVersionKey);
    }
    if (!defaults.objectForKey(kStartDateKey).isValid())
        defaults.setObject(now, kStartDateKey);
    if (version != m_build) {
        defaults.setObject(now, kStartDateKey);
        return false;
    }
    if (defaults.boolForKey(kBannedKey) || defaults.boolForKey(kUserDidRateKey))
        return false;
    const QVariant showing = defaults.objectForKey(kStartDateShowingKey);
    // Once a first showing date is stored there is no further draw: the hint stays on up to 259199
    // seconds after it and is off from 259200 on.
    if (showing.isValid())
        return wholeSecondsSince(showing, now) < kShowingSeconds;
    // The order matters: the draw is made only after the waiting time and without a crash. Draws
    // of 0, 1, 2 and 3 out of 0 to 9 pass, which is four in ten.
    if (wholeSecondsSince(defaults.objectForKey(kStartDateKey), now) >= kWaitingSeconds && !m_lastRunCrashed()
        && m_random() <= kChanceLimit) {
        defaults.setObject(now, kStartDateShowingKey);
        return true;
    }
    return false;
}

void ReviewsAlert::setUserDidRateKey(bool rated)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(rated, kUserDidRateKey);
    defaults.synchronize();
}

void ReviewsAlert::didSelectReviewHint()
{
    setUserDidRateKey(true);
    m_showValue = false;
    // With a date set, showReviewHint returns the stored false for the rest of this activation
    // instead of deciding anew.
    if (!m_currentDate)
        m_currentDate = Clock::now();
    if (const QUrl url = reviewPageURL(); !url.isEmpty())
        AppLinks::openURL(url);
}
