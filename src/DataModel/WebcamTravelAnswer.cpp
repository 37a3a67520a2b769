#include "WebcamTravelAnswer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <cmath>
#include <limits>

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QStringBuilder>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Global.h"
#include "StringHelpers.h"
#include "WebcamElement.h"

namespace {

template <typename Value>
std::optional<QString> textOf(const Value &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

template <typename Value>
std::optional<double> numberOf(const Value &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

template <typename Value>
std::optional<qint64> integerOf(const Value &value)
{
    const std::optional<double> number = numberOf(value);
    if (!number || std::fabs(*number) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(*number));
}

// A count may come as a number or as a decimal text; one too long for 64 bits is very large.
qint64 countOf(const QJsonValue &value)
{
    std::optional<qint64> count = integerOf(value);
    if (value.isString() && StringHelpers::isInteger(value.toString())) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        count = ok ? parsed : text.startsWith(QLatin1Char('-')) ? 0 : std::numeric_limits<qint64>::max();
    }
    return std::max<qint64>(0, count.value_or(0));
}

// The shortest text of a number as QString::number(value, 'g', QLocale::FloatingPointShortest)
// writes it. Between a hundredth and 100,000 both rules of that form give the plain decimal that
// std::to_chars writes several times faster, when the number has no zeros before its decimal point
// that could be left out; every other number is left to Qt.
class NumberText final {
public:
    explicit NumberText(double value)
    {
        const double magnitude = std::fabs(value);
        if (magnitude >= 0.01 && magnitude < 1e5) {
            const auto [end, error] = std::to_chars(m_buffer.data(), m_buffer.data() + m_buffer.size(), value,
                                                    std::chars_format::fixed);
            if (error == std::errc() && (std::find(m_buffer.data(), end, '.') != end || end[-1] != '0')) {
                m_size = end - m_buffer.data();
                return;
            }
        }
        m_text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    // A coordinate given as a decimal text.
    explicit NumberText(QString text) : m_text(std::move(text)) {}

    qsizetype size() const { return m_size > 0 ? m_size : m_text.size(); }
    // The text stays in the buffer until it is written out: both coordinates of a point then take
    // one string, not three.
    void appendTo(QString &text) const
    {
        if (m_size > 0)
            text.append(QLatin1StringView(m_buffer.data(), m_size));
        else
            text.append(m_text);
    }

private:
    std::array<char, 32> m_buffer;
    qsizetype m_size = 0;
    QString m_text;
};

// A coordinate as the answer gave it: a number in its shortest form, or a decimal text.
template <typename Value>
std::optional<NumberText> coordinateOf(const Value &value)
{
    if (const std::optional<double> number = numberOf(value))
        return NumberText(*number);
    if (const std::optional<QString> text = textOf(value); text && StringHelpers::isFloat(*text))
        return NumberText(text->trimmed());
    return std::nullopt;
}

// A line break or another control character in a header value could add headers of its own.
bool isHeaderSafe(const QString &text)
{
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

template <typename Value>
std::optional<QString> directoryId(const Value &value)
{
    const std::optional<QString> id = textOf(value);
    return id && Global::isDirectoryId(*id) ? id : std::nullopt;
}

template <typename Value>
std::optional<QString> refererOf(const Value &value)
{
    const std::optional<QString> text = textOf(value);
    return text && isHeaderSafe(*text) ? text : std::nullopt;
}

// What each ASCII character may be in a plain address. The checks below run over every address of
// every record, so they look characters up rather than compare them one by one.
enum CharClass : unsigned char { Letter = 1, Digit = 2, Hex = 4, TailMark = 8, HostMark = 16 };

constexpr std::array<unsigned char, 128> kCharClasses = [] {
    std::array<unsigned char, 128> classes{};
    for (char c = 'a'; c <= 'z'; ++c)
        classes[std::size_t(c)] = Letter | (c <= 'f' ? Hex : 0);
    for (char c = 'A'; c <= 'Z'; ++c)
        classes[std::size_t(c)] = Letter | (c <= 'F' ? Hex : 0);
    for (char c = '0'; c <= '9'; ++c)
        classes[std::size_t(c)] = Digit | Hex;
    // Unreserved marks, sub-delimiters and the separators of path and query.
    for (const char c : std::string_view("-._~!$&'()*+,;=:/?"))
        classes[std::size_t(c)] |= TailMark;
    // What a label of a host name may hold besides letters and digits.
    classes[std::size_t('-')] |= HostMark;
    return classes;
}();

bool isClass(char16_t c, unsigned char charClass)
{
    return c < 128 && (kCharClasses[c] & charClass) != 0;
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isAsciiDigit(c.unicode()); });
}

// A label of a plain host name; long labels and encoded international names have rules of their own.
bool isPlainLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
        return false;
    return !(label.size() >= 4 && (label[0].unicode() | 0x20) == u'x' && (label[1].unicode() | 0x20) == u'n'
             && label[2] == u'-' && label[3] == u'-');
}

// Four decimal numbers of 0 to 255 without leading zeros.
bool isPlainIPv4(QStringView host)
{
    int parts = 0;
    for (const QStringView part : host.split(u'.')) {
        ++parts;
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0') || !allDigits(part)
            || part.toInt() > 255)
            return false;
    }
    return parts == 4;
}

