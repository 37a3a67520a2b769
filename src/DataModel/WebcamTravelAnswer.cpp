/*
 * Turns the JSON answer of a webcam directory into a page of webcam objects and copies the values
 * of such an object into a webcam record. A fast simdjson reader goes first, and Qt's JSON reader
 * takes over when the fast one cannot decide. Both fill the same array of fields, one slot for
 * each known member, so filling a record works the same whichever of them ran. Values are checked
 * only when they are taken from their slots, where one of an unusable kind counts as missing.
 */
#include "WebcamTravelAnswer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <cmath>
#include <cstring>
#include <limits>

#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringBuilder>
#include <QUrl>

#include <simdjson.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "FastJsonReading.h"
#include "Global.h"
#include "PlainAddress.h"
#include "StringHelpers.h"
#include "WebcamElement.h"

namespace {

// This and the readers below are templates because they take Qt's JSON values as well as the Field
// of a WebcamObject, which answer the same questions about kind and value.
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
    // The limit lies just under 2^63, about 9.22e18, so the cast below cannot overflow. The
    // fraction is cut toward zero: 4.9 gives 4 and -4.9 gives -4.
    if (!number || std::fabs(*number) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(*number));
}

// A count may come as a number or as a decimal text; one too long for 64 bits is very large.
template <typename Value>
qint64 countOf(const Value &value)
{
    std::optional<qint64> count = integerOf(value);
    if (value.isString() && StringHelpers::isInteger(value.toString())) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok);
        count = ok ? parsed : text.startsWith(QLatin1Char('-')) ? 0 : std::numeric_limits<qint64>::max();
    }
    // A missing count, a text that is no integer and a negative number all give 0, so callers
    // never see a count below zero.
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
            // 1501 and 150.5 are taken from the buffer, while 1500 has no decimal point and ends
            // in a zero, so it goes to Qt. So does 0, which is below the lower limit.
            if (error == std::errc() && (std::find(m_buffer.data(), end, '.') != end || end[-1] != '0')) {
                m_size = end - m_buffer.data();
                return;
            }
        }
        m_text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    // A coordinate given as a decimal text.
    explicit NumberText(QString text) : m_text(std::move(text)) {}

    // An m_size of 0 means that the text is in m_text; the buffer then holds nothing to use.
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
    // Long enough for the numbers it takes: a sign, two leading zeros, a point and 17 digits make
    // 21 characters.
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
    // A text keeps its digits as given apart from the spaces around it, so "48.20" does not lose
    // its last zero.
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
    // One bad character drops the whole referer; it is not cut or cleaned, so a record never gets
    // half of one.
    return text && isHeaderSafe(*text) ? text : std::nullopt;
}

template <typename Value>
std::optional<QString> addressOf(const Value &value)
{
    const std::optional<QString> text = textOf(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    // An address that PlainAddress reads is taken without building a QUrl. Any other has to be a
    // strictly valid http or https address with a host. Either way the text is returned as it
    // came, not in a normalized form.
    if (PlainAddress::read(*text))
        return text;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return text;
}

using Member = WebcamTravelAnswer::WebcamObject::Member;

} // namespace

// Each value is the index of the member's slot in m_fields, so the values run from 0 without gaps.
// WebcamId has to stay last, because the assertion below derives the number of slots from it.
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
    // Entry n counts the names shorter than n, which in a table sorted by length is the index of
    // the first name with n characters. Two names have 3 characters and one has 4, so entries 3, 4
    // and 5 are 0, 2 and 3, and a key of 4 characters is compared with index 2 only, "city".
    std::array<qsizetype, 25> starts{};
    for (std::size_t length = 0; length < starts.size(); ++length)
        starts[length] = std::count_if(kMemberNames.begin(), kMemberNames.end(),
                                       [length](const MemberName &known) { return std::size_t(known.name.size()) < length; });
    return starts;
}();
// The lookup takes the names of one length as one unbroken run; a name out of order would be
// missed or compared with keys of another length.
static_assert(std::is_sorted(kMemberNames.begin(), kMemberNames.end(),
                             [](const MemberName &a, const MemberName &b) { return a.name.size() < b.name.size(); }));
// The longest name has 23 characters. Its run starts at entry 23 and ends at entry 24, which takes
// 25 entries; a longer name needs a longer table.
static_assert(kMemberNames.back().name.size() + 2 == kNamesByLength.size());

