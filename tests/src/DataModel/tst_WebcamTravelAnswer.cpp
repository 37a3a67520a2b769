/*
 * Checks how JSON answers of a webcam directory become pages and records. Two routes lead there,
 * the fast parse() and Qt's own JSON objects through parseDocument() or fillRecord(), and several
 * tests hold the two to equal results. Most tests are table-driven: a slot ending in _data adds
 * rows, and the slot of the same name runs once per row, often reading the record back as text
 * through field(). The test of library loading depends on being the first to parse in the process,
 * while the others set up what they need themselves.
 */
#include <cmath>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QTest>

#include "DataModel/FastJsonReading.h"
#include "DataModel/WebcamElement.h"
#include "DataModel/WebcamTravelAnswer.h"
#include "support/TestPaths.h"

namespace {

// Writes an optional number so that rows can compare it as text. An unset value gives "(none)",
// which stays distinct from a set zero. The 16 digits matter for times: the default of 6 would
// turn 1700000000 into 1.7e+09.
QString optionalText(const auto &value)
{
    // The conversion to double lets integer values pass through the same sign check. An integer
    // zero has no sign, so it falls through and is written as "0".
    if (value && *value == 0 && std::signbit(double(*value)))
        return QStringLiteral("-0"); // which QString::number writes as "0"
    return value ? QString::number(*value, 'g', 16) : QStringLiteral("(none)");
}

// Lets a table name the getter it wants to check, so one test body serves many members. An unknown
// name yields a marker that no row expects. Where two records are compared with each other,
// though, the marker equals itself, so a misspelt name would pass there unnoticed.
QString field(const WebcamElement &webcam, const QString &name)
{
    // A record whose id was not accepted still counts as a manual webcam, so "(manual)" is how the
    // rows see a refused id.
    if (name == QLatin1String("id")) return webcam.isManualWebcam() ? QStringLiteral("(manual)") : webcam.webcamtravelid();
    if (name == QLatin1String("title")) return webcam.title();
    if (name == QLatin1String("position")) return webcam.geoRSSPoint();
    if (name == QLatin1String("url")) return webcam.url();
    if (name == QLatin1String("referer")) return webcam.refererurl();
    if (name == QLatin1String("interval")) return optionalText(webcam.updateInterval());
    if (name == QLatin1String("live")) return webcam.liveurl();
    if (name == QLatin1String("timelapse")) return webcam.timelapseURL();
    if (name == QLatin1String("city")) return webcam.city();
    if (name == QLatin1String("views")) return optionalText(webcam.views());
    if (name == QLatin1String("rating")) return optionalText(webcam.rating());
    if (name == QLatin1String("ratingcount")) return webcam.ratingcount();
    // Both times go into one text, so a single row shows whether an update time was also stored as
    // the time of the last check.
    if (name == QLatin1String("lastupdate"))
        return optionalText(webcam.lastUpdate()) + QLatin1Char('/') + optionalText(webcam.lastUpdateCheck());
    if (name == QLatin1String("active")) return optionalText(webcam.active());
    return QStringLiteral("(unknown field)");
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, so that order is part of the
// tests. Slots ending in _data, init() and cleanup() are not tests themselves but are called
// around them.
class tst_WebcamTravelAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // First: nothing before it may parse.
    void fastReaderLoadsItsLibraryOnTheFirstParse();
    void fillsRecordFromWebcamObject_data();
    void fillsRecordFromWebcamObject();
    void readsEnvelope_data();
    void readsEnvelope();
    void bothReadersReadAlike_data();
    void bothReadersReadAlike();
    void longDigitRunsGoToQtsReaderWhereverTheyStand();
    void namesCountriesInTheUsersLanguage_data();
    void namesCountriesInTheUsersLanguage();
    void fillingMarksTheRecordChanged();
    void positionsAreWrittenInQtsShortestForm();
    void countryNamesFollowTheDefaultLanguage();
    void namesStayPerLanguage();
    void addressesAreTakenAsAStrictParseTakesThem_data();
    void addressesAreTakenAsAStrictParseTakesThem();

private:
    // Held through a pointer so that init() can build a new object and cleanup() can destroy it
    // between runs, which a plain member would not allow.
    std::unique_ptr<TestPaths> m_paths;
};

// Qt Test calls this before each test function and, in table-driven tests, before each row, so no
// run sees the paths of the one before.
void tst_WebcamTravelAnswer::init()
{
    m_paths = std::make_unique<TestPaths>();
}

// Runs after a failed check too, since a failing QCOMPARE or QVERIFY only returns from the test
// function.
void tst_WebcamTravelAnswer::cleanup()
{
    m_paths.reset();
}

// simdjson is loaded by the first parse, not by the start of a program that links the fast reader;
// that parse reads as every later one does.
void tst_WebcamTravelAnswer::fastReaderLoadsItsLibraryOnTheFirstParse()
{
    // Linux lists the files mapped into the process in /proc/self/maps, so a loaded shared library
    // shows up there by its path. If that list cannot be opened the answer is false, and the last
    // check of this test then fails rather than passing by accident.
    const auto simdjsonMapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libsimdjson.so");
    };
    // Has to come before the parse: without it, a library loaded at program start would pass the
    // final check as well.
    QVERIFY(!simdjsonMapped());
    const std::optional<WebcamTravelAnswer::Page> page =
        WebcamTravelAnswer::parse(R"({"status":"ok","webcams":{"count":7,"webcam":[{"webcamid":"1200000001"}]}})");
    QVERIFY(page);
    // The count is the number the directory reports, not the length of the array: 7 here, with a
    // single webcam listed.
    QCOMPARE(page->count, 7);
    QCOMPARE(page->webcams.size(), std::size_t(1));
    QVERIFY(simdjsonMapped());
}

