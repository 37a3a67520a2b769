/*
 * Drives the place search and its history through the shared LocationsList, against a local HTTP
 * server that stands in for the geographic service. Before every test row, init builds fresh
 * paths, an emptied model, a new server and an observer counting the results notification; cleanup
 * takes these down again. Most tests call the search helper, which returns with the results
 * already in place, and then compare joined names, the notice count or the request the server
 * recorded. The two tests about overlapping searches run them on queues instead, so those poll
 * with a timeout while the main thread keeps handling events. The model is shared by the whole
 * process, so tests rely on its reset at both ends.
 */
#include <memory>

#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "DataModel/ModelFiles.h"
#include "DataModel/PlaceSearch.h"
#include "Foundation/DispatchQueue.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/UserDefaults.h"
#include "Services/Logger.h"
#include "support/DirectoryFixtureServer.h"
#include "support/RecordingLogSink.h"
#include "support/TestPaths.h"

// Generous: a loaded two-core machine meets it, under the sanitizers too.
constexpr int kTimeout = 30000;

namespace {

using Entry = LocationsList::SearchEntry;

// The defaults give all places the same country and coordinates, so two calls with the same name
// yield entries the history treats as equal, and a test varies just the field it is about. The
// country code stays null unless passed.
Entry place(const QString &name, const QString &country = QStringLiteral("Switzerland"),
            const QString &coordinates = QStringLiteral("8.55,47.36"), const QString &code = QString())
{
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(name);
    entry->setCountry(country);
    entry->setCoordinates(coordinates);
    entry->setCountryCode(code);
    entry->setTextSearch(SearchLocationElement::KindPlace);
    return entry;
}

// Sets no country code, and its kind is what separates it from a place of the same name in the
// history.
Entry text(const QString &name)
{
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(name);
    entry->setCountry(QStringLiteral(""));
    entry->setCoordinates(QStringLiteral(""));
    entry->setTextSearch(SearchLocationElement::KindText);
    return entry;
}

// Joins the names in list order, so one comparison checks content, order and count together. An
// empty list gives an empty string, which is how the data rows write "no results".
QString names(const QList<Entry> &entries)
{
    QStringList names;
    for (const Entry &entry : entries)
        names.append(entry->name());
    return names.join(QLatin1Char('|'));
}

// Adds the code after a slash only when it is not null, so "France/FR" and "France,
// Auvergne-Rhone-Alpes" also tell whether a code was set.
QString countries(const QList<Entry> &entries)
{
    QStringList countries;
    for (const Entry &entry : entries)
        countries.append(entry->country() + (entry->countryCode().isNull() ? QString() : QLatin1Char('/') + entry->countryCode()));
    return countries.join(QLatin1Char('|'));
}

// Returns the one shared instance, so whatever a test leaves in it would be seen by the next one
// without the resets in init and cleanup.
LocationsList &model()
{
    return *LocationsList::sharedLocationsList();
}

} // namespace

// QTest stores data columns as meta types, so the HttpFailure column and its QFETCH need this. It
// has to stand outside the unnamed namespace, since the macro specialises a template of Qt's.
Q_DECLARE_METATYPE(HttpFailure)

class tst_PlaceSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void mapsThePlacesOfTheService_data();
    void mapsThePlacesOfTheService();
    void encodesTheSearchText();
    void failuresEmptyTheResults_data();
    void failuresEmptyTheResults();
    void keepsHowTheSearchFailed_data();
    void keepsHowTheSearchFailed();
    void olderSearchNeverReplacesNewer();
    void clearingDropsSearchesUnderWay();
    void historyKeepsTenOfEachKind();
    void historyMovesAnEqualEntryToTheTop();
    void historyBecomesTheResults_data();
    void historyBecomesTheResults();
    void searchElementOutsideTheResultsIsNone();
    void keepsNoMorePlacesThanItAskedFor();

private:
    void search(const QString &text);

    // These three are rebuilt by init for each row; cleanup releases them in the order observer,
    // server, paths, with the model reset before the paths go.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<DirectoryFixtureServer> m_server;
    std::unique_ptr<QObject> m_observer;
    // Counts results notifications since init. Tests use it to prove that a dropped search stays
    // silent and that a failed one still reports.
    int m_notices = 0;
};