// The names of each length are compared with keys of that length only.
template <typename Key, typename Equal>
std::optional<Member> memberNamed(const Key &key, Equal equal)
{
    // Keys longer than the longest name stop here, which keeps the index key.size() + 1 below
    // inside the table: 23 characters pass and 24 do not. An empty key passes and finds an empty
    // run.
    if (qsizetype(key.size()) >= qsizetype(kNamesByLength.size()) - 1)
        return std::nullopt;
    const auto first = kMemberNames.begin() + kNamesByLength[key.size()];
    const auto last = kMemberNames.begin() + kNamesByLength[key.size() + 1];
    for (auto known = first; known != last; ++known) {
        if (equal(key, known->name))
            return known->member;
    }
    return std::nullopt;
}

std::optional<Member> memberNamed(QStringView key)
{
    return memberNamed(key, [](QStringView key, QLatin1StringView name) { return key == name; });
}

// A key as simdjson gives it, in UTF-8: no name has other than ASCII letters.
std::optional<Member> memberNamed(std::string_view key)
{
    return memberNamed(key, [](std::string_view key, QLatin1StringView name) {
        // The lookup offers only names as long as the key, so comparing key.size() bytes reads
        // past the end of neither.
        return std::memcmp(key.data(), name.data(), key.size()) == 0;
    });
}

// Members of a webcam object that belong to its movie object instead.
bool isMovieMember(Member member)
{
    return member == Member::Available || member == Member::FormatMp4;
}

using Field = WebcamTravelAnswer::WebcamObject::Field;

// A value as simdjson read it. Integers become doubles as Qt's reader makes them.
Field fieldOf(simdjson::dom::element value)
{
    // Each value_unsafe below asks for the very type its case has matched, so there is no error
    // left to check.
    switch (value.type()) {
    case simdjson::dom::element_type::STRING:
        return Field::text(FastJsonReading::text(value.get_string().value_unsafe()));
    case simdjson::dom::element_type::INT64:
        return Field::number(double(value.get_int64().value_unsafe()));
    case simdjson::dom::element_type::UINT64:
        return Field::number(double(value.get_uint64().value_unsafe()));
    case simdjson::dom::element_type::DOUBLE: {
        // Qt's reader keeps a zero as the integer 0, whatever its sign.
        const double number = value.get_double().value_unsafe();
        return Field::number(number == 0.0 ? 0.0 : number);
    }
    case simdjson::dom::element_type::OBJECT:
        return Field::object();
    // Arrays, booleans and null: the member is there but has no value the readers above would
    // take.
    default:
        return Field::other();
    }
}

// The parser keeps its buffers for the next answer, unless this one was far larger than answers are.
constexpr std::size_t kKeptParserCapacity = 1 << 20;

} // namespace

// The decided flag separates a final "nothing" from "could not tell". A well-formed answer whose
// status is not "ok" gives nothing at once, while a body simdjson fails on is parsed again by Qt,
// whose verdict then counts.
std::optional<WebcamTravelAnswer::Page> WebcamTravelAnswer::parse(const QByteArray &body)
{
    bool decided = false;
    std::optional<Page> page = parseFast(body, decided);
    return decided ? std::move(page) : parseDocument(body);
}

