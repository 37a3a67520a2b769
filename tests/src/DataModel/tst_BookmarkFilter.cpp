/*
 * Checks how the shared bookmark list counts, finds, names and restores its filtered selections. A
 * test describes its records as short specs, has them turned into webcams and added to the shared
 * LocationsList, sets a collection type, country, text or collection number, and compares what the
 * list then shows. Queries that take the filter as arguments are checked beside those that read it
 * from the list's own state. The list outlives a single test, so the fixture makes new paths and a
 * new delegate and resets the list around each data row.
 */
#include <memory>

#include <QTest>

#include "DataModel/ApplicationDelegate.h"
#include "DataModel/LocationsList.h"
#include "Foundation/UserDefaults.h"
#include "support/TestPaths.h"

using Bookmark = std::shared_ptr<WebcamElement>;

namespace {

// An aggregate, so the rows below fill its fields by position and may stop early: {"2", "B"} sets
// id and title and leaves the rest at these defaults. Reordering the fields would change what the
// rows mean. A row that wants no position has to spell out all eight fields.
struct Spec {
    QString id = {};
    QString title = {};
    QString city = {};
    QString url = {};
    qint64 interval = 0;
    QString liveurl = {};
    QString timelapse = {};
    bool position = true;
};

// The id decides the kind of record: an empty one makes a user-defined webcam and leaves its id as
// created, a filled one makes a directory webcam with that id. A spec without a position passes a
// null string, not a point at zero.
Bookmark makeBookmark(const Spec &spec)
{
    Bookmark webcam = spec.id.isEmpty() ? WebcamElement::initNewManual() : WebcamElement::initNewWebcamTravel();
    if (!spec.id.isEmpty())
        webcam->setWebcamtravelid(spec.id);
    webcam->setTitle(spec.title);
    webcam->setCity(spec.city);
    webcam->setUrl(spec.url);
    webcam->setUpdateInterval(spec.interval);
    webcam->setLiveurl(spec.liveurl);
    webcam->setTimelapseURL(spec.timelapse);
    webcam->setGeoRSSPoint(spec.position ? QStringLiteral("46.0 7.7") : QString());
    return webcam;
}

// The list declares its key names as plain character strings, while UserDefaults is asked with a
// QString.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Qt Test finds the private slots through the meta-object: init and cleanup run around each data
// row, and a slot ending in _data supplies the rows for the test of the same name. A helper
// without parameters placed among the slots would be run as a test.
class tst_BookmarkFilter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void typeCounts_data();
    void typeCounts();
    void countryFilterComparesWholeCountries_data();
    void countryFilterComparesWholeCountries();
    void textFilter_data();
    void textFilter();
    void indexSearch();
    void customCollectionFilter();
    void titles_data();
    void titles();
    void bookmarkCountries();
    void validityCheck_data();
    void validityCheck();
    void restoreFromStoredKeys_data();
    void restoreFromStoredKeys();

private:
    LocationsList *model() const { return LocationsList::sharedLocationsList(); }
    // Adds the records in the order given; indexSearch relies on that order for its indexes.
    void addAll(const QList<Spec> &specs);
    // Declared before the delegate, so it is also destroyed after it when the test object goes.
    std::unique_ptr<TestPaths> m_paths;
    std::unique_ptr<ApplicationDelegate> m_delegate;
};

void tst_BookmarkFilter::init()
{
    // The paths are made first, then the delegate is made and registered, and the list is reset
    // last, with both in place.
    m_paths = std::make_unique<TestPaths>();
    m_delegate = std::make_unique<ApplicationDelegate>();
    ApplicationDelegate::setShared(m_delegate.get());
    model()->resetForTesting();
}

void tst_BookmarkFilter::cleanup()
{
    // The list is reset while the delegate and the paths still exist; the two then go in the
    // reverse order of init.
    model()->resetForTesting();
    m_delegate.reset();
    m_paths.reset();
}

void tst_BookmarkFilter::addAll(const QList<Spec> &specs)
{
    // QVERIFY returns from this helper alone: when a record is refused the test counts as failed
    // and the remaining specs are not added, but the calling test runs on.
    for (const Spec &spec : specs)
        QVERIFY(model()->addManualLocation(makeBookmark(spec)));
}