// Path, query and fragment characters that a strict parse takes as they are.
bool isPlainTail(QStringView tail)
{
    bool fragment = false;
    const char16_t *const end = tail.utf16() + tail.size();
    for (const char16_t *c = tail.utf16(); c < end; ++c) {
        if (*c < 128 && (kCharClasses[*c] & (Letter | Digit | TailMark)))
            continue;
        if (*c == u'%') {
            if (end - c < 3 || !isClass(c[1], Hex) || !isClass(c[2], Hex))
                return false;
            c += 2;
            continue;
        }
        if (*c == u'#' && !fragment) {
            fragment = true;
            continue;
        }
        return false;
    }
    return true;
}

// Most addresses of an answer are plain http or https addresses that a strict QUrl parse would
// take; telling them apart is far cheaper than that parse, which stays for all others.
std::optional<bool> plainAddressCheck(const QString &text)
{
    // The scheme in any case, by hand: the library's case-blind comparison costs more than the rest.
    const auto lower = [&text](qsizetype i) { return char16_t(text.at(i).unicode() | 0x20); };
    if (text.size() < 7 || lower(0) != u'h' || lower(1) != u't' || lower(2) != u't' || lower(3) != u'p')
        return std::nullopt;
    qsizetype start = 4;
    if (lower(start) == u's')
        ++start;
    if (text.size() < start + 3 || text.at(start) != u':' || text.at(start + 1) != u'/' || text.at(start + 2) != u'/')
        return std::nullopt;
    start += 3;
    // One pass over the host, to the first character no plain host holds; only a port and the start
    // of the path, query or fragment may follow it. A user name, for one, is left to the full parse.
    const char16_t *const end = QStringView(text).utf16() + text.size();
    const char16_t *const hostStart = QStringView(text).utf16() + start;
    const char16_t *label = hostStart;
    const char16_t *hostEnd = hostStart;
    // Digit stays set while the label holds digits only.
    unsigned char labelClasses = Digit;
    for (;; ++hostEnd) {
        const unsigned char charClass = hostEnd < end && *hostEnd < 128 ? kCharClasses[*hostEnd] : 0;
        if (charClass & (Letter | Digit | HostMark)) {
            labelClasses &= charClass;
            continue;
        }
        // A label that no host name may have is no part of dotted numbers either.
        if (!isPlainLabel(QStringView(label, hostEnd)))
            return std::nullopt;
        if (hostEnd == end || *hostEnd != u'.')
            break;
        label = hostEnd + 1;
        labelClasses = Digit;
    }
    const QStringView host(hostStart, hostEnd);
    if (host.size() > 253 || ((labelClasses & Digit) && !isPlainIPv4(host)))
        return std::nullopt;
    const char16_t *tail = hostEnd;
    if (tail < end && *tail == u':') {
        const char16_t *const portStart = tail + 1;
        for (tail = portStart; tail < end && isAsciiDigit(*tail); ++tail) {
        }
        const QStringView port(portStart, tail);
        if (port.isEmpty() || port.size() > 5 || port.front() == u'0' || port.toInt() > 65535)
            return std::nullopt;
    }
    if (tail < end && *tail != u'/' && *tail != u'?' && *tail != u'#')
        return std::nullopt;
    if (!isPlainTail(QStringView(tail, end)))
        return std::nullopt;
    return true;
}

template <typename Value>
std::optional<QString> addressOf(const Value &value)
{
    const std::optional<QString> text = textOf(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    if (plainAddressCheck(*text))
        return text;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return text;
}

using Member = WebcamTravelAnswer::WebcamObject::Member;

} // namespace