void tst_PlaceSearch::init()
{
    m_paths = std::make_unique<TestPaths>();
    model().resetForTesting();
    m_server = std::make_unique<DirectoryFixtureServer>();
    // The server needs its own thread because a search holds the calling thread until its block
    // has run; on the test thread the server could not answer meanwhile.
    QVERIFY(m_server->start(LoopbackHttpServer::Mode::OwnThread));
    // Points the search at the local server. As init runs before every data row, a row that
    // changes the token or the address starts from these values again.
    UserDefaults::standardUserDefaults().setArgumentValues(m_server->configuration());
    m_notices = 0;
    m_observer = std::make_unique<QObject>();
    // The lambda captures this and writes m_notices, so the observer object is what ties the
    // registration to the current test; cleanup drops it first, before the server and the model
    // reset.
    NotificationCenter::defaultCenter().addObserver(
        m_observer.get(), QString::fromLatin1(LocationsList::kSearchListAvailableNotification),
        [this](const Notification &) { ++m_notices; });
}

void tst_PlaceSearch::cleanup()
{
    m_observer.reset();
    m_server.reset();
    model().resetForTesting();
    m_paths.reset();
}

// Checks that the block has run exactly once by the time the call returns, which also makes
// capturing the local counter by reference valid. A failing QCOMPARE here leaves only this helper,
// not the test that called it.
void tst_PlaceSearch::search(const QString &text)
{
    int blocks = 0;
    model().doLocationSearch(text, [&blocks] { ++blocks; });
    QCOMPARE(blocks, 1);
}

void tst_PlaceSearch::mapsThePlacesOfTheService_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("countries");
    QTest::addColumn<QString>("coordinates");

    // Coordinates are written longitude first: Zurich is "8.55,47.36667". A country shows its code
    // and no region, while a town shows "country, region" and no code.
    QTest::newRow("a country") << "France" << "France" << "France/FR" << "2,46";
    QTest::newRow("a town in a region") << "Lyon" << "Lyon" << "France, Auvergne-Rhone-Alpes" << "4.84671,45.74846";
    QTest::newRow("several, in the service's order") << "Zu" << "Zurich|Zug" << "Switzerland, Zurich|Switzerland, Zug" << "8.55,47.36667";
    // Two places of the same name must both remain, told apart by their region, so results are not
    // merged by name.
    QTest::newRow("one name, two places") << "Springfield" << "Springfield|Springfield"
                                           << "United States, Illinois|United States, Missouri" << "-89.64371,39.80172";
    QTest::newRow("nothing found") << "Atlantis" << "" << "" << "";
}

void tst_PlaceSearch::mapsThePlacesOfTheService()
{
    QFETCH(QString, query);
    QFETCH(QString, names);
    QFETCH(QString, countries);
    QFETCH(QString, coordinates);

    search(query);
    QCOMPARE(m_notices, 1);
    // The leading colons are needed because the fetched local variables hide the helper functions
    // of the same name.
    QCOMPARE(::names(model().locationSearchDictionary()), names);
    QCOMPARE(::countries(model().locationSearchDictionary()), countries);
    if (!coordinates.isEmpty())
        QCOMPARE(model().getSearchElement(0)->coordinates(), coordinates);
    for (const Entry &entry : model().locationSearchDictionary())
        QCOMPARE(entry->kind(), qint64(SearchLocationElement::KindPlace));
    // The recorded target is compared whole, including parameter order. The query goes in
    // unescaped, which works because the rows use plain letters only; escaping has its own test
    // below.
    QCOMPARE(QString::fromLatin1(m_server->http().requests().last().target),
             QStringLiteral("/searchJSON?token=%1&username=%2&q=%3&maxRows=25")
                 .arg(DirectoryFixtureServer::kGeoToken, DirectoryFixtureServer::kGeoAccount, query));
}