void tst_BookmarkFilter::typeCounts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("count");
    QTest::newRow("all") << int(BookmarkCollectionAll) << 7;
    QTest::newRow("user-defined") << int(BookmarkCollectionManual) << 2;
    // Both user-defined webcams count, even the one without an address. Of the directory webcams
    // only "Direct" has an address together with an interval above 0, so the sum is 2 + 1 = 3.
    QTest::newRow("live: every user-defined webcam plus direct access") << int(BookmarkCollectionLive) << 3;
    QTest::newRow("video") << int(BookmarkCollectionVideo) << 1;
    QTest::newRow("time-lapse") << int(BookmarkCollectionTimelapse) << 2;
    // Two of the seven records are made without a position, the first manual one and "Timelapse",
    // which leaves 5.
    QTest::newRow("daylight: with a position") << int(BookmarkCollectionDaylight) << 5;
    // An unknown type falls back to all records when counting, whereas titles() expects an empty
    // title for one.
    QTest::newRow("unknown type counts as all") << 42 << 7;
    QTest::newRow("collection without selection") << int(BookmarkCollectionCustom) << 0;
}

void tst_BookmarkFilter::typeCounts()
{
    QFETCH(int, type);
    QFETCH(int, count);

    // Seven records that differ in what the types look at: user-defined or not, address and
    // interval, live address, time-lapse address, position. "Address without interval" has
    // interval 0, which keeps it out of the live count.
    addAll({
        {QString(), QStringLiteral("Manual without address"), QString(), QString(), 0, QString(), QString(), false},
        {QString(), QStringLiteral("Manual with address"), QString(), QStringLiteral("http://cam.example.org/a.jpg"), 30},
        {QStringLiteral("1"), QStringLiteral("Direct"), QString(), QStringLiteral("http://images.example.net/1.jpg"), 60},
        {QStringLiteral("2"), QStringLiteral("Address without interval"), QString(), QStringLiteral("http://images.example.net/2.jpg"), 0},
        {QStringLiteral("3"), QStringLiteral("Video"), QString(), QString(), 0, QStringLiteral("http://images.example.net/3.mjpg")},
        {QStringLiteral("4"), QStringLiteral("Timelapse"), QString(), QString(), 0, QString(), QStringLiteral("http://archive.example.net/4.mp4"), false},
        {QStringLiteral("5"), QStringLiteral("Timelapse 2"), QString(), QString(), 0, QString(), QStringLiteral("http://archive.example.net/5.mp4")},
    });
    // The number must agree between the two calls that take the filter as arguments and the list
    // itself once the type is set on it.
    QCOMPARE(model()->findMatchingBookmarksCount(type, QString(), -1), count);
    QCOMPARE(model()->getBookmarkCountForCollectionType(type, QString(), -1), count);
    model()->setBookmarksCollectionType(type);
    QCOMPARE(model()->getCount(WebcamListTypeBookmarks), count);
}

void tst_BookmarkFilter::countryFilterComparesWholeCountries_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QStringList>("titles");
    // "Nigeria" begins with "Niger", so a comparison by prefix or substring would show Lagos here
    // as well.
    QTest::newRow("Niger is not Nigeria") << "Niger" << QStringList{QStringLiteral("Niamey")};
    QTest::newRow("Nigeria") << "Nigeria" << QStringList{QStringLiteral("Lagos")};
    QTest::newRow("case counts") << "niger" << QStringList{};
    // The record's city is " Mali , Bamako": the part before the comma loses its blanks before it
    // is compared.
    QTest::newRow("blanks around the country do not count") << "Mali" << QStringList{QStringLiteral("Bamako")};
    // Without a comma the whole city text is the country for the filter, although
    // bookmarkCountries does not offer such a record's country.
    QTest::newRow("city without comma is its country") << "Chad" << QStringList{QStringLiteral("Chad only")};
}

void tst_BookmarkFilter::countryFilterComparesWholeCountries()
{
    QFETCH(QString, country);
    QFETCH(QStringList, titles);

    addAll({
        {QStringLiteral("1"), QStringLiteral("Lagos"), QStringLiteral("Nigeria, Lagos")},
        {QStringLiteral("2"), QStringLiteral("Niamey"), QStringLiteral("Niger, Niamey")},
        {QStringLiteral("3"), QStringLiteral("Bamako"), QStringLiteral(" Mali , Bamako")},
        {QStringLiteral("4"), QStringLiteral("Chad only"), QStringLiteral("Chad")},
    });
    // Type and country are set first and the list is ordered after that, so the indexes read below
    // belong to the new selection.
    model()->setBookmarksCollectionType(BookmarkCollectionCountry);
    model()->setBookmarksCollectionFilterString(country);
    model()->orderBookmarks();
    QStringList shown;
    for (int i = 0; i < model()->getCount(WebcamListTypeBookmarks); ++i)
        shown.append(model()->getElement(WebcamListTypeBookmarks, i)->title());
    QCOMPARE(shown, titles);
}