enum class WebcamTravelAnswer::WebcamObject::Member : quint8 {
    Active,
    Available,
    City,
    Country,
    DirectInterval,
    DirectReferer,
    DirectRefererInterval,
    DirectRefererUrl,
    DirectUrl,
    FormatMp4,
    ImageUrl,
    Lat,
    LastUpdate,
    Latitude,
    Lng,
    Longitude,
    MjpegUrl,
    OriginalUrl,
    RatingAvg,
    RatingCount,
    Timelapse,
    Title,
    ViewCount,
    WebcamId,
};
static_assert(std::size_t(Member::WebcamId) + 1 == WebcamTravelAnswer::WebcamObject::kMemberCount);

class WebcamTravelAnswer::WebcamObject::Field final {
public:
    Field() = default;
    explicit Field(QJsonValueConstRef value) : m_value(value) {}

    QJsonValue::Type type() const { return m_value ? m_value->type() : QJsonValue::Undefined; }
    bool isString() const { return type() == QJsonValue::String; }
    bool isDouble() const { return type() == QJsonValue::Double; }
    QString toString() const { return m_value ? m_value->toString() : QString(); }
    double toDouble() const { return m_value ? m_value->toDouble() : 0.0; }
    QJsonObject toObject() const { return m_value ? m_value->toObject() : QJsonObject(); }

private:
    std::optional<QJsonValueConstRef> m_value;
};

namespace {

struct MemberName {
    QLatin1StringView name;
    Member member;
};

// By length, so that a name is compared with those of its own length only.
constexpr std::array kMemberNames = std::to_array<MemberName>({
    {QLatin1StringView("lat"), Member::Lat},
    {QLatin1StringView("lng"), Member::Lng},
    {QLatin1StringView("city"), Member::City},
    {QLatin1StringView("title"), Member::Title},
    {QLatin1StringView("active"), Member::Active},
    {QLatin1StringView("country"), Member::Country},
    {QLatin1StringView("latitude"), Member::Latitude},
    {QLatin1StringView("webcamid"), Member::WebcamId},
    {QLatin1StringView("available"), Member::Available},
    {QLatin1StringView("image_url"), Member::ImageUrl},
    {QLatin1StringView("longitude"), Member::Longitude},
    {QLatin1StringView("mjpeg_url"), Member::MjpegUrl},
    {QLatin1StringView("timelapse"), Member::Timelapse},
    {QLatin1StringView("direct_url"), Member::DirectUrl},
    {QLatin1StringView("format_mp4"), Member::FormatMp4},
    {QLatin1StringView("rating_avg"), Member::RatingAvg},
    {QLatin1StringView("view_count"), Member::ViewCount},
    {QLatin1StringView("last_update"), Member::LastUpdate},
    {QLatin1StringView("original_url"), Member::OriginalUrl},
    {QLatin1StringView("rating_count"), Member::RatingCount},
    {QLatin1StringView("direct_referer"), Member::DirectReferer},
    {QLatin1StringView("direct_interval"), Member::DirectInterval},
    {QLatin1StringView("direct_referer_url"), Member::DirectRefererUrl},
    {QLatin1StringView("direct_referer_interval"), Member::DirectRefererInterval},
});

// Where the names of each length start in kMemberNames; the last entry ends the table.
constexpr auto kNamesByLength = [] {
    std::array<qsizetype, 25> starts{};
    for (std::size_t length = 0; length < starts.size(); ++length)
        starts[length] = std::count_if(kMemberNames.begin(), kMemberNames.end(),
                                       [length](const MemberName &known) { return std::size_t(known.name.size()) < length; });
    return starts;
}();
static_assert(std::is_sorted(kMemberNames.begin(), kMemberNames.end(),
                             [](const MemberName &a, const MemberName &b) { return a.name.size() < b.name.size(); }));
static_assert(kMemberNames.back().name.size() + 2 == kNamesByLength.size());

std::optional<Member> memberNamed(QStringView key)
{
    if (key.size() >= qsizetype(kNamesByLength.size()) - 1)
        return std::nullopt;
    const auto first = kMemberNames.begin() + kNamesByLength[key.size()];
    const auto last = kMemberNames.begin() + kNamesByLength[key.size() + 1];
    for (auto known = first; known != last; ++known) {
        if (key == known->name)
            return known->member;
    }
    return std::nullopt;
}

// A member of a small object. The map of the object's data compares a key's length first, where the
// object's own search costs several times as much.
WebcamTravelAnswer::WebcamObject::Field memberOf(const QJsonObject &object, QLatin1StringView name)
{
    const QCborMap map = QCborMap::fromJsonObject(object);
    const auto found = map.constFind(name);
    if (found == map.constEnd())
        return {};
    return WebcamTravelAnswer::WebcamObject::Field((object.constBegin() + (found - map.constBegin())).value());
}

// Each member's name as a map key, to compare keys with.
const QCborValue &memberKey(Member member)
{
    static const auto keys = [] {
        std::array<QCborValue, WebcamTravelAnswer::WebcamObject::kMemberCount> names;
        for (const MemberName &known : kMemberNames)
            names[std::size_t(known.member)] = QCborValue(known.name);
        return names;
    }();
    return keys[std::size_t(member)];
}


} // namespace