std::optional<WebcamTravelAnswer::Page> WebcamTravelAnswer::parseFast(const QByteArray &body, bool &decided)
{
    // Here and after a parser error below, decided is still false, so parse turns to Qt's reader.
    if (FastJsonReading::mayReadOtherwise(body))
        return std::nullopt;
    // One parser for each thread, as a parser cannot serve two parses at once and reusing it saves
    // allocating its buffers. The elements point into the parser's own document, so root and all
    // that is taken from it hold only until the next parse or until the parser is replaced.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    const simdjson::error_code error = parser.parse(body.constData(), std::size_t(body.size())).get(root);
    // Runs on leaving the function, whichever return is taken. Replacing the parser any earlier
    // would destroy the document while its elements are still being read.
    const auto release = qScopeGuard([] {
        if (parser.capacity() > kKeptParserCapacity)
            parser = simdjson::dom::parser();
    });
    if (error)
        return std::nullopt;
    // The body is well-formed JSON from here on, so each return below is final, with a page or
    // without one.
    decided = true;
    simdjson::dom::object answer;
    // get returns an error code, so a true result means that the value is of another kind. The
    // same test is used for the list, the array, the entries and the movie below.
    if (root.get_object().get(answer) || answer.size() == 0)
        return std::nullopt;
    // Qt's reader keeps the last of members of one name.
    std::optional<simdjson::dom::element> status, webcams;
    for (const simdjson::dom::key_value_pair member : answer) {
        if (member.key == "status")
            status = member.value;
        else if (member.key == "webcams")
            webcams = member.value;
    }
    if (!status || !status->is_string() || status->get_string().value_unsafe() != "ok")
        return std::nullopt;
    Page page;
    simdjson::dom::object list;
    // An "ok" answer without a webcams object is still an answer: it gives a page without webcams,
    // not nothing.
    if (!webcams || webcams->get_object().get(list))
        return page;
    std::optional<simdjson::dom::element> count, entries;
    for (const simdjson::dom::key_value_pair member : list) {
        if (member.key == "count")
            count = member.value;
        else if (member.key == "webcam")
            entries = member.value;
    }
    if (count)
        page.count = countOf(fieldOf(*count));
    simdjson::dom::array array;
    if (!entries || entries->get_array().get(array))
        return page;
    // Counts every element of the array, also those skipped below for not being objects, so it can
    // be larger than the number of webcams in the page.
    page.entries = qsizetype(array.size());
    page.webcams.reserve(array.size());
    for (const simdjson::dom::element entry : array) {
        simdjson::dom::object webcam;
        if (entry.get_object().get(webcam))
            continue;
        WebcamObject &object = page.webcams.emplace_back();
        for (const simdjson::dom::key_value_pair member : webcam) {
            const std::optional<Member> known = memberNamed(member.key);
            if (!known || isMovieMember(*known))
                continue;
            // Setting a slot again overwrites it, so the last of repeated members wins here as
            // well.
            object.set(*known, fieldOf(member.value));
            if (*known != Member::Timelapse)
                continue;
            // A repeated timelapse replaces the earlier one as a whole. If the first had
            // "available" and the second did not, the first one's value would otherwise stay and
            // be taken for the second's.
            object.set(Member::Available, Field());
            object.set(Member::FormatMp4, Field());
            simdjson::dom::object movie;
            if (member.value.get_object().get(movie))
                continue;
            for (const simdjson::dom::key_value_pair movieMember : movie) {
                const std::optional<Member> movieKnown = memberNamed(movieMember.key);
                if (movieKnown && isMovieMember(*movieKnown))
                    object.set(*movieKnown, fieldOf(movieMember.value));
            }
        }
        // Only after the loop, since a later webcamid may have replaced an earlier one.
        object.takeId();
    }
    return page;
}

// Keeps the same rules as parseFast by way of Qt's reader. A change to what one of them accepts
// has to be made in the other too, or the result would depend on which of them happened to read
// the answer.
std::optional<WebcamTravelAnswer::Page> WebcamTravelAnswer::parseDocument(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || document.object().isEmpty())
        return std::nullopt;
    const QJsonObject answer = document.object();
    if (answer.value(QLatin1String("status")) != QLatin1String("ok"))
        return std::nullopt;
    // toObject and toArray give an empty container for a missing value or one of another kind, so
    // such an answer ends as a page with count 0 and no entries.
    const QJsonObject webcams = answer.value(QLatin1String("webcams")).toObject();
    Page page;
    page.count = countOf(webcams.value(QLatin1String("count")));
    const QJsonArray entries = webcams.value(QLatin1String("webcam")).toArray();
    page.entries = entries.size();
    page.webcams.reserve(std::size_t(entries.size()));
    for (const QJsonValueConstRef entry : entries) {
        if (entry.isObject())
            page.webcams.emplace_back(entry.toObject());
    }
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
    // isLetter also accepts letters such as "é", so the range is tested as well. The key below
    // depends on that: it has only 8 bits for each letter of the code.
    if (code.size() != 2 || !code.at(0).isLetter() || !code.at(1).isLetter() || code.at(0).unicode() > 0x7f
        || code.at(1).unicode() > 0x7f)
        return {};
    // The locale data answer slowly and every record of an answer asks; there are few codes. The key
    // is the language, script and territory the locale's name is made of, and the code in capitals:
    // building the name for each record would cost more than the lookup.
    const auto upper = [](QChar c) { return quint64(c.unicode() & ~0x20u); };
    // Language, script and territory take 16 bits each and the code the lowest 16. Clearing bit
    // 0x20 turns a small ASCII letter into its capital, so "at" and "AT" both end in 0x4154 and
    // share one entry.
    const quint64 key = quint64(locale.language()) << 48 | quint64(locale.script()) << 32
                        | quint64(locale.territory()) << 16 | upper(code.at(0)) << 8 | upper(code.at(1));
    static QMutex mutex;
    static QHash<quint64, QString> names;
    // Held through the ICU call as well, so threads asking for the same new key do not look it up
    // twice.
    QMutexLocker locker(&mutex);
    const auto known = names.constFind(key);
    if (known != names.constEnd())
        return *known;
    const QString name = icuCountryName(code, locale.name());
    // An empty name is kept too, so a code unknown to ICU is asked for only once in each locale.
    names.insert(key, name);
    return name;
}