void tst_PlaceSearch::encodesTheSearchText()
{
    // Left unescaped, the ampersand would add a second maxRows parameter and the hash would cut
    // off the rest as a fragment. The whole text has to arrive as the value of q.
    search(QStringLiteral("Zu&maxRows=1#x y"));
    // The two-argument arg() fills the two lowest markers, %1 and %2, in one pass, so the escapes
    // %26, %3D, %23 and %20 survive. A third argument would land in %3D and spoil the expected
    // text.
    QCOMPARE(QString::fromLatin1(m_server->http().requests().last().target),
             QStringLiteral("/searchJSON?token=%1&username=%2&q=Zu%26maxRows%3D1%23x%20y&maxRows=25")
                 .arg(DirectoryFixtureServer::kGeoToken, DirectoryFixtureServer::kGeoAccount));
    QCOMPARE(model().locationSearchDictionary().size(), 0);

    // The base address ends in a slash here, and the expected address still has a single one
    // before searchJSON. Token and account need the same escaping as the query: "a&b" becomes
    // a%26b and "me=you" becomes me%3Dyou.
    UserDefaults::standardUserDefaults().setArgumentValues(
        {{QStringLiteral("GeoServiceBaseURL"), m_server->baseURL() + QLatin1Char('/')},
         {QStringLiteral("GeoServiceToken"), QStringLiteral("a&b")},
         {QStringLiteral("GeoServiceAccount"), QStringLiteral("me=you")}});
    QCOMPARE(PlaceSearch::searchAddress(QStringLiteral("Zug")),
             m_server->baseURL() + QStringLiteral("/searchJSON?token=a%26b&username=me%3Dyou&q=Zug&maxRows=25"));
}

// Each row sets one kind of trouble and leaves the other columns neutral: status 0, an empty raw
// answer, false flags and the valid token. The last column lists the names that should remain,
// which is empty unless some places in the answer are usable.
void tst_PlaceSearch::failuresEmptyTheResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("left");

    const QString token = DirectoryFixtureServer::kGeoToken;
    QTest::newRow("server error") << 500 << QByteArray() << false << false << token << "";
    QTest::newRow("empty body") << 0 << QByteArray() << true << false << token << "";
    QTest::newRow("connection closed") << 0 << QByteArray() << false << true << token << "";
    QTest::newRow("not JSON") << 0 << QByteArray("<html>later</html>") << false << false << token << "";
    // The byte 0xff cannot occur in UTF-8, so the answer is refused although its place has a name
    // and a position. The hex escape ends at the backslash that follows it.
    QTest::newRow("invalid UTF-8") << 0 << QByteArray("{\"geonames\":[{\"name\":\"Z\xff\",\"lat\":\"1\",\"lng\":\"2\"}]}")
                                   << false << false << token << "";
    QTest::newRow("refused account") << 0 << QByteArray() << false << false << "wrong" << "";
    // The place C in this answer is complete, so it would show up if the size were not checked.
    // The filler alone is as long as the bound, and the JSON around it pushes the total past it.
    QTest::newRow("answer past the size bound")
        << 0
        << QByteArray(R"({"geonames":[{"name":"C","lat":1.5,"lng":2,"fcode":")")
               + QByteArray(PlaceSearch::kMaxAnswerBytes, 'x') + QByteArray(R"("}]})")
        << false << false << token << "";
    // A has no position and B has a longitude that is not a number; both are dropped without
    // costing C its place, so one bad entry does not discard the answer.
    QTest::newRow("places without position are skipped")
        << 0 << QByteArray(R"({"geonames":[{"name":"A"},{"name":"B","lat":"1","lng":"east"},{"name":"C","lat":1.5,"lng":2}]})")
        << false << false << token << "C";
    // Covers numbers and numeric strings, values far beyond integer range, and "1e400", which does
    // not fit a double. Pole and Line lie just past the limits of 90 degrees latitude and 180
    // degrees longitude, and only C remains.
    QTest::newRow("places off the earth are skipped")
        << 0
        << QByteArray(R"({"geonames":[{"name":"Far","lat":10,"lng":1e300},{"name":"West","lat":10,"lng":-3.1e18},)"
                      R"({"name":"Huge","lat":"1","lng":"1e400"},{"name":"Text","lat":"1","lng":"-1e300"},)"
                      R"({"name":"Pole","lat":90.01,"lng":2},{"name":"Line","lat":1,"lng":180.5},)"
                      R"({"name":"C","lat":1.5,"lng":2}]})")
        << false << false << token << "C";
}

