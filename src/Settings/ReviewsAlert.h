#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

// When to invite the person to review the program: five days after the first start of this build,
// on a draw of four in ten per activation while the last run did not crash, then for three days;
// never again once the review page was opened or a configuration banned it. Decided once per
// activation of the program. Only while the review page (the "ReviewPageURL" setting) can be
// opened: without one there is no hint and no draw.
class ReviewsAlert final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewsAlert)

public:
    static inline const QString kVersionKey = QStringLiteral("reviewsAlertVersion");
    static inline const QString kStartDateKey = QStringLiteral("reviewsAlertStartDate");
    static inline const QString kStartDateShowingKey = QStringLiteral("reviewsAlertStartDateShowing");
    static inline const QString kBannedKey = QStringLiteral("reviewsAlertBanned");
    static inline const QString kUserDidRateKey = QStringLiteral("userDidRate");
    static inline const QString kReviewPageURLKey = QStringLiteral("ReviewPageURL");
    static constexpr qint64 kWaitingSeconds = 432000;
    static constexpr qint64 kShowingSeconds = 259200;
    // A draw from 0 to 9 at most this shows the hint.
    static constexpr int kChanceLimit = 3;

    // A whole number from 0 to 9.
    using RandomSource = std::function<int()>;
    using CrashedSource = std::function<bool()>;

    static ReviewsAlert &sharedInstance();
    // Tests: a fresh instance with its own draw, crash report and build.
    ReviewsAlert(RandomSource random, CrashedSource lastRunCrashed, QString build, QObject *parent = nullptr);

    // Forgets the decision of the last activation.
    void becomeActive();
    bool showReviewHint();
    // The rate row: marks the person as having rated, ends the hints and opens the review page once.
    void didSelectReviewHint();
    void setUserDidRateKey(bool rated);

    // The review page when it can be opened; empty otherwise.
    static QUrl reviewPageURL();

private:
    bool decide();

    RandomSource m_random;
    CrashedSource m_lastRunCrashed;
    QString m_build;
    std::optional<QDateTime> m_currentDate;
    bool m_showValue = false;
};