QString WebcamTravelAnswer::icuCountryName(const QString &code, const QString &localeName)
{
    const QByteArray region = code.toUpper().toLatin1();
    // The language is left empty, as only the region's name is wanted; the second locale says in
    // which language to give it.
    const icu::Locale place("", region.constData());
    const icu::Locale language(localeName.toLatin1().constData());
    icu::UnicodeString name;
    place.getDisplayCountry(language, name);
    // ICU's buffer holds UTF-16 as QString does but need not end in a zero, so the length goes
    // along. The text is copied, because name and its buffer end with this function.
    const QString text = QString(reinterpret_cast<const QChar *>(name.getBuffer()), name.length());
    // ICU answers the code itself for a region it has no name for.
    if (text.isEmpty() || text == QLatin1String(region))
        return {};
    return text;
}

// Goes through a WebcamObject, so a single JSON object follows the same rules as one read from a
// page.
void WebcamTravelAnswer::fillRecord(WebcamElement &record, const QJsonObject &webcam, const QLocale &locale)
{
    WebcamObject(webcam).fillRecord(record, locale);
}

WebcamTravelAnswer::WebcamObject::Field::Field(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        m_kind = Kind::String;
        m_text = value.toString();
        break;
    case QJsonValue::Double:
        m_kind = Kind::Number;
        m_number = value.toDouble();
        break;
    case QJsonValue::Object:
        // Only the kind is kept. What a movie object contains goes into slots of its own, filled
        // by whoever reads the webcam.
        m_kind = Kind::Object;
        break;
    // Sets nothing, so a value that is not there is not turned into Other, as null, booleans and
    // arrays are.
    case QJsonValue::Undefined:
        break;
    default:
        m_kind = Kind::Other;
    }
}

WebcamTravelAnswer::WebcamObject::Field WebcamTravelAnswer::WebcamObject::Field::text(QString text)
{
    Field field;
    field.m_kind = Kind::String;
    field.m_text = std::move(text);
    return field;
}

WebcamTravelAnswer::WebcamObject::Field WebcamTravelAnswer::WebcamObject::Field::number(double number)
{
    Field field;
    field.m_kind = Kind::Number;
    field.m_number = number;
    return field;
}

WebcamTravelAnswer::WebcamObject::Field WebcamTravelAnswer::WebcamObject::Field::object()
{
    Field field;
    field.m_kind = Kind::Object;
    return field;
}

WebcamTravelAnswer::WebcamObject::Field WebcamTravelAnswer::WebcamObject::Field::other()
{
    Field field;
    field.m_kind = Kind::Other;
    return field;
}

// A QJsonObject holds each key once, so no movie values of an earlier timelapse have to be cleared
// here, as parseFast does.
WebcamTravelAnswer::WebcamObject::WebcamObject(const QJsonObject &object)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::optional<Member> member = memberNamed(QStringView(it.key()));
        if (!member || isMovieMember(*member))
            continue;
        const QJsonValue value = it.value();
        set(*member, Field(value));
        if (*member != Member::Timelapse || !value.isObject())
            continue;
        const QJsonObject movie = value.toObject();
        const auto available = movie.constFind(QLatin1StringView("available"));
        if (available != movie.constEnd())
            set(Member::Available, Field(available.value()));
        const auto format = movie.constFind(QLatin1StringView("format_mp4"));
        if (format != movie.constEnd())
            set(Member::FormatMp4, Field(format.value()));
    }
    takeId();
}