void tst_PlaceSearch::failuresEmptyTheResults()
{
    QFETCH(int, status);
    QFETCH(QByteArray, raw);
    QFETCH(bool, empty);
    QFETCH(bool, closed);
    QFETCH(QString, token);
    QFETCH(QString, left);

    // Fills the results with two places first; otherwise an empty list after the failure would
    // prove nothing.
    search(QStringLiteral("Zu"));
    QCOMPARE(model().locationSearchDictionary().size(), 2);

    auto sink = std::make_shared<RecordingLogSink>();
    Logger::shared().addSink(sink);
    m_server->setFailureStatus(status);
    // An empty raw column means "no raw answer", so the server keeps its usual reply, as the
    // refused account row needs.
    if (!raw.isEmpty())
        m_server->setRawAnswer(raw);
    m_server->setEmptyAnswers(empty);
    m_server->setCloseWithoutAnswer(closed);
    QVariantMap configuration = m_server->configuration();
    configuration.insert(QStringLiteral("GeoServiceToken"), token);
    UserDefaults::standardUserDefaults().setArgumentValues(configuration);

    search(QStringLiteral("Zu"));
    // Flushing comes before the sink is removed, so messages still waiting in the logger reach it
    // and are checked below.
    Logger::shared().flush();
    Logger::shared().removeSink(sink);
    // One notice for the good search and one for the failed one: a failure also tells observers
    // that the results changed.
    QCOMPARE(m_notices, 2);
    QCOMPARE(names(model().locationSearchDictionary()), left);
    // The surviving place has latitude 1.5 and longitude 2, so "2,1.5" confirms the longitude
    // comes first.
    if (!left.isEmpty())
        QCOMPARE(model().getSearchElement(0)->coordinates(), QStringLiteral("2,1.5"));
    // Neither the token nor the account may appear in the log, though both are part of the request
    // address. A log line quoting the full address would fail here.
    for (const LogMessage &message : sink->messages()) {
        QVERIFY(!message.message.contains(token));
        QVERIFY(!message.message.contains(DirectoryFixtureServer::kGeoAccount));
    }
}

// The service column is a keyword that the test body turns into a server setup; any word other
// than the first three takes the last branch, an answer with no places.
void tst_PlaceSearch::keepsHowTheSearchFailed_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<HttpFailure>("failure");
    QTest::newRow("refuses the connection") << "refusing" << HttpFailure::Unreachable;
    QTest::newRow("drips past the deadline") << "dripping" << HttpFailure::NoAnswer;
    QTest::newRow("answers with an error") << "failing" << HttpFailure::BadAnswer;
    QTest::newRow("finds nothing") << "empty" << HttpFailure::None;
}

// An empty list of places may mean four things; the search screen tells them apart by this. An
// answer that drips a byte at a time, each well within the silence bound, ends at the deadline.
void tst_PlaceSearch::keepsHowTheSearchFailed()
{
    QFETCH(QString, service);
    QFETCH(HttpFailure, failure);
    PlaceSearch::setDeadlineMs(1500);
    // The deadline is static and outlives the test, so the guard restores it even when a failing
    // check returns early.
    const auto restore = qScopeGuard([] { PlaceSearch::setDeadlineMs(PlaceSearch::kDeadlineMs); });
    QVariantMap configuration = m_server->configuration();
    if (service == QLatin1String("refusing")) {
        // Listening picks a free port, and the socket closes at the end of this block. The address
        // then names a port where nothing listens, so the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        configuration.insert(QStringLiteral("GeoServiceBaseURL"), QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    } else if (service == QLatin1String("dripping")) {
        // 200 bytes at one per 200 ms would take about 40 seconds, against a deadline of 1.5
        // seconds, so only some seven bytes can arrive in time. Spaces are harmless JSON padding,
        // so the outcome rests on time.
        LoopbackHttpServer::Route dripping = LoopbackHttpServer::Route::text(QByteArray(200, ' '));
        dripping.dripChunkSize = 1;
        dripping.dripIntervalMs = 200;
        m_server->http().setRoute(QStringLiteral("/drip/searchJSON"), dripping);
        configuration.insert(QStringLiteral("GeoServiceBaseURL"), m_server->baseURL() + QStringLiteral("/drip/"));
    } else if (service == QLatin1String("failing")) {
        m_server->setFailureStatus(503);
    } else {
        // A well-formed answer with an empty list is a success, which is why this row expects None
        // although the results are as empty as in the other three.
        m_server->setRawAnswer(QByteArray(R"({"geonames":[]})"));
    }
    UserDefaults::standardUserDefaults().setArgumentValues(configuration);
    search(QStringLiteral("Zu"));
    QVERIFY(model().locationSearchDictionary().isEmpty());
    QCOMPARE(PlaceSearch::lastFailure(), failure);
}