std::optional<WebcamTravelAnswer::Page> WebcamTravelAnswer::parse(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || document.object().isEmpty())
        return std::nullopt;
    const QJsonObject answer = document.object();
    if (answer.value(QLatin1String("status")) != QLatin1String("ok"))
        return std::nullopt;
    const QJsonObject webcams = answer.value(QLatin1String("webcams")).toObject();
    Page page;
    page.count = countOf(webcams.value(QLatin1String("count")));
    page.webcams = webcams.value(QLatin1String("webcam")).toArray();
    return page;
}

std::optional<QString> WebcamTravelAnswer::webcamId(const QJsonObject &webcam)
{
    return directoryId(webcam.value(QLatin1String("webcamid")));
}

std::optional<QString> WebcamTravelAnswer::address(const QJsonValue &value)
{
    return addressOf(value);
}

QString WebcamTravelAnswer::countryName(const QString &code, const QLocale &locale)
{
    if (code.size() != 2 || !code.at(0).isLetter() || !code.at(1).isLetter() || code.at(0).unicode() > 0x7f
        || code.at(1).unicode() > 0x7f)
        return {};
    // The locale data answer slowly and every record of an answer asks; there are few codes. The key
    // is the language, script and territory the locale's name is made of, and the code in capitals:
    // building the name for each record would cost more than the lookup.
    const auto upper = [](QChar c) { return quint64(c.unicode() & ~0x20u); };
    const quint64 key = quint64(locale.language()) << 48 | quint64(locale.script()) << 32
                        | quint64(locale.territory()) << 16 | upper(code.at(0)) << 8 | upper(code.at(1));
    static QMutex mutex;
    static QHash<quint64, QString> names;
    QMutexLocker locker(&mutex);
    const auto known = names.constFind(key);
    if (known != names.constEnd())
        return *known;
    const QString name = icuCountryName(code, locale.name());
    names.insert(key, name);
    return name;
}

QString WebcamTravelAnswer::icuCountryName(const QString &code, const QString &localeName)
{
    const QByteArray region = code.toUpper().toLatin1();
    const icu::Locale place("", region.constData());
    const icu::Locale language(localeName.toLatin1().constData());
    icu::UnicodeString name;
    place.getDisplayCountry(language, name);
    const QString text = QString(reinterpret_cast<const QChar *>(name.getBuffer()), name.length());
    // ICU answers the code itself for a region it has no name for.
    if (text.isEmpty() || text == QLatin1String(region))
        return {};
    return text;
}

void WebcamTravelAnswer::fillRecord(WebcamElement &record, const QJsonObject &webcam, const QLocale &locale)
{
    WebcamObject(webcam).fillRecord(record, locale);
}

WebcamTravelAnswer::WebcamObject::WebcamObject(const QJsonObject &object, MemberOrder *order) : m_object(object)
{
    m_positions.fill(-1);
    if (order)
        findMembers(*order);
    else
        findMembers();
    m_webcamId = directoryId(value(Member::WebcamId));
}

void WebcamTravelAnswer::WebcamObject::findMembers()
{
    qint32 position = 0;
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it, ++position) {
        if (const std::optional<Member> member = memberNamed(it.key()))
            m_positions[std::size_t(*member)] = position;
    }
}

