#include <QTest>

#include "DataModel/ModelFiles.h"
#include "DataModel/SearchLocationElement.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "support/RawKeyedObject.h"

namespace {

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
};

void tst_SearchLocationElement::newEntryHasNoValues()
{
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
    bool sawNil = false;
    KeyedUnarchiver::unarchiveTopObject(
        data, QStringLiteral("SearchHistory"),
        {{QString::fromLatin1(SearchLocationElement::kArchiveClassName), [&sawNil](KeyedUnarchiver &coder) -> KeyedObject {
              sawNil = coder.containsValueForKey(QStringLiteral("name"))
                  && !coder.decodeObjectForKey(QStringLiteral("countrycode")).isValid()
                  && !coder.decodeObjectForKey(QStringLiteral("textsearch")).isValid();
              return SearchLocationElement::initWithCoder(coder);
          }}});
    QVERIFY(sawNil);
}

void tst_SearchLocationElement::missingAndBadKeysDecodeAsDefaults()
{
    const auto decoded = roundTrip(std::make_shared<RawKeyedObject>(
        QString::fromLatin1(SearchLocationElement::kArchiveClassName),
        RawKeyedObject::Keys{{QStringLiteral("name"), 5},
                                        {QStringLiteral("country"), QVariantList{QStringLiteral("x")}},
                                        {QStringLiteral("textsearch"), QStringLiteral("1")}}));
    QVERIFY(decoded);
    QCOMPARE(decoded->name(), QStringLiteral(""));
    QVERIFY(!decoded->name().isNull());
    QCOMPARE(decoded->country(), QStringLiteral(""));
    QCOMPARE(decoded->coordinates(), QStringLiteral(""));
    QCOMPARE(decoded->countryCode(), QStringLiteral(""));
    QCOMPARE(decoded->textSearch(), 0);
}

QTEST_GUILESS_MAIN(tst_SearchLocationElement)
#include "tst_SearchLocationElement.moc"