void tst_BookmarkFilter::textFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("titles");
    // Without a text all four records show in the order they were added. The last has no title; a
    // null QString compares equal to an empty one.
    QTest::newRow("no text") << QString() << QStringList{QStringLiteral("Zürich Airport"), QStringLiteral("Eiffel"),
                                                         QStringLiteral("Unplaced"), QString()};
    QTest::newRow("diacritics and case do not count") << "zur" << QStringList{QStringLiteral("Zürich Airport")};
    QTest::newRow("diacritics in the text") << "ZÜRICH" << QStringList{QStringLiteral("Zürich Airport")};
    // "paris" occurs in the city "France, Paris" and not in the title "Eiffel", so the match must
    // come from the city.
    QTest::newRow("city matches") << "paris" << QStringList{QStringLiteral("Eiffel")};
    QTest::newRow("nothing matches") << "oslo" << QStringList{};
}

void tst_BookmarkFilter::textFilter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, titles);

    addAll({
        {QStringLiteral("1"), QStringLiteral("Zürich Airport"), QStringLiteral("Switzerland, Kloten")},
        {QStringLiteral("2"), QStringLiteral("Eiffel"), QStringLiteral("France, Paris")},
        // Records without a title or city have nothing a text could match.
        {QStringLiteral("3"), QStringLiteral("Unplaced"), QString()},
        {QStringLiteral("4"), QString(), QString()},
    });
    // orderBookmarks is not called here: setting the text must by itself be enough for the list to
    // show the new selection.
    model()->setBookmarkSearchString(text);
    QStringList shown;
    for (int i = 0; i < model()->getCount(WebcamListTypeBookmarks); ++i)
        shown.append(model()->getElement(WebcamListTypeBookmarks, i)->title());
    QCOMPARE(shown, titles);
}

void tst_BookmarkFilter::indexSearch()
{
    // A, C and D have a live address, so the video matches sit at the list indexes 0, 2 and 3.
    addAll({
        {QStringLiteral("1"), QStringLiteral("A"), QString(), QString(), 0, QStringLiteral("http://v/1")},
        {QStringLiteral("2"), QStringLiteral("B")},
        {QStringLiteral("3"), QStringLiteral("C"), QString(), QString(), 0, QStringLiteral("http://v/3")},
        {QStringLiteral("4"), QStringLiteral("D"), QString(), QString(), 0, QStringLiteral("http://v/4")},
    });
    // With false the call returns the list index of the given match, counted from 0, or -1 past
    // the last one. Match 1 passes over B and gives 2; match 3 does not exist.
    const auto indexOf = [this](int match) {
        return model()->findMatchingBookmarksAbstractWithCount(false, match, BookmarkCollectionVideo, QString(), -1);
    };
    QCOMPARE(indexOf(0), 0);
    QCOMPARE(indexOf(1), 2);
    QCOMPARE(indexOf(2), 3);
    QCOMPARE(indexOf(3), -1);
    QCOMPARE(indexOf(5), -1);
    // With true the same call returns how many records match instead of an index.
    QCOMPARE(model()->findMatchingBookmarksAbstractWithCount(true, 0, BookmarkCollectionVideo, QString(), -1), 3);
    model()->setBookmarksCollectionType(BookmarkCollectionVideo);
    // Takes the match number alone, so the type has to be set on the list first.
    QCOMPARE(model()->findMatchingBookmarksElement(1), 2);

    model()->removeAllLocations();
    QCOMPARE(indexOf(0), -1);
}

void tst_BookmarkFilter::customCollectionFilter()
{
    addAll({{QStringLiteral("1"), QStringLiteral("A")}, {QStringLiteral("2"), QStringLiteral("B")},
            {QStringLiteral("3"), QStringLiteral("C")}});
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    // The members are assigned as 3, then 1, against the order of the bookmarks, so that the two
    // orders can be told apart below.
    model()->assignBookmark(QStringLiteral("3"), 0, false);
    model()->assignBookmark(QStringLiteral("1"), 0, false);

    // Collection 0 exists, -1 means none is chosen and 1 is one past the end. The last two must
    // match nothing rather than everything.
    QCOMPARE(model()->findMatchingBookmarksCount(BookmarkCollectionCustom, QString(), 0), 2);
    QCOMPARE(model()->findMatchingBookmarksCount(BookmarkCollectionCustom, QString(), -1), 0);
    QCOMPARE(model()->findMatchingBookmarksCount(BookmarkCollectionCustom, QString(), 1), 0);

    model()->setBookmarksCollectionType(BookmarkCollectionCustom);
    model()->setBookmarksCustomCollectionID(0);
    model()->orderBookmarks();
    // The collection shows its members in the order they were assigned. B is still a bookmark but
    // no member, so index 2 gives a null pointer.
    QCOMPARE(model()->getElement(WebcamListTypeBookmarks, 0)->title(), QStringLiteral("C"));
    QCOMPARE(model()->getElement(WebcamListTypeBookmarks, 1)->title(), QStringLiteral("A"));
    QVERIFY(!model()->getElement(WebcamListTypeBookmarks, 2));
}