void WebcamTravelAnswer::WebcamObject::findMembers(MemberOrder &order)
{
    // A map of the object's own data, whose keys can be compared without copying them.
    const QCborMap map = QCborMap::fromJsonObject(m_object);
    MemberOrder found;
    std::size_t expected = 0;
    qint32 position = 0;
    for (auto it = map.constBegin(), end = map.constEnd(); it != end; ++it, ++position) {
        const QCborValue key = it.key();
        std::optional<Member> member;
        if (expected < order.m_size && key == memberKey(order.m_members[expected])) {
            member = order.m_members[expected++];
        } else if ((member = memberNamed(key.toString()))) {
            // Keys come in the same order in every object: those before it were left out here.
            const auto begin = order.m_members.begin();
            const auto next = std::find(begin + expected, begin + order.m_size, *member);
            if (next != begin + order.m_size)
                expected = std::size_t(next - begin) + 1;
        }
        if (member) {
            m_positions[std::size_t(*member)] = position;
            found.m_members[found.m_size++] = *member;
        }
    }
    order = found;
}

WebcamTravelAnswer::WebcamObject::Field WebcamTravelAnswer::WebcamObject::value(Member member) const
{
    const qint32 position = m_positions[std::size_t(member)];
    return position < 0 ? Field() : Field((m_object.constBegin() + position).value());
}

std::optional<QString> WebcamTravelAnswer::WebcamObject::webcamId() const
{
    return m_webcamId;
}

void WebcamTravelAnswer::WebcamObject::fillRecord(WebcamElement &record, const QLocale &locale) const
{
    const auto member = [this](Member name) { return value(name); };

    if (m_webcamId)
        record.setWebcamtravelid(*m_webcamId);
    if (const std::optional<QString> title = textOf(member(Member::Title)))
        record.setTitle(*title);

    // The short names win over the long ones.
    std::optional<NumberText> latitude = coordinateOf(member(Member::Lat));
    if (!latitude)
        latitude = coordinateOf(member(Member::Latitude));
    std::optional<NumberText> longitude = coordinateOf(member(Member::Lng));
    if (!longitude)
        longitude = coordinateOf(member(Member::Longitude));

    if (const std::optional<double> lastUpdate = WebcamElement::plausibleTime(numberOf(member(Member::LastUpdate)))) {
        record.setLastUpdate(*lastUpdate);
        record.setLastUpdateCheck(*lastUpdate);
    }
    if (const std::optional<qint64> views = integerOf(member(Member::ViewCount)))
        record.setViews(*views);
    if (const std::optional<qint64> rating = integerOf(member(Member::RatingAvg)))
        record.setRating(*rating);

    // A missing code gives an empty name; a code the locale data do not know gives none.
    std::optional<QString> country = QString();
    if (const std::optional<QString> code = textOf(member(Member::Country))) {
        const QString name = countryName(*code, locale);
        country = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
    const QString city = textOf(member(Member::City)).value_or(QString());

    // Most webcams have no movie: its address is read only when there is one.
    const QJsonObject timelapse = member(Member::Timelapse).toObject();
    if (integerOf(memberOf(timelapse, QLatin1StringView("available"))) == 1) {
        if (const std::optional<QString> timelapseURL = addressOf(memberOf(timelapse, QLatin1StringView("format_mp4"))))
            record.setTimelapseURL(*timelapseURL);
    }

    if (const std::optional<qint64> ratingCount = integerOf(member(Member::RatingCount)))
        record.setRatingcount(QString::number(*ratingCount));
    if (latitude && longitude) {
        QString point;
        point.reserve(latitude->size() + 1 + longitude->size());
        latitude->appendTo(point);
        point.append(QLatin1Char(' '));
        longitude->appendTo(point);
        record.setGeoRSSPoint(point);
    }
    if (country)
        record.setCity(*country % QLatin1StringView(", ") % city);
    if (const std::optional<qint64> active = integerOf(member(Member::Active)))
        record.setActive(*active);

    for (const Member key : {Member::ImageUrl, Member::OriginalUrl, Member::DirectUrl}) {
        if (const std::optional<QString> url = addressOf(member(key)))
            record.setUrl(*url);
    }
    if (const std::optional<qint64> interval = integerOf(member(Member::DirectInterval)))
        record.setUpdateInterval(*interval);

    const std::optional<QString> referer = refererOf(member(Member::DirectReferer));
    const std::optional<QString> refererURL = addressOf(member(Member::DirectRefererUrl));
    const std::optional<qint64> refererInterval = integerOf(member(Member::DirectRefererInterval));
    if (referer && refererURL && refererInterval) {
        record.setRefererurl(*referer);
        record.setUrl(*refererURL);
        record.setUpdateInterval(*refererInterval);
    }
    if (const std::optional<QString> liveurl = addressOf(member(Member::MjpegUrl)))
        record.setLiveurl(*liveurl);
    record.updateActive();
}
