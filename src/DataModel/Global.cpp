/*
 * Helpers without state of their own, called as static functions by the model and image code. The
 * longest path turns an HTTP date into a time: the text becomes bytes, one scan function per date
 * form walks them with a fresh scanner and fills a set of plain numbers, and calendar arithmetic
 * makes a UTC time of those. The id checks build on one another, so that the canonical text and
 * the file name test accept the same two shapes. Distance unit and search radius both hang on a
 * single locale test, which keeps them in step.
 */
#include "Global.h"

#include <array>
#include <cmath>

#include <QCryptographicHash>
#include <QPainter>
#include <QPainterPath>

#include "Foundation/Clock.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/Paths.h"

namespace {

constexpr std::array<const char *, 7> kShortWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char *, 7> kLongWeekdays = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<const char *, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The byte form of a date goes into a buffer of this size; longer texts are no date.
constexpr qsizetype kHttpDateBufferSize = 255;

// Numbers as the text gave them, not checked against the calendar. The year may still be a
// two-digit one, which dateFromHttpDateString widens before timeFromFields sees it.
struct HttpDateFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Reads one HTTP date form from the start of the bytes; every step fails on the first mismatch.
class HttpDateScanner {
public:
    explicit HttpDateScanner(const QByteArray &bytes) : m_bytes(bytes) {}