void tst_PlaceSearch::olderSearchNeverReplacesNewer()
{
    // Two operations at once are needed, so that the second search can start while the first still
    // waits for its answer.
    OperationQueue suggestions(QStringLiteral("suggestions"), 2);
    std::atomic<int> blocks{0};
    // The query is captured by value because the operation runs after start has returned; the
    // counter is atomic because the blocks run on the queue's threads.
    const auto start = [&](const QString &query) {
        suggestions.addOperation([&blocks, query] { model().doLocationSearch(query, [&blocks] { ++blocks; }); });
    };

    // The older answer comes last.
    m_server->setPlaceDelay(QStringLiteral("Ly"), 800);
    start(QStringLiteral("Ly"));
    // Waiting until the server has the first request fixes which search is the older one; without
    // it the two could start in either order.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->http().requestCount(QStringLiteral("/searchJSON")), 1, kTimeout);
    start(QStringLiteral("Zu"));
    // Both blocks run, including that of the search whose answer is dropped, so a caller waiting
    // for its block is released either way.
    QTRY_COMPARE_WITH_TIMEOUT(blocks.load(), 2, kTimeout);
    QTest::qWait(100); // room for a wrong second notice
    QTRY_COMPARE_WITH_TIMEOUT(names(model().locationSearchDictionary()), QStringLiteral("Zurich|Zug"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_notices, 1, kTimeout);

    // The newer answer comes last: both show, in turn.
    m_server->setPlaceDelay(QStringLiteral("Ly"), 0);
    m_server->setPlaceDelay(QStringLiteral("Be"), 600);
    start(QStringLiteral("Ly"));
    // The server's count runs on from the first half: Ly, Zu and now Ly again make three.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->http().requestCount(QStringLiteral("/searchJSON")), 3, kTimeout);
    start(QStringLiteral("Be"));
    QTRY_COMPARE_WITH_TIMEOUT(blocks.load(), 4, kTimeout);
    QTest::qWait(100);
    // The last block can run shortly before its operation returns, so this waits for the
    // operations themselves to end.
    suggestions.waitUntilAllOperationsAreFinished();
    QTRY_COMPARE_WITH_TIMEOUT(names(model().locationSearchDictionary()), QStringLiteral("Berlin|Bern|Bergen"), kTimeout);
    // One notice from the first half plus one for each of the two searches here, since neither was
    // overtaken.
    QTRY_COMPARE_WITH_TIMEOUT(m_notices, 3, kTimeout);
}

void tst_PlaceSearch::clearingDropsSearchesUnderWay()
{
    SerialQueue suggestions(QStringLiteral("suggestions"));
    std::atomic<bool> done{false};
    m_server->setPlaceDelay(QStringLiteral("Zu"), 600);
    suggestions.async([&done] { model().doLocationSearch(QStringLiteral("Zu"), [&done] { done = true; }); });
    // The clear must fall between the request and its delayed answer; once the server has the
    // request, 600 ms remain for it.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->http().requestCount(QStringLiteral("/searchJSON")), 1, kTimeout);
    model().removeAllSearchLocations();
    // This notice comes from the clear itself. The late answer must not add another, which the
    // second check of the same count confirms after the block has run.
    QCOMPARE(m_notices, 1);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), kTimeout);
    QTest::qWait(100);
    QCOMPARE(model().locationSearchDictionary().size(), 0);
    QCOMPARE(m_notices, 1);

    // A search started after the clear shows.
    search(QStringLiteral("Lyon"));
    QCOMPARE(names(model().locationSearchDictionary()), QStringLiteral("Lyon"));
}