void tst_BookmarkFilter::titles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("customID");
    QTest::addColumn<QString>("title");
    // Without translations installed the keys stand for their texts.
    QTest::newRow("all") << 0 << -1 << "TitleBookmarksTab";
    // The types are written as numbers, the form in which restoreFromStoredKeys finds them stored,
    // so renumbering them would fail here.
    QTest::newRow("user-defined") << 1 << -1 << "ManualURL";
    QTest::newRow("live") << 2 << -1 << "Direct";
    QTest::newRow("video") << 3 << -1 << "Video";
    QTest::newRow("time-lapse") << 4 << -1 << "ShowWebcamTimelapse";
    QTest::newRow("country") << 5 << -1 << "Iceland";
    QTest::newRow("daylight") << 6 << -1 << "By Daylight";
    QTest::newRow("collection") << 7 << 0 << "Alps";
    QTest::newRow("no collection") << 7 << 3 << "";
    QTest::newRow("unknown") << 8 << -1 << "";
}

void tst_BookmarkFilter::titles()
{
    QFETCH(int, type);
    QFETCH(int, customID);
    QFETCH(QString, title);
    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    // The country is passed for each type, but only type 5 may use it as the title.
    QCOMPARE(model()->titleForCollectionType(type, QStringLiteral("Iceland"), customID), title);
}

void tst_BookmarkFilter::bookmarkCountries()
{
    // Italy has a city with a comma but no position, Chad has no comma, and one record has no
    // city: none of the three yields a country. Switzerland occurs twice and Mali has blanks
    // around it.
    addAll({
        {QStringLiteral("1"), QStringLiteral("Bern"), QStringLiteral("Switzerland, Bern")},
        {QStringLiteral("2"), QStringLiteral("Wien"), QStringLiteral("Austria, Wien")},
        {QStringLiteral("3"), QStringLiteral("Zug"), QStringLiteral("Switzerland, Zug")},
        {QStringLiteral("4"), QStringLiteral("Nowhere"), QStringLiteral("Italy, Roma"), QString(), 0, QString(), QString(), false},
        {QStringLiteral("5"), QStringLiteral("No comma"), QStringLiteral("Chad")},
        {QStringLiteral("6"), QStringLiteral("No city"), QString()},
        {QStringLiteral("7"), QStringLiteral("Blanks"), QStringLiteral(" Mali , Bamako")},
    });
    // The result is sorted, trimmed and free of duplicates; the records were added with
    // Switzerland first.
    QCOMPARE(model()->bookmarkCountries(),
             (QStringList{QStringLiteral("Austria"), QStringLiteral("Mali"), QStringLiteral("Switzerland")}));
    // Every country the list offers shows its bookmarks.
    for (const QString &country : model()->bookmarkCountries())
        QVERIFY(model()->findMatchingBookmarksCount(BookmarkCollectionCountry, country, -1) > 0);
}

void tst_BookmarkFilter::validityCheck_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("country");
    QTest::addColumn<int>("customID");
    QTest::addColumn<bool>("valid");
    QTest::newRow("all") << 0 << "" << -1 << true;
    QTest::newRow("time-lapse") << 4 << "" << -1 << true;
    QTest::newRow("country") << 5 << "Iceland" << -1 << true;
    QTest::newRow("country without a name") << 5 << "" << -1 << false;
    // The test makes one collection, so 0 is the only valid number: 1 is just past the end and -1
    // is none.
    QTest::newRow("existing collection") << 7 << "" << 0 << true;
    QTest::newRow("collection past the end") << 7 << "" << 1 << false;
    QTest::newRow("no collection") << 7 << "" << -1 << false;
    QTest::newRow("daylight never survives") << 6 << "" << -1 << false;
    QTest::newRow("unknown") << 9 << "" << -1 << false;
}