// Each row gives the JSON text of one webcam, the language to fill the record in, the name of a
// getter as field() knows it, and the text expected from that getter. The record starts out new,
// so an expected default means that the member was not taken.
void tst_WebcamTravelAnswer::fillsRecordFromWebcamObject_data()
{
    QTest::addColumn<QByteArray>("webcam");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    const QString en = QStringLiteral("en_US");
    // An id counts only as a JSON text made of digits. The same digits as a JSON number, or with a
    // sign, letters or a blank among them, leave the record without an id.
    QTest::newRow("decimal id") << QByteArray(R"({"webcamid":"1234500000"})") << en << "id" << "1234500000";
    QTest::newRow("id as a number is refused") << QByteArray(R"({"webcamid":1234500000})") << en << "id" << "(manual)";
    QTest::newRow("signed id is refused") << QByteArray(R"({"webcamid":"+1234500000"})") << en << "id" << "(manual)";
    QTest::newRow("id with letters is refused") << QByteArray(R"({"webcamid":"12345abcde"})") << en << "id" << "(manual)";
    QTest::newRow("id with blanks is refused") << QByteArray(R"({"webcamid":" 1234500000"})") << en << "id" << "(manual)";
    // On a new record the old title is empty, so a title kept and a title emptied look the same in
    // this row.
    QTest::newRow("null title keeps the old one") << QByteArray(R"({"title":null})") << en << "title" << "";
    // The long names set 1 and 2, then the short "lat" replaces the 1 alone, which gives "3 2" and
    // not a lost longitude.
    QTest::newRow("lat replaces latitude only") << QByteArray(R"({"latitude":1,"longitude":2,"lat":3})") << en << "position" << "3 2";
    QTest::newRow("numbers in their shortest form") << QByteArray(R"({"lat":47.3769,"lng":-0.1276})") << en << "position" << "47.3769 -0.1276";
    QTest::newRow("positions as decimal texts") << QByteArray(R"({"lat":"46.0207","lng":"7.7491"})") << en << "position" << "46.0207 7.7491";
    // A position is stored only when both coordinates are usable. The valid "7" is dropped along
    // with the unusable text, and the record keeps its initial "0 0".
    QTest::newRow("a text that is no number is no position") << QByteArray(R"({"lat":"north\n","lng":"7"})") << en << "position" << "0 0";
    QTest::newRow("one coordinate is no position") << QByteArray(R"({"longitude":7})") << en << "position" << "0 0";
    // Several members can carry the picture address. Both direct_url and original_url win over
    // image_url when they are acceptable.
    QTest::newRow("direct_url wins over image_url") << QByteArray(R"({"image_url":"http://a.test/i.jpg","direct_url":"https://a.test/d.jpg"})") << en << "url" << "https://a.test/d.jpg";
    QTest::newRow("original_url over image_url") << QByteArray(R"({"image_url":"http://a.test/i.jpg","original_url":"http://a.test/o.jpg"})") << en << "url" << "http://a.test/o.jpg";
    // A refused address does not clear what a weaker member offers: the file address is passed
    // over and the one from image_url stays.
    QTest::newRow("address with another scheme is refused") << QByteArray(R"({"image_url":"http://a.test/i.jpg","direct_url":"file:///etc/passwd"})") << en << "url" << "http://a.test/i.jpg";
    // With one slash the rest is read as a path, so there is no host and nothing is stored.
    QTest::newRow("address without host is refused") << QByteArray(R"({"image_url":"http:/i.jpg"})") << en << "url" << "";
    // The three direct_referer members work only together. When all are present they replace the
    // address and the interval given by direct_url and direct_interval, so 60 wins over 30. With
    // the interval missing, as in twoOfThree, the record keeps d.jpg and gets no referer.
    const QByteArray referer = R"({"direct_url":"http://a.test/d.jpg","direct_interval":30,"direct_referer":"http://a.test/page","direct_referer_url":"http://a.test/r.jpg","direct_referer_interval":60})";
    QTest::newRow("referer triple: url") << referer << en << "url" << "http://a.test/r.jpg";
    QTest::newRow("referer triple: referer") << referer << en << "referer" << "http://a.test/page";
    QTest::newRow("referer triple: interval") << referer << en << "interval" << "60";
    const QByteArray twoOfThree = R"({"direct_url":"http://a.test/d.jpg","direct_interval":30,"direct_referer":"http://a.test/page","direct_referer_url":"http://a.test/r.jpg"})";
    QTest::newRow("two referer members: url stays") << twoOfThree << en << "url" << "http://a.test/d.jpg";
    QTest::newRow("two referer members: no referer") << twoOfThree << en << "referer" << "";
    // In the raw literal the \r\n stays a JSON escape and becomes a real line break only when
    // parsed, so the check has to look at the decoded text. A refused referer cancels the whole
    // triple, which is why the address is still d.jpg.
    const QByteArray injected = R"({"direct_url":"http://a.test/d.jpg","direct_referer":"http://a.test/\r\nX-Evil: 1","direct_referer_url":"http://a.test/r.jpg","direct_referer_interval":60})";
    QTest::newRow("referer with a line break: no referer") << injected << en << "referer" << "";
    QTest::newRow("referer with a line break: url stays") << injected << en << "url" << "http://a.test/d.jpg";
    QTest::newRow("referer with a tab") << QByteArray(R"({"direct_referer":"a\tb","direct_referer_url":"http://a.test/r.jpg","direct_referer_interval":60})") << en << "referer" << "";
    QTest::newRow("motion-JPEG address") << QByteArray(R"({"mjpeg_url":"http://a.test/stream"})") << en << "live" << "http://a.test/stream";
    // With a host, only the scheme check stands between these and the record.
    for (const char *address : {"ftp://a.test/live", "rtsp://a.test/live", "file://a.test/live", "httpx://a.test/live"})
        QTest::addRow("motion-JPEG at %s", address) << QStringLiteral(R"({"mjpeg_url":"%1"})").arg(QLatin1String(address)).toUtf8() << en << "live" << "";
    // The raw literal needs its own delimiter x because the text contains a closing parenthesis
    // followed by a quote, which would end a plain one early.
    QTest::newRow("motion-JPEG with another scheme") << QByteArray(R"x({"mjpeg_url":"javascript:alert(1)"})x") << en << "live" << "";
    // A time-lapse address is taken only from an object whose "available" is the number 1 and
    // whose address is not empty. The text "1", as in the row for it, does not count as available.
    QTest::newRow("time-lapse available") << QByteArray(R"({"timelapse":{"available":1,"format_mp4":"http://a.test/t.mp4"}})") << en << "timelapse" << "http://a.test/t.mp4";
    QTest::newRow("time-lapse not available") << QByteArray(R"({"timelapse":{"available":0,"format_mp4":"http://a.test/t.mp4"}})") << en << "timelapse" << "";
    QTest::newRow("time-lapse available as text") << QByteArray(R"({"timelapse":{"available":"1","format_mp4":"http://a.test/t.mp4"}})") << en << "timelapse" << "";
    QTest::newRow("time-lapse without address") << QByteArray(R"({"timelapse":{"available":1,"format_mp4":""}})") << en << "timelapse" << "";
    QTest::newRow("time-lapse not an object") << QByteArray(R"({"timelapse":"yes"})") << en << "timelapse" << "";
    // Country and city are joined by a comma and a blank, even when one of them is missing: "AT"
    // alone gives "Austria, " and neither gives ", ". A code that names no country is different,
    // as it leaves the field untouched and so empty, even with a city present.
    QTest::newRow("country and city") << QByteArray(R"({"country":"CH","city":"Zurich"})") << en << "city" << "Switzerland, Zurich";
    QTest::newRow("country and city in German") << QByteArray(R"({"country":"CH","city":"Zurich"})") << QStringLiteral("de_DE") << "city" << "Schweiz, Zurich";
    QTest::newRow("lower-case country code") << QByteArray(R"({"country":"fr","city":"Lyon"})") << en << "city" << "France, Lyon";
    QTest::newRow("unknown country leaves the city") << QByteArray(R"({"country":"QQ","city":"Nowhere"})") << en << "city" << "";
    QTest::newRow("country code of three letters") << QByteArray(R"({"country":"CHE","city":"Bern"})") << en << "city" << "";
    QTest::newRow("country only") << QByteArray(R"({"country":"AT"})") << en << "city" << "Austria, ";
    QTest::newRow("city only") << QByteArray(R"({"city":"Zurich"})") << en << "city" << ", Zurich";
    QTest::newRow("neither country nor city") << QByteArray(R"({})") << en << "city" << ", ";
    QTest::newRow("view count") << QByteArray(R"({"view_count":1234})") << en << "views" << "1234";
    // Number members are not read from texts, and a missing number shows as 0 here, not as
    // "(none)".
    QTest::newRow("view count as text is missing") << QByteArray(R"({"view_count":"1234"})") << en << "views" << "0";
    QTest::newRow("rating: integer part") << QByteArray(R"({"rating_avg":3.7})") << en << "rating" << "3";
    QTest::newRow("rating count as decimal text") << QByteArray(R"({"rating_count":42})") << en << "ratingcount" << "42";
    QTest::newRow("last update sets the check time too") << QByteArray(R"({"last_update":1700000000})") << en << "lastupdate" << "1700000000/1700000000";
    // 1.7e23 and -9.3e18 both lie outside a signed 64-bit integer, which ends near 9.22e18 on
    // either side. Such a time has to be dropped before conversion, since converting a double out
    // of range is undefined in C++.
    QTest::newRow("last update far in the future is missing") << QByteArray(R"({"last_update":1.7e23})") << en << "lastupdate" << "0/0";
    QTest::newRow("last update far in the past is missing") << QByteArray(R"({"last_update":-9.3e18})") << en << "lastupdate" << "0/0";
    QTest::newRow("last update as text is missing") << QByteArray(R"({"last_update":"1700000000"})") << en << "lastupdate" << "0/0";
    QTest::newRow("inactive") << QByteArray(R"({"active":0,"lat":1,"lng":2})") << en << "active" << "0";
    QTest::newRow("interval as text is missing") << QByteArray(R"({"direct_interval":"30"})") << en << "interval" << "0";
    QTest::newRow("a repeated member: the last counts") << QByteArray(R"({"title":"first","title":"last"})") << en << "title" << "last";
    QTest::newRow("member names are case-sensitive") << QByteArray(R"({"Title":"x","TITLE":"y"})") << en << "title" << "";
    QTest::newRow("a longer name is another member") << QByteArray(R"({"titles":"x","titl":"y"})") << en << "title" << "";
    QTest::newRow("an empty name is no member") << QByteArray(R"({"":"x","title":"y"})") << en << "title" << "y";
    // Time-lapse members count only inside the "timelapse" object, and webcam members only outside
    // it. This row and the next check one direction each.
    QTest::newRow("time-lapse members outside their object") << QByteArray(R"({"available":1,"format_mp4":"http://a.test/t.mp4"})") << en << "timelapse" << "";
    QTest::newRow("webcam members inside the time-lapse object") << QByteArray(R"({"timelapse":{"title":"x","available":1,"format_mp4":"http://a.test/t.mp4"}})") << en << "title" << "";
}

void tst_WebcamTravelAnswer::fillsRecordFromWebcamObject()
{
    QFETCH(QByteArray, webcam);
    QFETCH(QString, locale);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    const QJsonDocument document = QJsonDocument::fromJson(webcam);
    // Stops a row whose own JSON is malformed. An invalid document would give an empty object, and
    // rows that expect a default would then pass without testing anything.
    QVERIFY(document.isObject());
    const auto record = WebcamElement::initNewWebcamTravel();
    WebcamTravelAnswer::fillRecord(*record, document.object(), QLocale(locale));
    // The leading :: is needed because QFETCH declares a local QString named field, which hides
    // the helper function.
    QCOMPARE(::field(*record, field), expected);

    // The same object in a list answer, as the list reads it.
    const std::optional<WebcamTravelAnswer::Page> page =
        WebcamTravelAnswer::parse(R"({"status":"ok","webcams":{"count":1,"webcam":[)" + webcam + "]}}");
    QVERIFY(page);
    QCOMPARE(page->webcams.size(), std::size_t(1));
    // A second new record, so that values left by the first fill cannot make the checks of the
    // list route pass.
    const auto listed = WebcamElement::initNewWebcamTravel();
    page->webcams.front().fillRecord(*listed, QLocale(locale));
    QCOMPARE(::field(*listed, field), expected);
}

// An answer is accepted only when it is a complete JSON object whose status is the text "ok".
// Beyond that the reading is lenient: a missing or odd count or webcam list gives zeros, not a
// refusal. In refused rows the last two columns are placeholders.
void tst_WebcamTravelAnswer::readsEnvelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("webcams");

    // The two empty objects still count as entries although they carry no id.
    QTest::newRow("full") << QByteArray(R"({"status":"ok","webcams":{"count":250,"webcam":[{},{}]}})") << true << qint64(250) << 2;
    QTest::newRow("count as text") << QByteArray(R"({"status":"ok","webcams":{"count":"42","webcam":[{}]}})") << true << qint64(42) << 1;
    // A count too large for 64 bits stops at the largest value instead of wrapping round, and a
    // negative one becomes 0, so whoever reads the count need not expect a value below zero.
    QTest::newRow("count as huge text") << QByteArray(R"({"status":"ok","webcams":{"count":"99999999999999999999999"}})") << true << std::numeric_limits<qint64>::max() << 0;
    QTest::newRow("negative count") << QByteArray(R"({"status":"ok","webcams":{"count":-5,"webcam":[]}})") << true << qint64(0) << 0;
    QTest::newRow("count of another kind") << QByteArray(R"({"status":"ok","webcams":{"count":[3],"webcam":[]}})") << true << qint64(0) << 0;
    QTest::newRow("no webcams member") << QByteArray(R"({"status":"ok"})") << true << qint64(0) << 0;
    // A single object in place of the array is not read as a list of one: the count of 1 is kept,
    // but there are no entries.
    QTest::newRow("webcam not an array") << QByteArray(R"({"status":"ok","webcams":{"count":1,"webcam":{"webcamid":"1"}}})") << true << qint64(1) << 0;
    QTest::newRow("status fail") << QByteArray(R"({"status":"fail","webcams":{"count":1,"webcam":[{}]}})") << false << qint64(0) << 0;
    QTest::newRow("status missing") << QByteArray(R"({"webcams":{"count":1,"webcam":[{}]}})") << false << qint64(0) << 0;
    QTest::newRow("status of another kind") << QByteArray(R"({"status":true})") << false << qint64(0) << 0;
    QTest::newRow("empty object") << QByteArray("{}") << false << qint64(0) << 0;
    QTest::newRow("array") << QByteArray(R"([{"status":"ok"}])") << false << qint64(0) << 0;
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << false << qint64(0) << 0;
    QTest::newRow("cut off") << QByteArray(R"({"status":"ok","webcams":{"count":1,"webcam":[{"webcamid":"1"})") << false << qint64(0) << 0;
    // Written as an ordinary literal because a raw one would keep \xff as four characters. The
    // bytes FF and FE occur nowhere in valid UTF-8, so the whole answer is refused, not just the
    // title.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"status\":\"ok\",\"webcams\":{\"count\":1,\"webcam\":[{\"title\":\"\xff\xfe\"}]}}") << false << qint64(0) << 0;
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << 0;
}

void tst_WebcamTravelAnswer::readsEnvelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(qint64, count);
    QFETCH(int, webcams);

    const std::optional<WebcamTravelAnswer::Page> page = WebcamTravelAnswer::parse(body);
    QCOMPARE(page.has_value(), accepted);
    // A refused answer has no page to look into, and reading through an empty optional would be
    // undefined.
    if (!page)
        return;
    QCOMPARE(page->count, count);
    QCOMPARE(page->entries, webcams);
}

// Rows hold only a body and no expected result, because the reading by parseDocument() is the
// expectation. A row passes when both readers refuse the body, so its name does not say whether
// the answer is acceptable.
void tst_WebcamTravelAnswer::bothReadersReadAlike_data()
{
    QTest::addColumn<QByteArray>("body");

    // Wraps the contents of a webcam array in an accepted envelope. The count is fixed at 3
    // whatever the array holds, which does no harm as the two are read separately.
    const auto answer = [](const QByteArray &webcams) {
        return R"({"status":"ok","webcams":{"count":3,"webcam":[)" + webcams + "]}}";
    };
    const QByteArray full = R"({"webcamid":"1234500000","title":"Lake","latitude":46.5,"longitude":7.25,)"
                            R"("last_update":1700000000,"view_count":12,"rating_avg":3.5,"rating_count":4,)"
                            R"("country":"CH","city":"Bern","active":1,"image_url":"https://img.example.org/1.jpg",)"
                            R"("timelapse":{"available":1,"format_mp4":"https://movies.example.org/1.mp4"}})";
    QTest::newRow("a full webcam") << answer(full);
    // Names may be repeated at any level of the answer, and the last one has to win in both
    // readers: in a webcam, in the envelope and for the movie object.
    QTest::newRow("members named twice") << answer(R"({"webcamid":"1","title":"first","title":"second","webcamid":"2"})");
    QTest::newRow("status named twice") << QByteArray(R"({"status":"fail","status":"ok","webcams":{"count":1}})");
    QTest::newRow("status ok then fail") << QByteArray(R"({"status":"ok","status":"fail"})");
    // The last object wins as a whole and is not merged with the first: the count of 9 must not
    // outlive the second "webcams", which lists one entry and no count.
    QTest::newRow("webcams named twice") << QByteArray(R"({"status":"ok","webcams":{"count":9},"webcams":{"webcam":[{"webcamid":"3"}]}})");
    QTest::newRow("movie named twice") << answer(R"({"webcamid":"1","timelapse":{"available":1,"format_mp4":"https://a.example.org/1.mp4"},"timelapse":{"available":0}})");
    // The later value is no object at all, so an address remembered from the earlier one must not
    // remain.
    QTest::newRow("movie then not an object") << answer(R"({"webcamid":"1","timelapse":{"available":1,"format_mp4":"https://a.example.org/1.mp4"},"timelapse":true})");
    QTest::newRow("movie members outside the movie") << answer(R"({"webcamid":"1","available":1,"format_mp4":"https://a.example.org/1.mp4"})");
    // The escapes decode to "webcamid" and "title", so a reader that compared the raw bytes of a
    // name would miss both members.
    QTest::newRow("escaped names") << answer(R"({"\u0077ebcamid":"5","t\u0069tle":"esc\u00e9\n\"q\""})");
    // Only objects can be webcams, yet the array mixes in a number, a text, a null, a nested array
    // and a boolean. The readers have to agree on the number of entries as well as on the webcams.
    QTest::newRow("entries of other kinds") << answer(R"(1,"two",null,[{"webcamid":"4"}],{"webcamid":"6"},true)");
    // The large numbers are the greatest signed and unsigned 64-bit integers. The second does not
    // fit a signed type, so its reading depends on when a reader changes over to a double.
    QTest::newRow("integers, doubles and their edges")
        << answer(R"({"webcamid":"7","latitude":-0,"longitude":-0.0,"view_count":9223372036854775807,)"
                  R"("rating_avg":18446744073709551615,"last_update":1.7e9,"active":1.0,"rating_count":-1})");
    QTest::newRow("integer beyond 64 bits") << answer(R"({"webcamid":"8","view_count":123456789012345678901234567890})");
    QTest::newRow("integer of 87 digits")
        << answer(R"({"webcamid":"8","last_update":188888888888888888888888888888888888888888888888888888888888888888888888888888699979000})");
    // The smallest double above zero is about 4.9e-324 and the largest about 1.8e308, so 1e-400
    // and 1e400 fall off either end. The row of zeros reaches the same small range without an
    // exponent.
    QTest::newRow("number below a double's reach") << answer(R"({"webcamid":"9","latitude":1e-400})");
    QTest::newRow("long run of zeros") << answer(R"({"webcamid":"9","latitude":0.)" + QByteArray(400, '0') + "1}");
    QTest::newRow("small but fine number") << answer(R"({"webcamid":"9","latitude":4.6e-1,"longitude":1E-2})");
    QTest::newRow("number beyond a double's reach") << answer(R"({"webcamid":"9","latitude":1e400})");
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + answer(full);
    // Found by the fuzz harness: an escaped byte order mark opening a text, and a negative zero.
    QTest::newRow("escaped byte order mark opening an id") << answer(R"({"webcamid":"\ufeff1234500000","title":"Lake"})");
    QTest::newRow("escaped byte order mark opening an address")
        << answer(R"({"webcamid":"1234500000","image_url":"\uFEFFhttps://img.example.org/1.jpg"})");
    // Qt's reader drops a raw mark opening a text or a name, unless an escape follows in it.
    const QByteArray mark("\xEF\xBB\xBF");
    // Here the mark is six ASCII characters in the body, an escape that only decoding turns into
    // U+FEFF, whereas the rows built with the mark variable carry its three raw bytes.
    QTest::newRow("two escaped byte order marks opening a title") << answer(R"({"webcamid":"1","title":"\ufeff\ufeffLake"})");
    QTest::newRow("raw byte order mark opening a title") << answer(R"({"webcamid":"1","title":")" + mark + R"(Lake"})");
    QTest::newRow("two raw byte order marks opening a title")
        << answer(R"({"webcamid":"1","title":")" + mark + mark + R"(Lake"})");
    QTest::newRow("raw byte order mark then an escape") << answer(R"({"webcamid":"1","title":")" + mark + R"(\u00e9"})");
    QTest::newRow("raw byte order mark alone as a title") << answer(R"({"webcamid":"1","title":")" + mark + R"("})");
    QTest::newRow("raw byte order mark opening an id") << answer(R"({"webcamid":")" + mark + R"(1234500000"})");
    QTest::newRow("raw byte order mark opening a name")
        << answer(R"({"webcamid":"1",")" + mark + R"(timelapse":{"available":1,"format_mp4":"https://a.example.org/1.mp4"}})");
    // The mark decides more than a text here. If one reader kept it, the status would no longer
    // equal "ok" and that reader alone would refuse the answer.
    QTest::newRow("raw byte order mark opening the status") << R"({"status":")" + mark + R"(ok","webcams":{"count":1}})";
    QTest::newRow("raw byte order mark opening the count") << R"({"status":"ok","webcams":{"count":")" + mark + R"(12"}})";
    QTest::newRow("raw byte order mark inside a title") << answer(R"({"webcamid":"1","title":"La)" + mark + R"(ke"})");
    // These rows spell a negative zero in three ways, as a fraction, with an exponent and as an
    // integer. They can fail only because optionalText() writes the sign, since the two zeros
    // compare equal as numbers.
    QTest::newRow("negative zero as the last update") << answer(R"({"webcamid":"1234500000","last_update":-0.0})");
    QTest::newRow("negative zero with an exponent") << answer(R"({"webcamid":"1234500000","last_update":-0e0})");
    QTest::newRow("negative zero as an integer") << answer(R"({"webcamid":"1234500000","last_update":-0})");
    QTest::newRow("negative zero views") << answer(R"({"webcamid":"1234500000","view_count":-0.0,"rating_avg":-0.0})");
    QTest::newRow("text with NUL and a lone surrogate") << answer(R"({"webcamid":"10","title":"a\u0000b\ud800c"})");
    QTest::newRow("raw control character in a text") << answer("{\"webcamid\":\"11\",\"title\":\"a\x01b\"}");
    // JSON requires at least one digit after the decimal point.
    QTest::newRow("number with a bare point") << answer(R"({"webcamid":"12","latitude":1.})");
    QTest::newRow("count as text and as fraction") << QByteArray(R"({"status":"ok","webcams":{"count":" 12 ","webcam":[]}})");
    QTest::newRow("count as a fraction") << QByteArray(R"({"status":"ok","webcams":{"count":12.9,"webcam":[]}})");
    QTest::newRow("garbage after the answer") << answer(full) + "x";
    QTest::newRow("a value outside the webcams") << QByteArray(R"({"status":"ok","extra":[1,2,{"a":null}],"webcams":{"webcam":[]}})");
    // With the enclosing object, 1030 arrays make 1031 levels, while the 1023 of the next row make
    // exactly 1024. The pair puts the readers on both sides of the nesting limit.
    QByteArray deep(1030, '[');
    QTest::newRow("deep nesting outside the webcams") << R"({"status":"ok","deep":)" + deep + QByteArray(1030, ']') + "}";
    QTest::newRow("nesting at the limit") << R"({"status":"ok","deep":)" + QByteArray(1023, '[') + QByteArray(1023, ']') + "}";
}

// Runs both readers over the same bytes and compares outward results only: refusal, counts, and
// the records filled from each webcam.
void tst_WebcamTravelAnswer::bothReadersReadAlike()
{
    QFETCH(QByteArray, body);
    const std::optional<WebcamTravelAnswer::Page> fast = WebcamTravelAnswer::parse(body);
    const std::optional<WebcamTravelAnswer::Page> reference = WebcamTravelAnswer::parseDocument(body);
    QCOMPARE(fast.has_value(), reference.has_value());
    if (!fast)
        return;
    QCOMPARE(fast->count, reference->count);
    QCOMPARE(fast->entries, reference->entries);
    // Makes the loop below possible, as it uses one index for both lists. On a difference QCOMPARE
    // returns before anything is read past the end of the shorter one.
    QCOMPARE(fast->webcams.size(), reference->webcams.size());
    // Lists the names that field() knows. A member added there has to be added here too, or the
    // two readers are no longer compared on it.
    const QStringList fields{"id", "title", "position", "url", "referer", "interval", "live", "timelapse",
                             "city", "views", "rating", "ratingcount", "lastupdate", "active"};
    for (std::size_t i = 0; i < fast->webcams.size(); ++i) {
        const auto fromFast = WebcamElement::initNewWebcamTravel();
        const auto fromReference = WebcamElement::initNewWebcamTravel();
        // Both sides use the same fixed language, so country names cannot differ by locale and the
        // result does not depend on the machine.
        fast->webcams[i].fillRecord(*fromFast, QLocale(QStringLiteral("en_GB")));
        reference->webcams[i].fillRecord(*fromReference, QLocale(QStringLiteral("en_GB")));
        for (const QString &name : fields)
            QCOMPARE(::field(*fromFast, name), ::field(*fromReference, name));
        // The sign of a zero shows in a position's text.
        QCOMPARE(fromFast->geoRSSPoint(), fromReference->geoRSSPoint());
    }
}

// A run of 18 digits or more anywhere, at any length of what comes before it, leaves the body to
// Qt's reader; 17 do not, nor do runs of 17 parted by one other byte.
void tst_WebcamTravelAnswer::longDigitRunsGoToQtsReaderWhereverTheyStand()
{
    // Prefixes of 0 to 40 bytes put the start of the run at each possible offset within blocks of
    // 8, 16 or 32 bytes. A scan that steps through the body in blocks would thus be tried across
    // each kind of boundary.
    for (int before = 0; before <= 40; ++before) {
        // 17 and 18 are the two sides of the threshold. 34 and 35 are about twice that, long
        // enough to fill whole 16-byte blocks and spill over.
        for (const int run : {1, 16, 17, 18, 19, 34, 35, 40}) {
            for (const int after : {0, 1, 17}) {
                const QByteArray body = QByteArray(before, 'a') + QByteArray(run, '7') + QByteArray(after, 'b');
                // The expectation depends on the run alone, so bytes before or after it must not
                // change the answer. The message names the three lengths because these cases are
                // not table rows and would otherwise fail without saying which.
                QVERIFY2(FastJsonReading::mayReadOtherwise(body) == (run >= 18),
                         qPrintable(QStringLiteral("%1 bytes, %2 digits, %3 bytes").arg(before).arg(run).arg(after)));
            }
        }
        // 51 digits in all, but no run is longer than 17: the point and the comma must each start
        // the count afresh.
        const QByteArray parted = QByteArray(before, 'a') + QByteArray(17, '1') + '.' + QByteArray(17, '2') + ',' + QByteArray(17, '3');
        QVERIFY(!FastJsonReading::mayReadOtherwise(parted));
        // Zeros count as digits like the others, even when they add nothing to the value.
        QVERIFY(FastJsonReading::mayReadOtherwise(QByteArray(before, 'a') + QByteArray(40, '0')));
    }
    QVERIFY(!FastJsonReading::mayReadOtherwise(QByteArray()));
    // A negative exponent is enough on its own, however few digits there are. The next line shows
    // that neither an exponent without a minus sign nor a hyphen inside a text sets this off.
    QVERIFY(FastJsonReading::mayReadOtherwise("[1e-5]"));
    QVERIFY(!FastJsonReading::mayReadOtherwise("[1e5,\"a-b\"]"));
}

// The locale decides the language of the name, not the country: "DE" asked in French gives
// "Allemagne". A code that names no country gives an empty text.
void tst_WebcamTravelAnswer::namesCountriesInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");

    QTest::newRow("English") << "CH" << "en_GB" << "Switzerland";
    QTest::newRow("French") << "DE" << "fr_FR" << "Allemagne";
    QTest::newRow("Italian") << "AT" << "it_IT" << "Austria";
    QTest::newRow("Japanese") << "JP" << "ja_JP" << QStringLiteral("日本");
    QTest::newRow("unknown region") << "QQ" << "en_GB" << "";
    QTest::newRow("not letters") << "1A" << "en_GB" << "";
    // Two characters long and both letters, so neither the length nor a general test for letters
    // is enough to turn it away.
    QTest::newRow("not ASCII") << QStringLiteral("ÄÖ") << "en_GB" << "";
    QTest::newRow("empty") << "" << "en_GB" << "";
}

void tst_WebcamTravelAnswer::namesCountriesInTheUsersLanguage()
{
    QFETCH(QString, code);
    QFETCH(QString, locale);
    QFETCH(QString, name);
    QCOMPARE(WebcamTravelAnswer::countryName(code, QLocale(locale)), name);
}

// A record is dirty when a value changed, not merely because it was filled. The second fill brings
// the same id and title after removeDirty(), so the record has to stay unmarked.
void tst_WebcamTravelAnswer::fillingMarksTheRecordChanged()
{
    const auto record = WebcamElement::initNewWebcamTravel();
    const QJsonObject webcam = QJsonDocument::fromJson(R"({"webcamid":"1234500000","title":"Zurich Lake"})").object();
    record->getWebcamTravelLocation(webcam);
    QVERIFY(record->isDirty());
    record->removeDirty();
    record->getWebcamTravelLocation(webcam);
    QVERIFY(!record->isDirty());
}

// Positions keep the text Qt's shortest form gives them, whichever way that text is made: around
// the limits of the plain decimal form, and over numbers of every size.
void tst_WebcamTravelAnswer::positionsAreWrittenInQtsShortestForm()
{
    // The fixed values sit at turning points: both zeros, neighbours just below 0.01 and 100000,
    // the largest and smallest positive doubles, and 0.30000000000000004, which needs 17 digits to
    // be told from 0.3.
    QList<double> numbers{0.0, -0.0, 0.01, 0.0099999999999999985, -0.01, 0.1, 0.5, 1.0, 10.0, 180.0, -180.0, 90.5,
                          46.013, 7.011, 99999.99999999999, 99999.0, 100000.0, 12345.0, 12340.0, 120.0, 1e-5,
                          1.7976931348623157e308, 4.9e-324, 0.30000000000000004, 123456.789, 1e21};
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    QRandomGenerator random(12);
    for (int i = 0; i < 20000; ++i) {
        // The upper bound is exclusive, so the exponents run from -6 to 8. The factor on the next
        // line lies between -1 and 1, which spreads the numbers over both signs and many sizes.
        const double scale = std::pow(10.0, random.bounded(-6, 9));
        numbers.append((random.generateDouble() * 2 - 1) * scale);
        // Coordinates as directories write them: a few decimals.
        numbers.append(std::round((random.generateDouble() * 360 - 180) * 1e4) / 1e4);
    }
    for (const double number : std::as_const(numbers)) {
        // The negated longitude puts each number through both signs in one pass.
        QJsonObject webcam{{"lat", number}, {"lng", -number}};
        const auto record = WebcamElement::initNewWebcamTravel();
        WebcamTravelAnswer::fillRecord(*record, webcam, QLocale(QStringLiteral("en_US")));
        // As the object holds them (a negative zero, for one, is held as zero).
        const double latitude = webcam.value(QLatin1String("lat")).toDouble();
        const double longitude = webcam.value(QLatin1String("lng")).toDouble();
        // Qt itself supplies the expected text, in the shortest form that reads back as the same
        // double, so the test holds no formatting rules of its own.
        const QString expected = QString::number(latitude, 'g', QLocale::FloatingPointShortest) + QLatin1Char(' ')
                                 + QString::number(longitude, 'g', QLocale::FloatingPointShortest);
        // QFAIL is reached only on a mismatch, and the message gives the number with 17 digits,
        // enough to identify a double exactly.
        if (record->geoRSSPoint() != expected)
            QFAIL(qPrintable(QStringLiteral("%1 gave \"%2\", not \"%3\"").arg(number, 0, 'g', 17).arg(record->geoRSSPoint(), expected)));
    }
}

// Names are kept per language: a record filled after the language changes names its country in
// the new one, and going back gives the first name again.
void tst_WebcamTravelAnswer::countryNamesFollowTheDefaultLanguage()
{
    // A default-constructed QLocale takes on the current default, so this keeps the setting to go
    // back to.
    const QLocale before;
    const QJsonObject webcam = QJsonDocument::fromJson(R"({"webcamid":"1234500000","country":"CH","city":"Bern"})").object();
    // getWebcamTravelLocation() is given no locale, so the language can reach it only through the
    // default that is set here for the whole process. Each call fills a new record, so a city from
    // the call before cannot show through.
    const auto cityIn = [&webcam](const char *language) {
        QLocale::setDefault(QLocale(QLatin1String(language)));
        const auto record = WebcamElement::initNewWebcamTravel();
        record->getWebcamTravelLocation(webcam);
        return record->city();
    };
    // The elements of a braced list are evaluated from left to right, so the language changes in
    // just this order. German comes back at the end to show that the names in between did not
    // replace its own.
    const QStringList cities{cityIn("de_CH"), cityIn("fr_CH"), cityIn("it_CH"), cityIn("de_CH")};
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed language to the tests that follow.
    QLocale::setDefault(before);
    QCOMPARE(cities, QStringList({"Schweiz, Bern", "Suisse, Bern", "Svizzera, Bern", "Schweiz, Bern"}));
}

// Asks for the same country in changing languages and in both cases of the code, so a name kept
// under the code alone, or under one spelling of it, would come back in the wrong language.
void tst_WebcamTravelAnswer::namesStayPerLanguage()
{
    QCOMPARE(WebcamTravelAnswer::countryName(QStringLiteral("CH"), QLocale(QStringLiteral("en_GB"))), QStringLiteral("Switzerland"));
    QCOMPARE(WebcamTravelAnswer::countryName(QStringLiteral("ch"), QLocale(QStringLiteral("fr_FR"))), QStringLiteral("Suisse"));
    QCOMPARE(WebcamTravelAnswer::countryName(QStringLiteral("CH"), QLocale(QStringLiteral("de_DE"))), QStringLiteral("Schweiz"));
    QCOMPARE(WebcamTravelAnswer::countryName(QStringLiteral("ch"), QLocale(QStringLiteral("en_GB"))), QStringLiteral("Switzerland"));
    QCOMPARE(WebcamTravelAnswer::countryName(QStringLiteral("QQ"), QLocale(QStringLiteral("en_GB"))), QString());
    // Asked twice because a repeated question may be answered another way than the first, and an
    // unknown code has to give an empty text both times.
    QCOMPARE(WebcamTravelAnswer::countryName(QStringLiteral("QQ"), QLocale(QStringLiteral("en_GB"))), QString());
}

// The second column tells whether the address is accepted. It records what QUrl's strict mode
// makes of the text, together with the demand for a host and an http or https scheme, so some
// odd-looking forms are taken.
void tst_WebcamTravelAnswer::addressesAreTakenAsAStrictParseTakesThem_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("taken");

    QTest::newRow("plain") << "http://a.test/i.jpg" << true;
    QTest::newRow("https with port, query and fragment") << "https://img.example.net:8443/w/1.jpg?s=1&t=a%20b#top" << true;
    // Schemes are compared without regard to case, as the row in mixed case shows too.
    QTest::newRow("scheme in capitals") << "HTTPS://Example.NET/x" << true;
    QTest::newRow("loopback address") << "http://127.0.0.1:8642/webcam/1234500000.jpg" << true;
    QTest::newRow("host alone") << "http://a.test" << true;
    QTest::newRow("sub-delimiters in the path") << "http://a.test/p;x=1/!$'()*+,~" << true;
    QTest::newRow("user and password") << "http://user:pw@a.test/i.jpg" << true;
    QTest::newRow("IPv6 host") << "http://[::1]:80/i.jpg" << true;
    QTest::newRow("another scheme") << "ftp://a.test/i.jpg" << false;
    QTest::newRow("no host") << "http:/i.jpg" << false;
    QTest::newRow("empty host") << "http:///i.jpg" << false;
    QTest::newRow("blank in the path") << "http://a.test/a b.jpg" << false;
    QTest::newRow("broken escape") << "http://a.test/%zz.jpg" << false;
    // A percent sign needs two hexadecimal digits after it. This text ends after one, so a check
    // must not read on past the end.
    QTest::newRow("escape cut short") << "http://a.test/%4" << false;
    // Ports end at 65535.
    QTest::newRow("port out of range") << "http://a.test:70000/" << false;
    QTest::newRow("port not a number") << "http://a.test:8o/" << false;
    QTest::newRow("line break") << "http://a.test/\r\nX: 1" << false;
    QTest::newRow("blank in the host") << "http://a .test/" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("scheme in mixed case") << "hTtPs://a.test/x" << true;
    QTest::newRow("scheme cut short") << "http:" << false;
    QTest::newRow("scheme with a slash missing") << "https:/a.test/x" << false;
    // Comparing only the first four letters of the scheme would let this one through.
    QTest::newRow("a scheme that starts like http") << "httpx://a.test/x" << false;
    QTest::newRow("encoded international name") << "http://xn--bcher-kva.test/x" << true;
    QTest::newRow("encoded international name in capitals") << "http://XN--BCHER-KVA.test/x" << true;
    QTest::newRow("letters beyond ASCII in the host") << QStringLiteral("http://bücher.test/x") << true;
    QTest::newRow("letters beyond ASCII in the path") << QStringLiteral("http://a.test/bücher") << true;
    QTest::newRow("second fragment mark") << "http://a.test/x#a#b" << true;
    QTest::newRow("port with a leading zero") << "http://a.test:080/x" << true;
    QTest::newRow("empty port") << "http://a.test:/x" << true;
    // Four numbers need not form an IPv4 address: 256 is too large for one, and the text is then
    // taken as an ordinary host name.
    QTest::newRow("dotted numbers beyond 255") << "http://256.1.1.1/x" << true;
    QTest::newRow("host ending in a number") << "http://a.1/x" << true;
    QTest::newRow("label starting with a hyphen") << "http://-a.test/x" << false;
    QTest::newRow("label ending with a hyphen") << "http://a-.test/x" << false;
    // Two dots in a row or a dot at the start leave an empty label and are refused, but a single
    // dot at the end of the host is allowed.
    QTest::newRow("empty label") << "http://a..test/x" << false;
    QTest::newRow("host starting with a dot") << "http://.a.test/x" << false;
    QTest::newRow("host ending with a dot") << "http://a.test./x" << true;
    // DNS limits a label to 63 characters, so this row and the next stand on the two sides of that
    // limit.
    QTest::newRow("label of 63 characters") << "http://" + QString(63, u'a') + ".test/" << true;
    QTest::newRow("label of 64 characters") << "http://" + QString(64, u'a') + ".test/" << false;
    QTest::newRow("dotted numbers") << "http://10.0.0.1/x" << true;
    QTest::newRow("three dotted numbers") << "http://1.2.3/x" << true;
    QTest::newRow("dotted numbers with a leading zero") << "http://01.2.3.4/x" << true;
    QTest::newRow("underscore in the host") << "http://a_b.test/x" << true;
    // What stands before the @ is user information, so the user is "a.test", the password "80" and
    // the host "b.test". A check that stopped at the first colon would find the wrong host.
    QTest::newRow("user name after a port") << "http://a.test:80@b.test/x" << true;
    // Host and port may end at a question mark or a number sign as well as at a slash.
    QTest::newRow("port, then the query") << "http://a.test:8080?q" << true;
    QTest::newRow("host, then the fragment") << "http://a.test#f" << true;
    QTest::newRow("backslash in the path") << "http://a.test/a\\b" << false;
    QTest::newRow("braces in the query") << "http://a.test/x?a={1}" << false;
}

// The quick check of plain addresses must never take what the strict parse refuses, nor refuse what
// it takes.
void tst_WebcamTravelAnswer::addressesAreTakenAsAStrictParseTakesThem()
{
    QFETCH(QString, address);
    QFETCH(bool, taken);
    // Strict mode reports an error where the tolerant default would repair the text, for example
    // by encoding a blank.
    const QUrl strict(address, QUrl::StrictMode);
    const QString scheme = strict.scheme().toLower();
    const bool strictlyTaken = strict.isValid() && !strict.host().isEmpty()
                               && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    // The table is checked against QUrl first. A change in how Qt parses addresses therefore fails
    // here, apart from a difference in address() itself, which shows on the next line.
    QCOMPARE(strictlyTaken, taken);
    // Passed as a JSON value, the form an address has in an answer. Only acceptance is compared,
    // not the text that comes back.
    QCOMPARE(WebcamTravelAnswer::address(QJsonValue(address)).has_value(), taken);
}

// Starts the tests with a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(tst_WebcamTravelAnswer)
#include "tst_WebcamTravelAnswer.moc"
