/*
 * Turns a number of seconds into a localized text in the largest unit that fits. Each function
 * picks the unit by fixed limits, rounds down by integer division, and uses either a text for one
 * unit or a counted text that gets the number. Nothing is stored between calls.
 */
#include "WebcamAgeTexts.h"

#include "Foundation/Bundle.h"

namespace {

QString localized(TextKey key)
{
    return Bundle::localizedString(key);
}

QString localized(CountedTextKey key, qint64 count)
{
    return Bundle::localizedString(key, count);
}

} // namespace

QString WebcamAgeTexts::age(qint64 seconds)
{
    // Zero and negative ages also give the text for one second.
    if (seconds < 60)
        return seconds <= 1 ? localized("WebcamAgeSecond"_tk) : localized("WebcamAgeSeconds"_tkn, seconds);
    // From 60 to 119 seconds is one minute; 120 is the first to give a count, 2.
    if (seconds < 3600)
        return seconds <= 119 ? localized("WebcamAgeMinute"_tk) : localized("WebcamAgeMinutes"_tkn, seconds / 60);
    if (seconds < 86400) {
        const qint64 hours = seconds / 3600;
        return hours == 1 ? localized("WebcamAgeHour"_tk) : localized("WebcamAgeHours"_tkn, hours);
    }
    // Days are the largest unit: 172799 seconds is still one day, 172800 is two.
    const qint64 days = seconds / 86400;
    return days == 1 ? localized("WebcamAgeDay"_tk) : localized("WebcamAgeDays"_tkn, days);
}

QString WebcamAgeTexts::shortAge(qint64 seconds)
{
    // The limits match those of age(), so the long and the short text of one age name the same
    // unit and number.
    if (seconds < 60)
        return seconds > 1 ? localized("WebcamUpdateSecondsShort"_tkn, seconds)
                           : localized("WebcamUpdateSecondShort"_tk);
    if (seconds < 3600)
        return seconds >= 120 ? localized("WebcamUpdateMinutesShort"_tkn, seconds / 60)
                              : localized("WebcamUpdateMinuteShort"_tk);
    if (seconds <= 86399) {
        const qint64 hours = seconds / 3600;
        return hours == 1 ? localized("WebcamUpdateHourShort"_tk) : localized("WebcamUpdateHoursShort"_tkn, hours);
    }
    const qint64 days = seconds / 86400;
    return days == 1 ? localized("WebcamUpdateDayShort"_tk) : localized("WebcamUpdateDaysShort"_tkn, days);
}

// shortForm only chooses the key, not the unit or the number. Unlike the ages, hours are the
// largest unit here, so 172800 seconds gives 48 hours. An interval of 0 takes the counted seconds
// text.
QString WebcamAgeTexts::updateInterval(qint64 seconds, bool shortForm)
{
    if (seconds <= 59)
        return seconds == 1
                   ? localized(shortForm ? "WebcamUpdateSecondShort"_tk : "WebcamUpdateSecond"_tk)
                   : localized(shortForm ? "WebcamUpdateSecondsShort"_tkn : "WebcamUpdateSeconds"_tkn, seconds);
    if (seconds <= 3599)
        return seconds == 60
                   ? localized(shortForm ? "WebcamUpdateMinuteShort"_tk : "WebcamUpdateMinute"_tk)
                   : localized(shortForm ? "WebcamUpdateMinutesShort"_tkn : "WebcamUpdateMinutes"_tkn, seconds / 60);
    return seconds == 3600
               ? localized(shortForm ? "WebcamUpdateHourShort"_tk : "WebcamUpdateHour"_tk)
               : localized(shortForm ? "WebcamUpdateHoursShort"_tkn : "WebcamUpdateHours"_tkn, seconds / 3600);
}