void WebcamTravelAnswer::WebcamObject::set(Member member, Field value)
{
    m_fields[std::size_t(member)] = std::move(value);
}

const WebcamTravelAnswer::WebcamObject::Field &WebcamTravelAnswer::WebcamObject::value(Member member) const
{
    return m_fields[std::size_t(member)];
}

// Checks the id once and keeps the result, so it has to run after the fields are set. A missing
// id, or one that is no directory id, leaves m_webcamId empty, and fillRecord then does not touch
// the record's id.
void WebcamTravelAnswer::WebcamObject::takeId()
{
    m_webcamId = directoryId(value(Member::WebcamId));
}

// Calls a setter only for a usable value, so a record filled before keeps what this answer lacks;
// the city text is the exception, as it is also set when country and city are missing. The order
// counts for addresses and intervals, where a later setter replaces what an earlier one stored.
void WebcamTravelAnswer::WebcamObject::fillRecord(WebcamElement &record, const QLocale &locale) const
{
    const auto member = [this](Member name) -> const Field & { return value(name); };

    if (m_webcamId)
        record.setWebcamtravelid(*m_webcamId);
    if (const std::optional<QString> title = textOf(member(Member::Title)))
        record.setTitle(*title);

    // The short names win over the long ones.
    std::optional<NumberText> latitude = coordinateOf(member(Member::Lat));
    // The long name is tried also when the short one is there but unusable, and each coordinate
    // falls back by itself.
    if (!latitude)
        latitude = coordinateOf(member(Member::Latitude));
    std::optional<NumberText> longitude = coordinateOf(member(Member::Lng));
    if (!longitude)
        longitude = coordinateOf(member(Member::Longitude));

    // One time serves as both the last update and the last check; when plausibleTime gives none,
    // both stay as they were.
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
    if (integerOf(member(Member::Available)) == 1) {
        if (const std::optional<QString> timelapseURL = addressOf(member(Member::FormatMp4)))
            record.setTimelapseURL(*timelapseURL);
    }

    if (const std::optional<qint64> ratingCount = integerOf(member(Member::RatingCount)))
        record.setRatingcount(QString::number(*ratingCount));
    // Set only when both coordinates are usable, latitude first: 48.2 and 16.37 become "48.2
    // 16.37".
    if (latitude && longitude) {
        QString point;
        point.reserve(latitude->size() + 1 + longitude->size());
        latitude->appendTo(point);
        point.append(QLatin1Char(' '));
        longitude->appendTo(point);
        record.setGeoRSSPoint(point);
    }
    // With an English locale, code "AT" and city "Vienna" give "Austria, Vienna", and without a
    // code the text is ", Vienna". A code without a known name leaves the record's city as it was.
    if (country)
        record.setCity(*country % QLatin1StringView(", ") % city);
    if (const std::optional<qint64> active = integerOf(member(Member::Active)))
        record.setActive(*active);

    // From the least to the most preferred: each usable address replaces the one before, so
    // direct_url wins over original_url, and that one over image_url.
    for (const Member key : {Member::ImageUrl, Member::OriginalUrl, Member::DirectUrl}) {
        if (const std::optional<QString> url = addressOf(member(key)))
            record.setUrl(*url);
    }
    if (const std::optional<qint64> interval = integerOf(member(Member::DirectInterval)))
        record.setUpdateInterval(*interval);

    const std::optional<QString> referer = refererOf(member(Member::DirectReferer));
    const std::optional<QString> refererURL = addressOf(member(Member::DirectRefererUrl));
    const std::optional<qint64> refererInterval = integerOf(member(Member::DirectRefererInterval));
    // These three belong together and count only as a full set, which then replaces the address
    // and interval set above. With the interval missing, for example, the referer and its address
    // are ignored and direct_url stays.
    if (referer && refererURL && refererInterval) {
        record.setRefererurl(*referer);
        record.setUrl(*refererURL);
        record.setUpdateInterval(*refererInterval);
    }
    if (const std::optional<QString> liveurl = addressOf(member(Member::MjpegUrl)))
        record.setLiveurl(*liveurl);
    // Comes last, so that it works on the values all the setters above have left in the record.
    record.updateActive();
}