    // Moves on only after a full match, so a caller can try another text at the same place. Near
    // the end mid() returns fewer bytes, which then compare unequal.
    bool literal(const char *text)
    {
        const qsizetype length = qsizetype(qstrlen(text));
        if (m_bytes.mid(m_pos, length) != text)
            return false;
        m_pos += length;
        return true;
    }
    // The first match wins, which is enough because no name in these tables begins another of its
    // table. Without a match the index is left alone.
    template <size_t N> bool name(const std::array<const char *, N> &names, int *index = nullptr)
    {
        for (size_t i = 0; i < N; ++i) {
            if (literal(names[i])) {
                if (index)
                    *index = int(i);
                return true;
            }
        }
        return false;
    }
    // Takes exactly count digits. A failure leaves the position and the value half advanced, so
    // the scan has to be given up; each date form therefore starts with its own scanner.
    bool digits(int count, int &value)
    {
        value = 0;
        for (int i = 0; i < count; ++i, ++m_pos) {
            if (m_pos >= m_bytes.size() || m_bytes.at(m_pos) < '0' || m_bytes.at(m_pos) > '9')
                return false;
            value = value * 10 + (m_bytes.at(m_pos) - '0');
        }
        return true;
    }
    bool month(HttpDateFields &fields)
    {
        int index = 0;
        if (!name(kMonths, &index))
            return false;
        // QDate counts months from 1: "Mar" is found at index 2 and becomes 3.
        fields.month = index + 1;
        return true;
    }
    bool time(HttpDateFields &fields)
    {
        return digits(2, fields.hour) && literal(":") && digits(2, fields.minute) && literal(":")
               && digits(2, fields.second);
    }
    // asctime pads a one-digit day with a blank.
    bool asctimeDay(HttpDateFields &fields)
    {
        // The separating blank is already consumed, so in "Mar  4" this sees the second one and
        // reads a single digit. In "Mar 14" nothing matches here, the position stays, and two
        // digits are read.
        if (literal(" "))
            return digits(1, fields.day);
        return digits(2, fields.day);
    }
    bool atEnd() const { return m_pos == m_bytes.size(); }

private:
    // Only a reference: the bytes must outlive the scanner.
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

// The && chain is the grammar: it runs left to right, each step starting where the last one
// stopped. The weekday must be a known name but is not compared with the date.
bool scanRfc1123(const QByteArray &bytes, HttpDateFields &fields)
{
    HttpDateScanner s(bytes);
    return s.name(kShortWeekdays) && s.literal(", ") && s.digits(2, fields.day) && s.literal(" ")
           && s.month(fields) && s.literal(" ") && s.digits(4, fields.year) && s.literal(" ") && s.time(fields)
           && s.literal(" GMT") && s.atEnd();
}

bool scanRfc850(const QByteArray &bytes, HttpDateFields &fields)
{
    HttpDateScanner s(bytes);
    return s.name(kLongWeekdays) && s.literal(", ") && s.digits(2, fields.day) && s.literal("-")
           && s.month(fields) && s.literal("-") && s.digits(2, fields.year) && s.literal(" ") && s.time(fields)
           && s.literal(" GMT") && s.atEnd();
}

bool scanAsctime(const QByteArray &bytes, HttpDateFields &fields)
{
    HttpDateScanner s(bytes);
    return s.name(kShortWeekdays) && s.literal(" ") && s.month(fields) && s.literal(" ") && s.asctimeDay(fields)
           && s.literal(" ") && s.time(fields) && s.literal(" ") && s.digits(4, fields.year) && s.atEnd();
}

// RFC 7231 7.1.1.1: a two-digit year more than 50 years in the future means the most recent past
// year with the same two digits.
int yearFromTwoDigits(int twoDigits)
{
    const int currentYear = Clock::now().toUTC().date().year();
    int year = currentYear - currentYear % 100 + twoDigits;
    // In 2030, "85" first gives 2085, more than 2080, and so becomes 1985; "80" gives 2080,
    // exactly 50 ahead, and stays.
    if (year > currentYear + 50)
        year -= 100;
    return year;
}

// Fields out of their ranges roll over into the next unit, as calendar arithmetic does.
std::optional<QDateTime> timeFromFields(const HttpDateFields &fields)
{
    // Starting from the first of the month, only year and month can be refused here, such as year
    // 0. Day 31 of April is then 30 days after 1 April, which is 1 May.
    const QDate firstOfMonth(fields.year, fields.month, 1);
    if (!firstOfMonth.isValid())
        return std::nullopt;
    const QDateTime time = QDateTime(firstOfMonth, QTime(0, 0), Qt::UTC)
                               .addDays(fields.day - 1)
                               .addSecs(qint64(fields.hour) * 3600 + fields.minute * 60 + fields.second);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

bool usesMetricSystem(const QLocale &locale)
{
    // Both the US and the UK imperial systems of QLocale count as not metric.
    return locale.measurementSystem() == QLocale::MetricSystem;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUuidText(const QString &id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPlace ? id.at(i) != u'-' : !isHexDigit(id.at(i)))
            return false;
    }
    return true;
}

} // namespace

QString Global::stringWithCacheDirectory()
{
    return Paths::cachesDirectory() + QStringLiteral("/images");
}

QVariant Global::safeDecode(KeyedUnarchiver &coder, const QString &key)
{
    try {
        return coder.decodeObjectForKey(key);
    } catch (...) {
        return {};
    }
}

QString Global::md5(const QString &text)
{
    // Only a null text gets the fixed value; an empty one that is not null is hashed. With 16
    // characters it can't equal a digest, which has 32.
    if (text.isNull())
        return QStringLiteral("1234567890123456");
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

std::optional<QDateTime> Global::dateFromHttpDateString(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() >= kHttpDateBufferSize)
        return std::nullopt;
    HttpDateFields fields;
    // Both scans may share the fields: a scan that succeeds has written all six, so nothing of a
    // failed one remains.
    if (scanRfc1123(bytes, fields) || scanAsctime(bytes, fields))
        return timeFromFields(fields);
    fields = {};
    if (scanRfc850(bytes, fields)) {
        fields.year = yearFromTwoDigits(fields.year);
        return timeFromFields(fields);
    }
    return std::nullopt;
}

QString Global::getDistanceType()
{
    return getDistanceType(QLocale::system());
}

QString Global::getDistanceType(const QLocale &locale)
{
    return usesMetricSystem(locale) ? QStringLiteral("km") : QStringLiteral("miles");
}

int Global::getNearbyRange()
{
    return getNearbyRange(QLocale::system());
}

int Global::getNearbyRange(const QLocale &locale)
{
    return usesMetricSystem(locale) ? 200 : 130;
}

QImage Global::roundCornersOfImage(const QImage &image, int radius)
{
    if (image.isNull())
        return image;
    QImage rounded(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
    // The pixels could not be allocated; the caller gets the image with its corners uncut.
    if (rounded.isNull())
        return image;
    // A new QImage has undefined pixels, and those outside the clip path are never painted.
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        if (radius > 0) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rounded.rect()), radius, radius);
            painter.setClipPath(path);
        }
        // Both rectangles are in pixels, so the image is copied one to one whatever its device
        // pixel ratio, and the radius counts pixels too.
        painter.drawImage(QRectF(rounded.rect()), image, QRectF(image.rect()));
    }
    // Set after painting, since the painter would otherwise scale its coordinates by the ratio.
    rounded.setDevicePixelRatio(image.devicePixelRatio());
    return rounded;
}

bool Global::isDirectoryId(const QString &id)
{
    // One text per webcam: "01" would be another webcam than "1" to every comparison.
    if (id.isEmpty() || (id.size() > 1 && id.front() == u'0'))
        return false;
    // Compared with the ASCII digits, as QChar::isDigit would also take those of other scripts.
    for (const QChar c : id) {
        if (c < u'0' || c > u'9')
            return false;
    }
    // Eighteen digits always fit in 64 bits; only longer ids need the conversion.
    if (id.size() <= 18)
        return true;
    bool fits = false;
    // Signed 64 bits: 9223372036854775807 passes, one more does not.
    id.toLongLong(&fits);
    return fits;
}

QString Global::canonicalId(const QString &id)
{
    if (isDirectoryId(id))
        return id;
    return isUuidText(id) ? id.toUpper() : QString();
}

bool Global::isFileSafeId(const QString &id)
{
    return isDirectoryId(id) || isUuidText(id);
}

bool Global::isNumber(const QVariant &value)
{
    // Goes by the stored type, not by what could be converted; an invalid variant falls to the
    // default.
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool Global::isOnEarth(double latitude, double longitude)
{
    // Written so that NaN fails too.
    return std::abs(latitude) <= 90 && std::abs(longitude) <= 180;
}