// Each kind has its own limit of ten, while the list keeps one common order, newest first. Adding
// an entry may therefore push out only the oldest one of the same kind.
void tst_PlaceSearch::historyKeepsTenOfEachKind()
{
    for (int i = 0; i < 10; ++i)
        model().addSearchHistoryElement(place(QStringLiteral("Place %1").arg(i)));
    for (int i = 0; i < 3; ++i)
        model().addSearchHistoryElement(text(QStringLiteral("Text %1").arg(i)));
    QCOMPARE(ApplicationDelegate::shared()->lastSearchHistoryChangeTimestamp() > 1.0, true);
    // The file is looked for only after pending saves are done, since adding an entry does not
    // promise that it is already on disk.
    QVERIFY(model().waitForSaves());
    QVERIFY(QFile::exists(ModelFiles::pathInDocuments(ModelFiles::kSearchHistoryFileName)));

    // This is the eleventh place, so Place 0 goes, while all three texts stay although they are
    // fewer and partly older than the new entry.
    model().addSearchHistoryElement(place(QStringLiteral("Place new")));
    QCOMPARE(names(model().searchHistory()),
             QStringLiteral("Place new|Text 2|Text 1|Text 0|Place 9|Place 8|Place 7|Place 6|Place 5|Place 4|Place 3|Place 2|Place 1"));

    // Nine more texts make twelve, so Text 0 and Text 1 drop out and Text 2 to Text 11 remain.
    for (int i = 3; i < 12; ++i)
        model().addSearchHistoryElement(text(QStringLiteral("Text %1").arg(i)));
    const QList<Entry> history = model().searchHistory();
    QCOMPARE(std::count_if(history.begin(), history.end(), [](const Entry &e) { return e->kind() == 1; }), 10);
    QCOMPARE(history.first()->name(), QStringLiteral("Text 11"));
    // Looks for the name followed by the separator or at the very end, which covers each position
    // it could have in the joined string.
    QVERIFY(!names(history).contains(QStringLiteral("Text 0|")) && !names(history).endsWith(QStringLiteral("Text 0")));

    // An entry without kind counts as a place.
    auto unknown = place(QStringLiteral("Old entry"));
    // With the kind unset, kind() reads as 0, so the entry counts against the ten places and
    // pushes out Place 1, the oldest one left.
    unknown->setTextSearch(std::nullopt);
    model().addSearchHistoryElement(unknown);
    const QList<Entry> after = model().searchHistory();
    QCOMPARE(std::count_if(after.begin(), after.end(), [](const Entry &e) { return e->kind() == 0; }), 10);
    QVERIFY(!names(after).contains(QStringLiteral("Place 1")));

    // The file holds what the model holds.
    model().resetForTesting();
    model().loadSearchHistory();
    QCOMPARE(names(model().searchHistory()), names(after));
}

void tst_PlaceSearch::historyMovesAnEqualEntryToTheTop()
{
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")})
        model().addSearchHistoryElement(place(name));
    QCOMPARE(names(model().searchHistory()), QStringLiteral("E|D|C|B|A"));

    // Equal entries move rather than repeat: B leaves its old position and the list stays at five.
    model().addSearchHistoryElement(place(QStringLiteral("B")));
    QCOMPARE(names(model().searchHistory()), QStringLiteral("B|E|D|C|A"));

    // The country code does not count; the coordinates and the kind do.
    model().addSearchHistoryElement(place(QStringLiteral("C"), QStringLiteral("Switzerland"), QStringLiteral("8.55,47.36"), QStringLiteral("CH")));
    QCOMPARE(names(model().searchHistory()), QStringLiteral("C|B|E|D|A"));
    // Same name but other coordinates, so it is a new entry and the older D stays further down.
    model().addSearchHistoryElement(place(QStringLiteral("D"), QStringLiteral("Switzerland"), QStringLiteral("7.4,46.9")));
    QCOMPARE(names(model().searchHistory()), QStringLiteral("D|C|B|E|D|A"));
    model().addSearchHistoryElement(text(QStringLiteral("A")));
    QCOMPARE(names(model().searchHistory()), QStringLiteral("A|D|C|B|E|D|A"));
    // A null entry is ignored, and the size stays at seven.
    model().addSearchHistoryElement(nullptr);
    QCOMPARE(model().searchHistory().size(), 7);
}

