/*
 * Checks that a search-history entry survives being archived and read back, and that unusable
 * stored values turn into defaults. Most tests go through roundTrip, which archives one object
 * under the SearchHistory key and returns the one entry that ModelFiles decodes. Good entries are
 * archived as SearchLocationElement; damaged ones are RawKeyedObject with the same archive class
 * name, so the decoder takes them for entries while the test picks the raw values.
 */
#include <QTest>

#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "support/RawKeyedObject.h"

namespace {

// Returns null when the archive does not decode and also when the list holds other than one entry,
// so callers check the result before they use it.
std::shared_ptr<SearchLocationElement> roundTrip(const KeyedObject &object)
{
    const QByteArray data = KeyedArchiver::archivedData(QStringLiteral("SearchHistory"),
                                                        QVariantList{QVariant::fromValue(object)});
    const auto decoded = ModelFiles::unarchiveSearchHistory(data);
    return decoded && decoded->size() == 1 ? decoded->first() : nullptr;
}

} // namespace

class tst_SearchLocationElement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newEntryHasNoValues();
    void roundTripKeepsEveryField();
    void absentValuesAreArchivedAsNil();
    void missingAndBadKeysDecodeAsDefaults();
    void storedPositionsOffTheEarthDecodeAsNone_data();
    void storedPositionsOffTheEarthDecodeAsNone();
};

void tst_SearchLocationElement::newEntryHasNoValues()
{
    // A new entry's strings are null, not just empty. That sets it apart from a decoded entry,
    // whose missing strings come back empty but not null.
    const SearchLocationElement entry;
    QVERIFY(entry.name().isNull());
    QVERIFY(entry.countryCode().isNull());
    QVERIFY(!entry.textSearch().has_value());
}

void tst_SearchLocationElement::roundTripKeepsEveryField()
{
    auto place = std::make_shared<SearchLocationElement>();
    place->setName(QStringLiteral("Lyon"));
    place->setCountry(QStringLiteral("France, Auvergne-Rhône-Alpes"));
    // Longitude comes first: 4.85 east, 45.75 north.
    place->setCoordinates(QStringLiteral("4.85,45.75"));
    place->setCountryCode(QStringLiteral("FR"));
    place->setTextSearch(SearchLocationElement::KindText);
    const auto decoded = roundTrip(place);
    QVERIFY(decoded);
    QCOMPARE(decoded->name(), place->name());
    QCOMPARE(decoded->country(), place->country());
    QCOMPARE(decoded->coordinates(), place->coordinates());
    QCOMPARE(decoded->countryCode(), QStringLiteral("FR"));
    QCOMPARE(decoded->textSearch(), 1);
}

void tst_SearchLocationElement::absentValuesAreArchivedAsNil()
{
    auto entry = std::make_shared<SearchLocationElement>();
    entry->setName(QStringLiteral("harbour"));
    const QByteArray data = KeyedArchiver::archivedData(QStringLiteral("SearchHistory"),
                                                        QVariantList{QVariant::fromValue<KeyedObject>(entry)});
    // Stays false if the callback below is not called, so the last check also fails when no object
    // of that class is found in the archive.
    bool sawNil = false;
    KeyedUnarchiver::unarchiveTopObject(
        data, QStringLiteral("SearchHistory"),
        {{QString::fromLatin1(SearchLocationElement::kArchiveClassName), [&sawNil](KeyedUnarchiver &coder) -> KeyedObject {
              // Finding the name shows that the coder stands in the right entry; only then do
              // invalid values for the other two keys mean that they were absent.
              sawNil = coder.containsValueForKey(QStringLiteral("name"))
                  && !coder.decodeObjectForKey(QStringLiteral("countrycode")).isValid()
                  && !coder.decodeObjectForKey(QStringLiteral("textsearch")).isValid();
              return SearchLocationElement::initWithCoder(coder);
          }}});
    QVERIFY(sawNil);
}

void tst_SearchLocationElement::missingAndBadKeysDecodeAsDefaults()
{
    // The number, the list and the text each have the wrong type for their key, while coordinates
    // and countrycode are left out altogether. Both kinds of damage must end in the same defaults.
    const auto decoded = roundTrip(std::make_shared<RawKeyedObject>(
        QString::fromLatin1(SearchLocationElement::kArchiveClassName),
        RawKeyedObject::Keys{{QStringLiteral("name"), 5},
                                        {QStringLiteral("country"), QVariantList{QStringLiteral("x")}},
                                        {QStringLiteral("textsearch"), QStringLiteral("1")}}));
    QVERIFY(decoded);
    QCOMPARE(decoded->name(), QStringLiteral(""));
    // QString compares null and empty as equal, so the comparison above cannot tell them apart and
    // this check is needed.
    QVERIFY(!decoded->name().isNull());
    QCOMPARE(decoded->country(), QStringLiteral(""));
    QCOMPARE(decoded->coordinates(), QStringLiteral(""));
    QCOMPARE(decoded->countryCode(), QStringLiteral(""));
    // The stored text "1" is not converted to a number; the kind falls back to 0.
    QCOMPARE(decoded->textSearch(), 0);
}

void tst_SearchLocationElement::storedPositionsOffTheEarthDecodeAsNone_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("a place") << "8.55,47.36667" << "8.55,47.36667";
    // The limits themselves are valid: 180 degrees of longitude and 90 of latitude still count as
    // on the earth.
    QTest::newRow("the corners of the earth") << "-180,90" << "-180,90";
    QTest::newRow("a text entry") << "" << "";
    // A finite double, so parsing succeeds and the range alone must reject it.
    QTest::newRow("longitude far east") << "1e300,47.3" << "";
    QTest::newRow("longitude past what a double holds") << "1e400,47.3" << "";
    QTest::newRow("longitude past 3e18") << "-3.1e18,47.3" << "";
    QTest::newRow("infinite longitude") << "inf,47.3" << "";
    // NaN compares false with both limits, so a check that only asks whether a value lies beyond
    // them would let it through.
    QTest::newRow("no number") << "nan,47.3" << "";
    QTest::newRow("past the pole") << "8.5,90.5" << "";
    QTest::newRow("past the date line") << "180.001,0" << "";
    // Each number would be in range by itself; it is their count that makes the position unusable.
    QTest::newRow("three parts") << "1,2,3" << "";
}

// A search-history file or cloud copy with such a place would map and search it again each time it
// is chosen.
void tst_SearchLocationElement::storedPositionsOffTheEarthDecodeAsNone()
{
    QFETCH(QString, stored);
    QFETCH(QString, decoded);
    const auto entry = roundTrip(std::make_shared<RawKeyedObject>(
        QString::fromLatin1(SearchLocationElement::kArchiveClassName),
        RawKeyedObject::Keys{{QStringLiteral("name"), QStringLiteral("Far")},
                             {QStringLiteral("coordinates"), stored},
                             {QStringLiteral("textsearch"), 0}}));
    // A bad position empties only the coordinates. The entry stays in the list and keeps its name.
    QVERIFY(entry);
    QCOMPARE(entry->name(), QStringLiteral("Far"));
    QCOMPARE(entry->coordinates(), decoded);
}

QTEST_GUILESS_MAIN(tst_SearchLocationElement)
#include "tst_SearchLocationElement.moc"