void tst_BookmarkFilter::validityCheck()
{
    QFETCH(int, type);
    QFETCH(QString, country);
    QFETCH(int, customID);
    QFETCH(bool, valid);

    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    // The list is first given the very selection that is checked, so that a reset can be seen as a
    // change.
    model()->setBookmarksCollectionType(type);
    model()->setBookmarksCollectionFilterString(country);
    model()->setBookmarksCustomCollectionID(customID);
    model()->checkSelectedCollectionValid(type, country, customID);

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (valid) {
        QCOMPARE(model()->bookmarksCollectionType(), type);
        QCOMPARE(model()->bookmarksCustomCollectionID(), customID);
        // A valid selection is left as it is and nothing is stored, neither by the setters above
        // nor by the check.
        QVERIFY(!defaults.hasStoredValue(key(LocationsList::kLastBookmarkCollectionTypeKey)));
        return;
    }
    // An invalid selection is reset as a whole, in the list and in the stored defaults, so that a
    // restart does not bring it back.
    QCOMPARE(model()->bookmarksCollectionType(), 0);
    QCOMPARE(model()->bookmarksCollectionFilterString(), QStringLiteral(""));
    QCOMPARE(model()->bookmarksCustomCollectionID(), -1);
    QCOMPARE(defaults.integerForKey(key(LocationsList::kLastBookmarkCollectionTypeKey)), 0);
    QCOMPARE(defaults.stringForKey(key(LocationsList::kLastBookmarkCollectionCountryKey)), QStringLiteral(""));
    QCOMPARE(defaults.integerForKey(key(LocationsList::kLastBookmarkCollectionCustomIDKey)), -1);
}

void tst_BookmarkFilter::restoreFromStoredKeys_data()
{
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QVariant>("country");
    QTest::addColumn<QVariant>("customID");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<QString>("expectedCountry");
    QTest::addColumn<int>("expectedID");
    // With no stored number the collection reads as 0, not as the -1 that a reset leaves.
    QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << 0 << "" << 0;
    QTest::newRow("country") << QVariant(5) << QVariant(QStringLiteral("Austria")) << QVariant(-1) << 5 << "Austria" << -1;
    QTest::newRow("collection") << QVariant(7) << QVariant() << QVariant(0) << 7 << "" << 0;
    // The stored type is readable but not allowed to survive, so country and collection are reset
    // along with it.
    QTest::newRow("daylight is reset") << QVariant(6) << QVariant(QStringLiteral("Austria")) << QVariant(0) << 0 << "" << -1;
}

void tst_BookmarkFilter::restoreFromStoredKeys()
{
    QFETCH(QVariant, type);
    QFETCH(QVariant, country);
    QFETCH(QVariant, customID);
    QFETCH(int, expectedType);
    QFETCH(QString, expectedCountry);
    QFETCH(int, expectedID);

    model()->createNewCustomCollectionWithTitle(QStringLiteral("Alps"));
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QList<QPair<const char *, QVariant>> stored{{LocationsList::kLastBookmarkCollectionTypeKey, type},
                                                      {LocationsList::kLastBookmarkCollectionCountryKey, country},
                                                      {LocationsList::kLastBookmarkCollectionCustomIDKey, customID}};
    for (const auto &[name, value] : stored) {
        // An invalid variant means that the key stays absent, which is not the same as storing an
        // empty value.
        if (value.isValid())
            defaults.setObject(value, key(name));
    }
    model()->restoreBookmarkFilter();
    QCOMPARE(model()->bookmarksCollectionType(), expectedType);
    QCOMPARE(model()->bookmarksCollectionFilterString(), expectedCountry);
    QCOMPARE(model()->bookmarksCustomCollectionID(), expectedID);
    // Type 0 together with -1 occurs only in the row that is reset; there the stored keys must
    // have been overwritten too.
    if (expectedID == -1 && expectedType == 0) {
        QCOMPARE(defaults.integerForKey(key(LocationsList::kLastBookmarkCollectionTypeKey)), 0);
        QCOMPARE(defaults.stringForKey(key(LocationsList::kLastBookmarkCollectionCountryKey)), QStringLiteral(""));
        QCOMPARE(defaults.integerForKey(key(LocationsList::kLastBookmarkCollectionCustomIDKey)), -1);
    }
}

// Runs the tests under a QCoreApplication, without a GUI. The moc include below is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_BookmarkFilter)
#include "tst_BookmarkFilter.moc"