void tst_PlaceSearch::historyBecomesTheResults_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("results");

    QTest::newRow("texts") << 1 << "T2|T1";
    QTest::newRow("places") << 0 << "P4|P3|P2|P1";
    // Kinds that match no entry give an empty list; they do not fall back to places or leave the
    // earlier results standing.
    QTest::newRow("another kind") << 2 << "";
    QTest::newRow("negative") << -1 << "";
}

void tst_PlaceSearch::historyBecomesTheResults()
{
    QFETCH(int, kind);
    QFETCH(QString, results);

    model().addSearchHistoryElement(place(QStringLiteral("P1")));
    model().addSearchHistoryElement(text(QStringLiteral("T1")));
    model().addSearchHistoryElement(place(QStringLiteral("P2")));
    model().addSearchHistoryElement(place(QStringLiteral("P3")));
    model().addSearchHistoryElement(text(QStringLiteral("T2")));
    model().addSearchHistoryElement(place(QStringLiteral("P4")));
    // Puts search results in place first, so that even the rows expecting nothing show that the
    // old list was replaced.
    search(QStringLiteral("Zu"));

    model().setHistorySearchLocations(kind);
    // One notice for the search and one for the switch to the history, also when that leaves no
    // results. The six additions before it send none of this kind.
    QCOMPARE(m_notices, 2);
    QCOMPARE(names(model().locationSearchDictionary()), results);
}

void tst_PlaceSearch::searchElementOutsideTheResultsIsNone()
{
    search(QStringLiteral("Zu"));
    QCOMPARE(model().getSearchElement(1)->name(), QStringLiteral("Zug"));
    // Zu finds two places, so index 2 is the first one past the end; it and a negative index give
    // a null entry instead of reading outside the list.
    QVERIFY(!model().getSearchElement(2));
    QVERIFY(!model().getSearchElement(-1));
}

// An answer of tens of thousands of places, well inside the size bound, leaves the rows the request
// asked for, in the service's order.
void tst_PlaceSearch::keepsNoMorePlacesThanItAskedFor()
{
    QByteArray answer = R"({"geonames":[)";
    constexpr int kSent = 40000;
    // Each place takes at most 34 bytes with its comma, so the answer is about 1.35 MB. The check
    // below makes sure it is the row limit and not the size bound that is being tested.
    for (int i = 0; i < kSent; ++i)
        answer += (i ? "," : "") + QByteArray(R"({"name":"P)") + QByteArray::number(i) + R"(","lat":1,"lng":2})";
    answer += "]}";
    QVERIFY(answer.size() < PlaceSearch::kMaxAnswerBytes);
    m_server->setRawAnswer(answer);

    search(QStringLiteral("Zu"));
    QCOMPARE(model().locationSearchDictionary().size(), PlaceSearch::kMaxRows);
    QCOMPARE(model().getSearchElement(0)->name(), QStringLiteral("P0"));
    // With 25 rows the last index is 24, so P24 shows that the first rows of the answer were kept,
    // in order.
    QCOMPARE(model().getSearchElement(PlaceSearch::kMaxRows - 1)->name(), QStringLiteral("P24"));
}

// Creates a QCoreApplication without any GUI, which provides the event handling that the polling
// checks depend on and needs no display.
QTEST_GUILESS_MAIN(tst_PlaceSearch)
#include "tst_PlaceSearch.moc"
