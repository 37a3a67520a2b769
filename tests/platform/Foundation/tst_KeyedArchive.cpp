/*
 * Checks KeyedArchiver and KeyedUnarchiver against stored fixtures, archives the test writes
 * itself, hand-made XML and binary lists, and damaged bytes. FieldBag plays the archived classes:
 * registerFieldBags hands the reader one factory per class name, and what it decodes comes back as
 * a QVariant tree that sameValue compares with its types included. libplist and its plistutil act
 * as a second reader, so that a mistake shared by writer and reader still shows. The hand-made
 * archives name objects by their position in "$objects", so the order in which a test lists its
 * objects is part of its meaning.
 */
#include <algorithm>
#include <functional>
#include <limits>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <plist/plist.h>

#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/PropertyListReader.h"
#include "support/TestFolders.h"
#include "support/TestShard.h"

namespace {

using Fields = QList<std::pair<QString, QVariant>>;
// plistutil on a loaded machine under the sanitizers: generous.
constexpr int kPlistutilWaitMs = 120000;
using Plist = std::unique_ptr<void, decltype(&plist_free)>;

// A record that keeps what each of its keys decoded to, in the order of its key list, and writes
// the keys back in that order, as the platform's classes did.
class FieldBag final : public KeyedCodable {
public:
    FieldBag(QString className, Fields fields)
        : m_className(std::move(className)), m_fields(std::move(fields))
    {
    }

    QString archiveClassName() const override { return m_className; }
    void encodeWithCoder(KeyedArchiver &coder) const override
    {
        // Writes the fields in list order and keeps nil ones. rewritesFixturesAsThePlatformDid
        // compares the UIDs of the archive that results, so sorting or skipping fields here could
        // show up there as differing values.
        for (const auto &[key, value] : m_fields)
            coder.encodeObject(value, key);
    }

    bool contains(const QString &key) const
    {
        return std::any_of(m_fields.cbegin(), m_fields.cend(),
                           [&](const auto &field) { return field.first == key; });
    }
    // A linear search in which the first field of that name wins. An absent key and a key stored
    // as nil both give an invalid QVariant, so a test that must tell them apart asks contains() as
    // well.
    QVariant value(const QString &key) const
    {
        for (const auto &[name, value] : m_fields) {
            if (name == key)
                return value;
        }
        return {};
    }
    // Keeps the fields' order. The edits in keptListArchivesReadAsWholeOnes rebuild a record from
    // this list and then pick fields by index, so sorting the names would make them change the
    // wrong field.
    QStringList keys() const
    {
        QStringList names;
        for (const auto &field : m_fields)
            names.append(field.first);
        return names;
    }

    static KeyedUnarchiver::Factory factory(const QString &className, const QStringList &keys)
    {
        // Captures the name and the keys by value, because the unarchiver calls the factory long
        // after this function and its arguments are gone.
        return [className, keys](KeyedUnarchiver &coder) -> KeyedObject {
            Fields fields;
            for (const QString &key : keys) {
                // A key stored as nil still gets a field, with an invalid value, while an absent
                // key gets none. That difference lets a decoded record be written again with the
                // same nil references. A key of the archive that is missing from the list is
                // dropped without a sign.
                if (coder.containsValueForKey(key))
                    fields.append({key, coder.decodeObjectForKey(key)});
            }
            return std::make_shared<FieldBag>(className, fields);
        };
    }

private:
    QString m_className;
    Fields m_fields;
};

// This order is also the order in which a decoded record writes its fields again. The last
// entries, from "child" on, belong to the tests of nesting, cycles and keys that start with '$'. A
// new field that a test wants to read back has to be added here, or the factory passes over it.
const QStringList kWebcamKeys{
    "title",          "position",       "url",          "liveurl", "georsspoint", "type",  "active",
    "webcamtravelid", "updateinterval", "lastupdate",   "rating",  "ratingcount", "views", "city",
    "agent",          "referer",        "timelapseURL", "child",   "self",        "other", "$class",
    "$weird"};
const QStringList kCollectionKeys{"title", "position", "webcamElements"};
const QStringList kCollectionWebcamKeys{"webcamsTravelID", "position"};
const QStringList kSearchKeys{"name", "country", "coordinates", "countrycode", "textsearch"};

// Registers four classes. "Evil", which the hand-made archives use, is left out on purpose: it
// decodes as nothing until a test sets a factory for it.
void registerFieldBags(KeyedUnarchiver &coder)
{
    coder.setClass("WebcamElement", FieldBag::factory("WebcamElement", kWebcamKeys));
    coder.setClass("CustomCollectionsElement",
                   FieldBag::factory("CustomCollectionsElement", kCollectionKeys));
    coder.setClass("CustomCollectionWebcamElement",
                   FieldBag::factory("CustomCollectionWebcamElement", kCollectionWebcamKeys));
    coder.setClass("SearchLocationElement", FieldBag::factory("SearchLocationElement", kSearchKeys));
}

KeyedObject makeBag(const QString &className, const Fields &fields)
{
    return std::make_shared<FieldBag>(className, fields);
}

// Wraps a new record in the QVariant form that lists and fields hold. Two calls with equal fields
// make two objects; to have one object referenced twice, a test must make it once and reuse the
// pointer, as roundTripOfObjects does.
QVariant bag(const QString &className, const Fields &fields)
{
    return QVariant::fromValue(makeBag(className, fields));
}

// Gives null both for a value that holds no archived object and for an object of a type other than
// FieldBag, so callers check the pointer before they use it.
std::shared_ptr<FieldBag> asBag(const QVariant &value)
{
    return value.canConvert<KeyedObject>() ? std::dynamic_pointer_cast<FieldBag>(value.value<KeyedObject>())
                                           : nullptr;
}

// A missing fixture ends the whole run through qFatal. Returning an empty array instead would let
// a test that expects nothing from damaged data pass without having read a file.
QByteArray fixture(const QString &name)
{
    QFile file(TestFolders::fixtures() + QStringLiteral("/keyed-archive/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

// Uses a new unarchiver for each call, so nothing remembered from one decode helps the next. The
// returned tree shares ownership of its objects and outlives the local coder.
QVariant decodeRoot(const QByteArray &data, const QString &rootKey)
{
    KeyedUnarchiver coder(data);
    registerFieldBags(coder);
    return coder.decodeObjectForKey(rootKey);
}

// The pointer starts as null and stays so when libplist rejects the bytes, so the result is then
// an empty Plist, which callers check with QVERIFY. Otherwise the caller owns the whole tree, and
// nodes taken from it are valid just as long as it lives.
Plist parsePlist(const QByteArray &data)
{
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    return Plist(root, &plist_free);
}

QByteArray toXml(const QByteArray &binary)
{
    const Plist root = parsePlist(binary);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // Building a QByteArray from a pointer and a length copies the bytes, which is why libplist's
    // buffer can be freed on the next line.
    const QByteArray text(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return text;
}

// Same types and values all the way down; QVariant's own == would let qint64 equal int.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.metaType() != b.metaType())
        return false;
    // Walks lists item by item instead of using ==, which would compare the items with QVariant's
    // own loose rule and so drop the type check one level down: a list holding int 1 would pass
    // for one holding qint64 1.
    if (a.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameValue(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    if (a.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap left = a.toMap();
        const QVariantMap right = b.toMap();
        // Both key lists are sorted, so comparing them settles that the maps have the same keys.
        // Without this step value() below would return an invalid variant for a missing key, and
        // that would equal a stored nil.
        if (left.keys() != right.keys())
            return false;
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            if (!sameValue(it.value(), right.value(it.key())))
                return false;
        }
        return true;
    }
    // The types are equal by now, so if one side is invalid the other is too, and two nils count
    // as the same. For other types == decides.
    return !a.isValid() || a == b;
}

// Describes the first place where two property list trees differ; empty when they are the same.
QString treeDifference(plist_t a, plist_t b, const QString &path)
{
    // Compares the node type before any value, so a UID 5 against an integer 5 is reported as a
    // difference even though the numbers agree.
    if (plist_get_node_type(a) != plist_get_node_type(b))
        return path + ": node types differ";
    if (PLIST_IS_ARRAY(a)) {
        if (plist_array_get_size(a) != plist_array_get_size(b))
            return path + ": array sizes differ";
        for (uint32_t i = 0; i < plist_array_get_size(a); ++i) {
            const QString difference = treeDifference(plist_array_get_item(a, i), plist_array_get_item(b, i),
                                                      path + '[' + QString::number(i) + ']');
            if (!difference.isEmpty())
                return difference;
        }
        return {};
    }
    if (PLIST_IS_DICT(a)) {
        // Equal sizes, together with the check that each key of the first is found in the second,
        // prove that the key sets are the same. The order of the keys is not compared.
        if (plist_dict_get_size(a) != plist_dict_get_size(b))
            return path + ": dictionary sizes differ";
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(a, &iter);
        QString difference;
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(a, iter, &key, &value);
            if (!key)
                break;
            plist_t other = plist_dict_get_item(b, key);
            const QString keyPath = path + '.' + QString::fromUtf8(key);
            // plist_dict_next_item hands out a copy of the key that the caller must free. It is
            // released after the lookup and the path text, the last two uses of it, and before the
            // recursion.
            free(key);
            difference = other ? treeDifference(value, other, keyPath) : keyPath + ": missing";
            // Leaves the loop rather than the function, so that the iterator is freed below on
            // this path as well.
            if (!difference.isEmpty())
                break;
        }
        free(iter);
        return difference;
    }
    return plist_compare_node_value(a, b) ? QString() : path + ": values differ";
}

// Both places take the same name, so every class made here has a chain of two, itself and
// NSObject. For "Evil" that is "$classname" Evil and "$classes" Evil, NSObject.
QString classDictXml(const QString &name)
{
    return QStringLiteral("<dict><key>$classname</key><string>%1</string><key>$classes</key>"
                          "<array><string>%1</string><string>NSObject</string></array></dict>")
        .arg(name);
}

QString uidXml(quint64 uid)
{
    return QStringLiteral("<dict><key>CF$UID</key><integer>%1</integer></dict>").arg(uid);
}

// The body is raw XML made of key and value elements and is not escaped or checked, which lets a
// test leave out a field or give it a wrong type. A class UID of 0 names "$null".
QString objectXml(int classUid, const QString &body)
{
    return "<dict><key>$class</key>" + uidXml(classUid) + body + "</dict>";
}

// "$null" takes index 0 of "$objects", so the first entry of the list passed in has UID 1. The two
// texts go in with one call of arg(), which fills both places in one pass; a percent sign in the
// first text cannot then be taken for a place marker.
QByteArray keyedXml(const QString &top, const QStringList &objects)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>$archiver</key><string>NSKeyedArchiver</string>"
                          "<key>$version</key><integer>100000</integer>"
                          "<key>$top</key><dict>%1</dict>"
                          "<key>$objects</key><array><string>$null</string>%2</array>"
                          "</dict></plist>")
        .arg(top, objects.join(QString()))
        .toUtf8();
}

// Objects 1 to 13 of the hand-made archives below; theirs start at 14.
enum CommonUid {
    OkString = 1,
    WebcamClass,
    EvilClass,
    NumberClass,
    DictionaryClass,
    ArrayClass,
    StringClass,
    DateClass,
    MutableStringClass,
    DataClass,
    SetClass,
    MutableDictionaryClass,
    FortyTwo,
    FirstOwnUid,
};

// The order must match CommonUid entry by entry, since the enumerators are used as UIDs: "ok" is
// the first entry and OkString is 1, the integer 42 is the thirteenth and FortyTwo is 13. An entry
// added here needs its enumerator at the same place, before FirstOwnUid.
QStringList commonObjects()
{
    return {"<string>ok</string>",    classDictXml("WebcamElement"), classDictXml("Evil"),
            classDictXml("NSNumber"), classDictXml("NSDictionary"),  classDictXml("NSArray"),
            classDictXml("NSString"), classDictXml("NSDate"),        classDictXml("NSMutableString"),
            classDictXml("NSData"),   classDictXml("NSSet"),         classDictXml("NSMutableDictionary"),
            "<integer>42</integer>"};
}

// The trailer of a binary list whose offsets and references take `width` bytes each and whose top
// object is the first.
void appendTrailer(QByteArray &data, int width, quint64 objectCount, quint64 offsetTable)
{
    // Six zero bytes, two width bytes and three big-endian numbers of eight bytes make 32 bytes.
    // The middle number, 0, is the index of the top object, so a caller has to write its top
    // object first.
    data.append(QByteArray(6, '\0'));
    data.append(char(width));
    data.append(char(width));
    for (quint64 number : {objectCount, quint64(0), offsetTable}) {
        for (int shift = 56; shift >= 0; shift -= 8)
            data.append(char((number >> shift) & 0xFF));
    }
}

// Each array holds one four-byte reference to the next, and the last one is empty. With a depth of
// 3 the arrays start at bytes 8, 13 and 18 and the offset table at 19. The loop uses no recursion,
// so a depth of 300000 costs the test itself no stack, and that many objects need references wider
// than two bytes.
QByteArray nestedBinaryArrays(int depth)
{
    QByteArray data("bplist00");
    QList<quint32> offsets;
    for (int i = 0; i < depth; ++i) {
        offsets.append(quint32(data.size()));
        if (i + 1 < depth) {
            data.append(char(0xA1));
            const quint32 next = quint32(i + 1);
            for (int shift = 24; shift >= 0; shift -= 8)
                data.append(char((next >> shift) & 0xFF));
        } else {
            data.append(char(0xA0));
        }
    }
    // The table lists the offsets in the order the objects were written, because a reference is an
    // index into this table and not a byte position.
    const quint64 offsetTable = quint64(data.size());
    for (quint32 offset : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char((offset >> shift) & 0xFF));
    }
    appendTrailer(data, 4, quint64(depth), offsetTable);
    return data;
}

// Touches every decoded value, as a reader of the archive would.
int walk(const QVariant &value, int depth = 0)
{
    // Ends the recursion for a tree deeper than 200 levels, where the rest counts as 0.
    if (depth > 200)
        return 0;
    int count = 1;
    if (const auto object = asBag(value)) {
        for (const QString &key : object->keys())
            count += walk(object->value(key), depth + 1);
    } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant &item : value.toList())
            count += walk(item, depth + 1);
    } else if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        for (const QVariant &item : value.toMap())
            count += walk(item, depth + 1);
    }
    return count;
}

// Asks one unarchiver for the root keys of the three fixtures and for "root", and gives back the
// last value that decoded. An invalid result therefore means that none of the four keys gave
// anything, which is what the truncation test looks for. The tests with damaged bytes ignore the
// result and just need the calls to return.
QVariant exercise(const QByteArray &data)
{
    KeyedUnarchiver coder(data);
    registerFieldBags(coder);
    QVariant found;
    for (const char *key : {"Bookmarks", "CustomCollections", "SearchHistory", "root"}) {
        const QVariant value = coder.decodeObjectForKey(key);
        walk(value);
        if (value.isValid())
            found = value;
    }
    return found;
}

// Declared ahead because textAfterANulCharacterIsKept uses it before its definition further down,
// which sits in another unnamed namespace block of the same file.
QByteArray regression(const char *harness, const char *name);

// Follows the first item of each list and counts the innermost value too: a list holding a list
// that holds "ok" gives 3, and a list holding an empty list gives 2.
int nestingOf(const QVariant &value)
{
    const QVariantList items = value.toList();
    return items.isEmpty() ? 1 : 1 + nestingOf(items.first());
}

} // namespace

class tst_KeyedArchive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void readsPlatformBookmarks();
    void readsPlatformCollections();
    void readsPlatformSearchHistory();
    void readsXmlForm();
    void rewritesFixturesAsThePlatformDid_data();
    void rewritesFixturesAsThePlatformDid();
    void writesThePlatformLayout();
    void plistutilReadsWhatWeWrite();
    void largeArchiveRoundTripsWhole();
    void keptEncodingsArchiveAsTheirObjects_data();
    void keptEncodingsArchiveAsTheirObjects();
    void keptListArchivesReadAsWholeOnes_data();
    void keptListArchivesReadAsWholeOnes();
    void keptListOfAnotherArchiveIsWrittenWhole_data();
    void keptListOfAnotherArchiveIsWrittenWhole();
    void roundTrip_data();
    void roundTrip();
    void roundTripOfObjects();
    void unsupportedTypeIsWrittenAsNil();
    void textAfterANulCharacterIsKept();
    void recognisesKeyedArchives_data();
    void recognisesKeyedArchives();
    void decodesEachKeyByItself_data();
    void decodesEachKeyByItself();
    void classesMustBeAllowed();
    void throwingFactoryRestoresPosition();
    void cyclesDecodeInvalid();
    void nestingIsBounded();
    void nestingLimitIsExact_data();
    void nestingLimitIsExact();
    void expansionIsBoundedBeforeParsing_data();
    void expansionIsBoundedBeforeParsing();
    void sharedObjectsDecodeOnce();
    void hostileArchivesDecodeInBoundedWork_data();
    void hostileArchivesDecodeInBoundedWork();
    void truncatedArchivesYieldNothing_data();
    void truncatedArchivesYieldNothing();
    void randomBytesNeverCrash();
    void bitFlipsNeverCrash_data();
    void bitFlipsNeverCrash();
};

// Qt Test calls init() before each test function and before each of its data rows, and a skip here
// leaves out that one function or row.
void tst_KeyedArchive::init()
{
    // The long functions and rows are spread over the test's parts.
    if (!TestShard::takesNext())
        QSKIP("another part of this test runs it");
}

// The expected types matter as much as the values, since sameValue compares both. Integers come
// back as qint64 and "lastupdate" as a double, even when it is 0.0, while "webcamtravelid" and
// "ratingcount" are texts made of digits in the fixture and must stay texts.
void tst_KeyedArchive::readsPlatformBookmarks()
{
    const QVariant root = decodeRoot(fixture("bookmarks.plist"), "Bookmarks");
    QCOMPARE(root.metaType(), QMetaType::fromType<QVariantList>());
    const QVariantList list = root.toList();
    QCOMPARE(list.size(), 3);

    const auto directory = asBag(list.at(0));
    QVERIFY(directory);
    QCOMPARE(directory->archiveClassName(), "WebcamElement");
    QVERIFY(sameValue(directory->value("title"), QStringLiteral("Zermatt \u2013 Matterhorn")));
    QVERIFY(sameValue(directory->value("webcamtravelid"), QString("1234567890")));
    QVERIFY(sameValue(directory->value("position"), qint64(0)));
    QVERIFY(sameValue(directory->value("type"), qint64(2)));
    QVERIFY(sameValue(directory->value("georsspoint"), QString("45.9763 7.6586")));
    QVERIFY(sameValue(directory->value("lastupdate"), 1700000000.0));
    QVERIFY(sameValue(directory->value("rating"), qint64(4)));
    QVERIFY(sameValue(directory->value("ratingcount"), QString("17")));
    QVERIFY(sameValue(directory->value("views"), qint64(12345)));
    QVERIFY(sameValue(directory->value("city"), QString("Switzerland, Zermatt")));
    QVERIFY(sameValue(directory->value("agent"), false));
    QVERIFY(
        sameValue(directory->value("timelapseURL"), QString("http://archive.example.net/1234567890.mp4")));
    QVERIFY(sameValue(directory->value("liveurl"), QString("")));

    const auto garden = asBag(list.at(1));
    QVERIFY(garden);
    QVERIFY(sameValue(garden->value("title"), QString("Garden cam")));
    QVERIFY(sameValue(garden->value("webcamtravelid"), QString("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44")));
    QVERIFY(sameValue(garden->value("position"), qint64(1)));
    QVERIFY(sameValue(garden->value("type"), qint64(0)));
    QVERIFY(sameValue(garden->value("updateinterval"), qint64(30)));
    QVERIFY(sameValue(garden->value("agent"), true));
    QVERIFY(sameValue(garden->value("referer"), QString("http://cam.example.org/")));
    QVERIFY(sameValue(garden->value("liveurl"), QString("http://cam.example.org/axis-cgi/mjpg/video.cgi")));
    QVERIFY(sameValue(garden->value("lastupdate"), 0.0));

    const auto onlyTitle = asBag(list.at(2));
    QVERIFY(onlyTitle);
    // A record that stored one field decodes to one field, which shows that absent keys are not
    // filled in as nil.
    QCOMPARE(onlyTitle->keys(), QStringList{"title"});
    QVERIFY(sameValue(onlyTitle->value("title"), QString("Only a title")));
}

void tst_KeyedArchive::readsPlatformCollections()
{
    // toList() of an invalid value is an empty list, so an archive that fails to decode is caught
    // by the size check on the next line.
    const QVariantList collections = decodeRoot(fixture("collections.plist"), "CustomCollections").toList();
    QCOMPARE(collections.size(), 2);
    const auto alps = asBag(collections.at(0));
    const auto home = asBag(collections.at(1));
    QVERIFY(alps && home);
    QCOMPARE(alps->archiveClassName(), "CustomCollectionsElement");
    QVERIFY(sameValue(alps->value("title"), QString("Alps")));
    QVERIFY(sameValue(alps->value("position"), qint64(0)));
    QVERIFY(sameValue(home->value("title"), QString("Home")));
    QVERIFY(sameValue(home->value("position"), qint64(1)));

    const QVariantList alpsMembers = alps->value("webcamElements").toList();
    QCOMPARE(alpsMembers.size(), 1);
    QVERIFY(sameValue(asBag(alpsMembers.at(0))->value("webcamsTravelID"), QString("1234567890")));
    QVERIFY(sameValue(asBag(alpsMembers.at(0))->value("position"), qint64(0)));

    // Positions count within a collection. The webcam 1234567890 stands at position 0 in "Alps"
    // and at position 1 in "Home", and each collection has its own member object for it.
    const QVariantList homeMembers = home->value("webcamElements").toList();
    QCOMPARE(homeMembers.size(), 2);
    QCOMPARE(asBag(homeMembers.at(0))->archiveClassName(), "CustomCollectionWebcamElement");
    QVERIFY(sameValue(asBag(homeMembers.at(0))->value("webcamsTravelID"),
                      QString("0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44")));
    QVERIFY(sameValue(asBag(homeMembers.at(0))->value("position"), qint64(0)));
    QVERIFY(sameValue(asBag(homeMembers.at(1))->value("webcamsTravelID"), QString("1234567890")));
    QVERIFY(sameValue(asBag(homeMembers.at(1))->value("position"), qint64(1)));
}

void tst_KeyedArchive::readsPlatformSearchHistory()
{
    const QVariantList places = decodeRoot(fixture("searchhistory.plist"), "SearchHistory").toList();
    QCOMPARE(places.size(), 3);
    const auto zermatt = asBag(places.at(0));
    const auto iceland = asBag(places.at(1));
    const auto harbour = asBag(places.at(2));
    QVERIFY(zermatt && iceland && harbour);

    QVERIFY(sameValue(zermatt->value("name"), QString("Zermatt")));
    QVERIFY(sameValue(zermatt->value("country"), QString("Switzerland, Valais")));
    QVERIFY(sameValue(zermatt->value("coordinates"), QString("7.7491,46.0207")));
    QVERIFY(zermatt->contains("countrycode")); // present in the archive, as $null
    // The key was stored as a reference to "$null", so it is present and its value invalid. A
    // factory that skipped nil values would fail the check before this one.
    QVERIFY(!zermatt->value("countrycode").isValid());
    QVERIFY(sameValue(zermatt->value("textsearch"), qint64(0)));

    QVERIFY(sameValue(iceland->value("name"), QString("Iceland")));
    QVERIFY(sameValue(iceland->value("country"), QString("Iceland")));
    QVERIFY(sameValue(iceland->value("countrycode"), QString("IS")));
    QVERIFY(sameValue(iceland->value("coordinates"), QString("-18.0,65.0")));

    QVERIFY(sameValue(harbour->value("name"), QString("harbour")));
    QVERIFY(sameValue(harbour->value("textsearch"), qint64(1)));
    QVERIFY(!harbour->value("countrycode").isValid());
}

// The platform's XML form spells references as {"CF$UID": n}.
void tst_KeyedArchive::readsXmlForm()
{
    const QByteArray xml = toXml(fixture("bookmarks.plist"));
    QVERIFY(xml.contains("CF$UID"));
    // isValid() is asked before any class is registered: whether the bytes form a keyed archive
    // does not depend on the classes the reader knows.
    KeyedUnarchiver coder(xml);
    QVERIFY(coder.isValid());
    registerFieldBags(coder);
    const QVariantList list = coder.decodeObjectForKey("Bookmarks").toList();
    QCOMPARE(list.size(), 3);
    QVERIFY(sameValue(asBag(list.at(0))->value("title"), QStringLiteral("Zermatt \u2013 Matterhorn")));
    QVERIFY(sameValue(asBag(list.at(0))->value("lastupdate"), 1700000000.0));
}

void tst_KeyedArchive::rewritesFixturesAsThePlatformDid_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("rootKey");
    QTest::newRow("bookmarks") << "bookmarks.plist"
                               << "Bookmarks";
    QTest::newRow("collections") << "collections.plist"
                                 << "CustomCollections";
    QTest::newRow("search history") << "searchhistory.plist"
                                    << "SearchHistory";
}

// Decoding a platform archive and writing it again gives the very same object graph: the same UIDs,
// class dictionaries, nil references and node types.
void tst_KeyedArchive::rewritesFixturesAsThePlatformDid()
{
    QFETCH(QString, file);
    QFETCH(QString, rootKey);
    const QByteArray original = fixture(file);
    // The decoded tree is the sole input of the writer, so whatever the reader loses, such as a
    // nil field or the fact that two references name one object, is missing from the new archive
    // too.
    const QByteArray rewritten = KeyedArchiver::archivedData(rootKey, decodeRoot(original, rootKey));
    QVERIFY(rewritten.startsWith("bplist00"));
    const Plist expected = parsePlist(original);
    const Plist actual = parsePlist(rewritten);
    QVERIFY(actual);
    // Compares trees and not bytes. The position of an object within the file may therefore differ
    // from the fixture, but its UID may not, because UID nodes are compared by their number.
    const QString difference = treeDifference(expected.get(), actual.get(), "root");
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_KeyedArchive::writesThePlatformLayout()
{
    // Ninety seconds after the start of 2001 in UTC. "NS.time" counts seconds from that moment, so
    // the check at the end of this test expects exactly 90.0.
    const QDateTime date(QDate(2001, 1, 1), QTime(0, 1, 30), QTimeZone::utc());
    const QVariantList items{bag("WebcamElement", {{"title", "a"}}), bag("WebcamElement", {{"title", "b"}}),
                             QVariantMap{{"k", "v"}}, date};
    KeyedArchiver archiver;
    archiver.encodeObject(items, "root");
    const QByteArray data = archiver.encodedData();
    // The expected warning has to be announced before the call that causes it, and Qt Test fails
    // the test if it does not come. The late value must leave the finished bytes as they were.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("after the archive was finished"));
    archiver.encodeObject(QString("late"), "other");
    QCOMPARE(archiver.encodedData(), data);

    const Plist root = parsePlist(data);
    QVERIFY(PLIST_IS_DICT(root.get()));
    QCOMPARE(plist_dict_get_size(root.get()), 4u);
    QCOMPARE(plist_string_val_compare(plist_dict_get_item(root.get(), "$archiver"), "NSKeyedArchiver"), 0);
    plist_t version = plist_dict_get_item(root.get(), "$version");
    QVERIFY(PLIST_IS_UINT(version));
    QCOMPARE(plist_uint_val_compare(version, 100000), 0);
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    QVERIFY(PLIST_IS_ARRAY(objects));
    QCOMPARE(plist_string_val_compare(plist_array_get_item(objects, 0), "$null"), 0);
    plist_t top = plist_dict_get_item(root.get(), "$top");
    QCOMPARE(plist_dict_get_size(top), 1u);
    QVERIFY(PLIST_IS_UID(plist_dict_get_item(top, "root")));

    // Follows a UID node to its entry in "$objects". The returned node still belongs to the tree
    // held by root, so it is not freed here.
    const auto object = [&](plist_t uidNode) {
        uint64_t uid = 0;
        plist_get_uid_val(uidNode, &uid);
        return plist_array_get_item(objects, uint32_t(uid));
    };
    // Puts "$classname" in front of the names in "$classes". As that list begins with the class
    // itself, the name comes twice: NSDictionary, NSDictionary, NSObject.
    const auto classChain = [&](plist_t dict) {
        plist_t classDict = object(plist_dict_get_item(dict, "$class"));
        QStringList chain{
            QString::fromUtf8(plist_get_string_ptr(plist_dict_get_item(classDict, "$classname"), nullptr))};
        plist_t classes = plist_dict_get_item(classDict, "$classes");
        for (uint32_t i = 0; i < plist_array_get_size(classes); ++i)
            chain.append(QString::fromUtf8(plist_get_string_ptr(plist_array_get_item(classes, i), nullptr)));
        return chain;
    };

    plist_t array = object(plist_dict_get_item(top, "root"));
    QCOMPARE(classChain(array), QStringList({"NSMutableArray", "NSMutableArray", "NSArray", "NSObject"}));
    plist_t elements = plist_dict_get_item(array, "NS.objects");
    QCOMPARE(plist_array_get_size(elements), 4u);

    plist_t first = object(plist_array_get_item(elements, 0));
    plist_t second = object(plist_array_get_item(elements, 1));
    QCOMPARE(classChain(first), QStringList({"WebcamElement", "WebcamElement", "NSObject"}));
    // Equal UIDs show that the two records refer to one class dictionary. Comparing the class
    // names alone would not reveal a second copy.
    QVERIFY(plist_compare_node_value(plist_dict_get_item(first, "$class"),
                                     plist_dict_get_item(second, "$class")));
    QVERIFY(PLIST_IS_STRING(object(plist_dict_get_item(first, "title"))));

    plist_t map = object(plist_array_get_item(elements, 2));
    QCOMPARE(classChain(map), QStringList({"NSDictionary", "NSDictionary", "NSObject"}));
    QCOMPARE(plist_array_get_size(plist_dict_get_item(map, "NS.keys")), 1u);
    QCOMPARE(plist_array_get_size(plist_dict_get_item(map, "NS.objects")), 1u);

    plist_t dateDict = object(plist_array_get_item(elements, 3));
    QCOMPARE(classChain(dateDict), QStringList({"NSDate", "NSDate", "NSObject"}));
    plist_t time = plist_dict_get_item(dateDict, "NS.time");
    QVERIFY(PLIST_IS_REAL(time));
    QCOMPARE(plist_real_val_compare(time, 90.0), 0);
}

void tst_KeyedArchive::plistutilReadsWhatWeWrite()
{
    const QString plistutil = QStandardPaths::findExecutable("plistutil");
    QVERIFY2(!plistutil.isEmpty(), "plistutil is missing (Debian package libplist-utils)");
    QTemporaryDir dir;
    const QString path = dir.filePath("archive.plist");
    // The file is written and then closed before plistutil starts, because QFile buffers its
    // writes and the other process could otherwise find a part of the archive.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(KeyedArchiver::archivedData(
        "root",
        QVariantList{bag("WebcamElement", {{"title", QStringLiteral("Zermatt \u2013 Matterhorn")}}), 1.5}));
    file.close();

    QProcess process;
    process.start(plistutil, {"-i", path, "-f", "xml"});
    QVERIFY(process.waitForFinished(kPlistutilWaitMs));
    // Checked apart from the exit code, which says nothing useful when the process has crashed.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray xml = process.readAllStandardOutput();
    QVERIFY(xml.contains("<string>NSKeyedArchiver</string>"));
    QVERIFY(xml.contains("CF$UID"));
    QVERIFY(xml.contains("<string>WebcamElement</string>"));
    QVERIFY(xml.contains(QStringLiteral("Zermatt \u2013 Matterhorn").toUtf8()));
}

// Thousands of records whose texts and numbers are partly equal, partly distinct, as in a long list of
// bookmarks: the writer keeps one copy of equal values in the file, yet every UID still names its own
// entry of "$objects", plistutil reads the same tree, and every field decodes to what was written.
void tst_KeyedArchive::largeArchiveRoundTripsWhole()
{
    constexpr int count = 2000;
    const QStringList cities{"Switzerland, Zermatt", QStringLiteral("\u00D6sterreich, Wien"), "", "Italia, Aosta"};
    const QDateTime firstUpdate(QDate(2024, 3, 1), QTime(6, 0), QTimeZone::utc());
    QList<Fields> written;
    QVariantList records;
    for (int i = 0; i < count; ++i) {
        // The fields repeat at different rates: "city" every 4 records, "rating" every 5,
        // "ratingcount" every 50, and "lastupdate" has one value for two neighbours because i / 2
        // drops the half. "georsspoint" is the record's number as text, so below 50 it equals
        // "ratingcount" of the same record and one text is stored under two keys. "referer" is nil
        // in all of them.
        const Fields fields{
            {"title", QStringLiteral("Webcam %1 \u2013 Lake view").arg(i)},
            {"url", QStringLiteral("http://images.example.net/full/%1.jpg").arg(1000000000 + i)},
            {"city", cities.at(i % cities.size())},
            {"liveurl", QString("")},
            {"referer", QVariant()},
            {"position", qint64(i)},
            {"views", qint64(i) * 7},
            {"rating", qint64(i % 5)},
            {"lastupdate", 1700000000.0 + double(i / 2)},
            {"active", i % 3 == 0},
            {"ratingcount", QString::number(i % 50)},
            {"georsspoint", QString::number(i)},
            {"other", QVariantList{firstUpdate.addSecs(i % 7), QVariantMap{{"n", qint64(i % 2)}}}},
        };
        written.append(fields);
        records.append(bag("WebcamElement", fields));
    }
    const QByteArray data = KeyedArchiver::archivedData("root", records);
    QVERIFY(data.startsWith("bplist00"));

    // The count expected below is 6 + 2000 * 17 = 34006 entries. Of the thirteen fields "referer"
    // is nil and adds none, and "other" is counted as the list with its contents, which leaves
    // eleven. Equal values still count one by one, since they share bytes in the file and not
    // UIDs.
    const Plist tree = parsePlist(data);
    QVERIFY(tree);
    // $null, the root array, the classes of the array, the record, the dictionary and the date, and
    // for each record its dictionary, its eleven values that are not nil, the list, its date, its
    // dictionary and that dictionary's key and value.
    QCOMPARE(plist_array_get_size(plist_dict_get_item(tree.get(), "$objects")), uint32_t(6 + count * 17));

    const QString plistutil = QStandardPaths::findExecutable("plistutil");
    QVERIFY2(!plistutil.isEmpty(), "plistutil is missing (Debian package libplist-utils)");
    QTemporaryDir dir;
    const QString path = dir.filePath("large.plist");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
    file.close();
    QProcess process;
    process.start(plistutil, {"-i", path, "-f", "xml"});
    QVERIFY(process.waitForFinished(kPlistutilWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Its XML is libplist's text of the very tree the bytes hold.
    const QByteArray xml = process.readAllStandardOutput();
    QVERIFY(xml.contains("<string>NSKeyedArchiver</string>"));
    QVERIFY(xml == toXml(data));

    KeyedUnarchiver coder(data);
    registerFieldBags(coder);
    const QVariantList decoded = coder.decodeObjectForKey("root").toList();
    // Settles the size first, so that at(i) in the loop stays within the list.
    QCOMPARE(decoded.size(), count);
    for (int i = 0; i < count; ++i) {
        const auto record = asBag(decoded.at(i));
        QVERIFY(record);
        QCOMPARE(record->archiveClassName(), "WebcamElement");
        for (const auto &[key, value] : written.at(i)) {
            // value() returns the same invalid variant for a nil field and for a lost one, so
            // "referer" would pass the comparison below even if the key had vanished.
            QVERIFY2(record->contains(key), qPrintable(QStringLiteral("record %1 lost %2").arg(i).arg(key)));
            QVERIFY2(sameValue(record->value(key), value),
                     qPrintable(QStringLiteral("record %1, %2: %3").arg(i).arg(key, QDebug::toString(record->value(key)))));
        }
    }
}

void tst_KeyedArchive::keptEncodingsArchiveAsTheirObjects_data()
{
    // The keys are the root keys to archive one list under, with one archive for each. The shared
    // title goes to every fourth record and decides whether the text of a key also occurs among
    // the values.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("sharedTitle");
    QTest::newRow("keys of one length") << QStringList{"Bookmarks", "bookmarks"} << QString("Lake");
    // The second key is a value of the objects too: its leaf is no new one at the end.
    QTest::newRow("a key among the values") << QStringList{"Bookmarks", "bookmarks"} << QString("bookmarks");
    QTest::newRow("the first key among the values") << QStringList{"Bookmarks", "bookmarks"} << QString("Bookmarks");
    QTest::newRow("keys of other lengths") << QStringList{"Bookmarks", "list", "Bookmarks"} << QString("Lake");
    // The second key is a text the archive itself holds, as long as the first.
    QTest::newRow("a key of the archive's own") << QStringList{"ArchiverNSKeyed", "NSKeyedArchiver"} << QString("Lake");
}

// A list archived with the encodings an earlier archive kept in place of its unchanged objects, or
// with encodings made apart, is, byte for byte, the list of objects archived whole; objects that
// cannot be kept (a nested object, one listed twice) are written from themselves.
void tst_KeyedArchive::keptEncodingsArchiveAsTheirObjects()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, sharedTitle);
    // Spreads the kinds of value over the records: "city" is nil where i divides by 3, "data" has
    // 0 to 4 bytes, "unicode" repeats every 7 records, and four neighbours share a "lastupdate"
    // because i / 4 is a whole-number division. "data" and "unicode" are not among kWebcamKeys,
    // which does no harm here as this test compares bytes and decodes nothing.
    const auto record = [&](int i, const QString &title) {
        Fields fields{{"title", title}, {"position", qint64(i)}, {"city", i % 3 ? QVariant(QString("Town")) : QVariant()},
                      {"active", i % 2 == 0}, {"lastupdate", 1700000000.5 + i / 4}, {"data", QByteArray(i % 5, 'x')},
                      {"unicode", QStringLiteral("\u00D6sterreich %1").arg(i % 7)}};
        // Records 9, 19 and so on up to 299 hold a nested object. These are the ones expected to
        // have no encoding of their own.
        if (i % 10 == 9)
            fields.append({"child", bag("WebcamElement", {{"title", "child"}})});
        return KeyedObject(std::make_shared<FieldBag>("WebcamElement", fields));
    };
    QList<KeyedObject> objects;
    for (int i = 0; i < 300; ++i)
        objects.append(record(i, i % 4 == 0 ? sharedTitle : QStringLiteral("Webcam %1").arg(i)));
    // Puts object 5 into the list a second time, at index 300. It is the same pointer and not an
    // equal copy, so a whole archive refers twice to one object.
    objects.append(objects[5]);
    const auto listOf = [](const QList<KeyedObject> &list) {
        QVariantList items;
        for (const KeyedObject &object : list)
            items.append(QVariant::fromValue(object));
        return QVariant(items);
    };
    // The yardstick for the whole test: one separate archive per key, made from the objects with
    // nothing kept from before.
    const auto wholeArchives = [&](const QList<KeyedObject> &list) {
        QList<QByteArray> archives;
        for (const QString &key : keys)
            archives.append(KeyedArchiver::archivedData(key, listOf(list)));
        return archives;
    };

    QList<KeyedObject> kept;
    QCOMPARE(KeyedArchiver::archivedData(keys, listOf(objects), &kept), wholeArchives(objects));
    QCOMPARE(kept.size(), objects.size());
    // No encoding is expected for the records with a child or for index 300. The first listing of
    // that same object, at index 5, does have one.
    for (qsizetype i = 0; i < objects.size(); ++i)
        QCOMPARE(bool(kept[i]), i % 10 != 9 && i != 300);

    // Encoded apart, in runs, as a long list's objects are on several threads, one already an
    // encoding: the list archived from them is the same, and the encoding given is given back.
    QList<KeyedObject> once = objects.mid(0, 300);
    once[7] = kept[7];
    const QList<KeyedObject> apart = KeyedArchiver::recordings(once);
    QCOMPARE(apart.size(), once.size());
    // Compares pointers: an entry that already is an encoding must come back as that very object
    // and not as a new one with equal content.
    QVERIFY(apart[7] == kept[7]);
    QList<KeyedObject> fromApart;
    for (qsizetype i = 0; i < once.size(); ++i) {
        QCOMPARE(bool(apart[i]), i % 10 != 9);
        // Where there is no encoding the object itself goes into the list. A null entry would lose
        // the record.
        fromApart.append(apart[i] ? apart[i] : once[i]);
    }
    QCOMPARE(KeyedArchiver::archivedData(keys, listOf(fromApart), nullptr), wholeArchives(objects.mid(0, 300)));

    // Two changed, one gone, the second listing dropped: the others are written from what was kept.
    QList<KeyedObject> now = objects.mid(0, 300);
    now[0] = record(0, "Renamed");
    // 120 divides by 4, so this record has the same content as before. It is still a new object,
    // and the pointer comparison below treats it as changed, so it is encoded again and must give
    // the same bytes.
    now[120] = record(120, sharedTitle);
    now.removeAt(200);
    QList<KeyedObject> mixed;
    for (qsizetype i = 0; i < now.size(); ++i) {
        // Maps an index back to the list before the removal: up to 199 nothing moved, while index
        // 200 now holds what was at 201.
        const qsizetype was = i < 200 ? i : i + 1;
        // Uses the kept encoding if the object is the same one as before and has an encoding, and
        // the object itself in the other cases. Taking kept[i] without the mapping would give
        // every record behind the removed one its neighbour's encoding.
        mixed.append(now[i] == objects[was] && kept[was] ? kept[was] : now[i]);
    }
    QList<KeyedObject> keptAgain;
    QCOMPARE(KeyedArchiver::archivedData(keys, listOf(mixed), &keptAgain), wholeArchives(now));
    // What was kept is kept as it is; the rest anew.
    QCOMPARE(keptAgain.size(), mixed.size());
    // An entry given as an encoding is handed back as the same object. Entry 0 was given as a
    // plain object, so what comes back for it is new and differs from the object.
    QVERIFY(keptAgain[1] == mixed[1]);
    QVERIFY(keptAgain[0] && keptAgain[0] != now[0]);
    QList<KeyedObject> fromKept;
    // Takes the first 250 entries only, so encodings from a longer list have to serve a shorter
    // one, too.
    for (qsizetype i = 0; i < 250; ++i)
        fromKept.append(keptAgain[i] ? keptAgain[i] : now[i]);
    QCOMPARE(KeyedArchiver::archivedData(keys, listOf(fromKept), nullptr), wholeArchives(now.mid(0, 250)));
}

namespace {

QVariant listOf(const QList<KeyedObject> &list)
{
    QVariantList items;
    for (const KeyedObject &object : list)
        items.append(QVariant::fromValue(object));
    return items;
}

// What an archive's list reads back as, written whole again: equal for two archives that read as the
// same list.
QByteArray readBack(const QByteArray &archive, const QString &rootKey)
{
    // Decodes the list and archives the result under one fixed key, which makes lists comparable
    // as bytes. A root that is no list gives an empty array; the caller rejects that, so two
    // unreadable archives do not count as equal.
    const QVariant list = decodeRoot(archive, rootKey);
    return list.typeId() == QMetaType::QVariantList ? KeyedArchiver::archivedData(QStringLiteral("list"), list) : QByteArray();
}

// The kept encoding of each object unchanged since the last archive, the object itself else: what a
// list's next archive is given after a few of its objects changed. An object listed twice is given as
// itself, so that the archive holds it once.
QList<KeyedObject> entriesOf(const QList<KeyedObject> &list, const QList<KeyedObject> &before, const QList<KeyedObject> &kept)
{
    // Counts by pointer how often an object is listed. Equal content in two separate objects
    // counts as two objects with one listing each.
    QHash<const KeyedCodable *, int> listings;
    for (const KeyedObject &object : list)
        ++listings[object.get()];
    QList<KeyedObject> entries;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Compares place by place, so an object that moved is given as itself even if it has an
        // encoding. The two size checks cover the first archive, when there is nothing from
        // before, and entries appended since.
        const bool keep = i < before.size() && i < kept.size() && kept[i] && before[i] == list[i] && listings.value(list[i].get()) == 1;
        entries.append(keep ? kept[i] : list[i]);
    }
    return entries;
}

} // namespace

void tst_KeyedArchive::keptListArchivesReadAsWholeOnes_data()
{
    // The seeds are fixed, so a step that fails will fail again in the next run with the same
    // list.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("steps");
    // A short list takes few changes before what they leave behind has it written whole again.
    QTest::newRow("a dozen") << 11u << 12 << 400;
    QTest::newRow("hundreds") << 7u << 400 << 200;
    QTest::newRow("thousands") << 23u << 2000 << 40;
}

// A list archived again and again with its last archives kept, each time after random changes (values,
// fields turned nil or back, a field more, a nested object, an object listed twice, the list longer or
// shorter, many changed at once), reads back at every step as the whole archive of the same list does,
// to our reader and to libplist; most steps are written from the kept archives.
void tst_KeyedArchive::keptListArchivesReadAsWholeOnes()
{
    QFETCH(quint32, seed);
    QFETCH(int, count);
    QFETCH(int, steps);
    // All choices come from this one generator in a fixed sequence. One more call to it anywhere
    // in the loop changes all the steps after it, and with them the share of steps written from
    // the kept archives.
    QRandomGenerator random(seed);
    const QStringList keys{"Bookmarks", "bookmarks"};
    // The first seven fields have fixed places, which the edits rely on: title 0, position 1, city
    // 2, active 3, lastupdate 4, rating 5 and views 6. "referer" comes behind them and is there in
    // about one record of thirty. About a third of the "views" are shifted up by 32 bits, so small
    // and large integers occur side by side.
    const auto record = [&](qsizetype i) {
        Fields fields{{"title", random.bounded(5) == 0 ? QStringLiteral("\u00D6sterreich %1").arg(random.bounded(9))
                                                       : QStringLiteral("Webcam %1").arg(random.bounded(100000))},
                      {"position", qint64(i)},
                      {"city", random.bounded(4) == 0 ? QVariant() : QVariant(QStringLiteral("Town %1").arg(random.bounded(50)))},
                      {"active", random.bounded(2) == 1},
                      {"lastupdate", 1.7e9 + random.bounded(1000.0)},
                      {"rating", qint64(random.bounded(6)) - 2},
                      {"views", random.bounded(3) == 0 ? qint64(random.bounded(1000)) << 32 : qint64(random.bounded(1000))}};
        if (random.bounded(30) == 0)
            fields.append({"referer", QString(random.bounded(400), QChar(u'r'))});
        return makeBag("WebcamElement", fields);
    };
    // A person's edit: mostly a value, now and then a field turned nil or back, or one more or less.
    const auto edited = [&](const KeyedObject &object) {
        const auto was = std::dynamic_pointer_cast<FieldBag>(object);
        Fields fields;
        for (const QString &key : was->keys())
            fields.append({key, was->value(key)});
        // Half of the sixteen outcomes, 0 to 7, change the title. Then two each go to city, active
        // and rating, 14 goes to views, and 15 adds or removes a field.
        const int edit = int(random.bounded(16));
        auto &[key, value] = fields[edit < 8 ? 0 : edit < 10 ? 2 : edit < 12 ? 3 : edit < 14 ? 5 : 6];
        // With more than seven fields the last one is the "referer", and it goes; with seven, one
        // is added. The seven fixed fields thus stay in place for later edits. Either change to
        // the list can make the references key and value stale, and neither branch uses them
        // afterwards.
        if (edit == 15 && fields.size() > 7)
            fields.removeLast();
        else if (edit == 15)
            fields.append({"referer", QStringLiteral("http://example.net/%1").arg(random.bounded(1000))});
        else if (key == "title")
            value = QStringLiteral("Renamed %1").arg(random.bounded(100000));
        else if (key == "city")
            value = value.isValid() && random.bounded(2) == 0 ? QVariant() : QVariant(QStringLiteral("Town %1").arg(random.bounded(50)));
        else if (key == "active")
            value = !value.toBool();
        else
            value = qint64(random.bounded(1000)) << random.bounded(40);
        return makeBag("WebcamElement", fields);
    };
    QList<KeyedObject> list;
    for (int i = 0; i < count; ++i)
        list.append(record(i));
    KeyedArchiver::KeptList kept;
    QList<KeyedObject> before;
    QList<KeyedObject> recordings;
    int fromKept = 0;
    // Where the last step put an object that is always written from itself: the next step replaces it.
    qsizetype odd = -1;
    for (int step = 0; step < steps; ++step) {
        // Puts an ordinary record back before anything else happens. The nested object of the last
        // step has two fields, so an edit that picks a field by number up to 6 would reach past
        // its end, and an object left in two places would go on being written from itself.
        if (odd >= 0 && odd < list.size())
            list[odd] = record(odd);
        odd = -1;
        // Five of the 24 outcomes change the list as a whole: one record more, one fewer, one
        // listed twice, one with a child, or about a third replaced. The other nineteen make 0 to
        // 3 single edits, so some steps archive a list that has not changed at all.
        const int kind = int(random.bounded(24));
        // Needs a list that is not empty. The step that removes a record asks for more than one,
        // so the list does not fall below one entry.
        const auto place = [&] { return qsizetype(random.bounded(int(list.size()))); };
        if (kind == 0) {
            list.append(record(list.size()));
        } else if (kind == 1 && list.size() > 1) {
            list.removeLast();
        } else if (kind == 2) {
            odd = place();
            list[odd] = list[place()];
        } else if (kind == 3) {
            odd = place();
            list[odd] = makeBag("WebcamElement", {{"title", "nested"}, {"child", bag("WebcamElement", {{"title", "child"}})}});
        } else if (kind == 4) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (random.bounded(3) == 0)
                    list[i] = record(i);
            }
        } else {
            for (int changes = int(random.bounded(4)); changes > 0; --changes) {
                const qsizetype i = place();
                list[i] = edited(list[i]);
            }
        }
        // entriesOf reads the recordings of the last step and returns a list of its own before the
        // call replaces them. The kept list goes in and comes out, and carries the archives from
        // step to step.
        const QList<QByteArray> archives =
            KeyedArchiver::archivedData(keys, entriesOf(list, before, recordings), &recordings, &kept);
        QCOMPARE(archives.size(), keys.size());
        QCOMPARE(recordings.size(), list.size());
        for (qsizetype k = 0; k < keys.size(); ++k) {
            // A whole archive of the same objects is the yardstick. Where the bytes agree there is
            // nothing more to compare, and the step is not counted as written from the kept
            // archives.
            const QByteArray whole = KeyedArchiver::archivedData(keys[k], listOf(list));
            if (archives[k] == whole)
                continue;
            // Counts for the first key alone, so a step adds at most 1 although two archives are
            // made.
            fromKept += k == 0 ? 1 : 0;
            const QByteArray read = readBack(archives[k], keys[k]);
            QVERIFY2(!read.isEmpty() && read == readBack(whole, keys[k]), qPrintable(QStringLiteral("step %1").arg(step)));
            // Another reader of the format finds the very tree of the whole archive: the same objects
            // under the same UIDs, the values replaced out of sight.
            if (k == 0)
                QVERIFY2(toXml(archives[k]) == toXml(whole), qPrintable(QStringLiteral("step %1").arg(step)));
        }
        // Must follow the archiving. The list and the recordings then belong to the same step,
        // which is what entriesOf relies on when it pairs them by index.
        before = list;
    }
    // Guards against a test that passes because every step was written whole. Of 400 steps at
    // least 134 must differ from the whole archive, of 40 at least 14.
    QVERIFY2(fromKept > steps / 3, qPrintable(QStringLiteral("%1 of %2 steps from the kept archives").arg(fromKept).arg(steps)));
}

void tst_KeyedArchive::keptListOfAnotherArchiveIsWrittenWhole_data()
{
    QTest::addColumn<QString>("fault");
    // The first object's city after the change: one that the wrong place or encoding holds too.
    QTest::addColumn<QString>("city");
    QTest::newRow("two places' objects swapped") << "uids" << "Sion";
    QTest::newRow("the encoding kept of another place") << "items" << "Bern";
    QTest::newRow("the archive of another list") << "archives" << "Sion";
}

// A kept list that does not hold what it says (its places' objects, encodings or archives are another
// list's) is never patched into a wrong archive: where it does not fit the bytes, the list is written
// whole. The first two objects differ only in their place and city, so that a value put at the wrong
// place, or one left as it was, would read as a plausible list.
void tst_KeyedArchive::keptListOfAnotherArchiveIsWrittenWhole()
{
    QFETCH(QString, fault);
    QFETCH(QString, city);
    const QStringList keys{"Bookmarks", "bookmarks"};
    const auto record = [](int i, const QString &title, const QString &city) {
        return makeBag("WebcamElement", {{"title", title}, {"position", qint64(i)}, {"city", city}});
    };
    QList<KeyedObject> list{record(0, "Lake", "Sion"), record(1, "Lake", "Bern"), record(2, "Hill", "Chur")};
    KeyedArchiver::KeptList kept;
    QList<KeyedObject> recordings;
    // The archives returned are not needed here; the call fills the recordings and the kept list
    // that the rows then spoil.
    KeyedArchiver::archivedData(keys, list, &recordings, &kept);
    QCOMPARE(kept.uids.size(), size_t(3));
    if (fault == "uids") {
        // The kept list now claims that the first object lies where the second one does. Both have
        // the title "Lake", so looking at the title alone would not reveal the exchange.
        std::swap(kept.uids[0], kept.uids[1]);
    } else if (fault == "items") {
        // Place 0 now has the encoding of the second object. With the new city "Bern", a
        // comparison with that encoding finds the city unchanged, although the archive still says
        // "Sion" there.
        kept.items[0] = kept.items[1];
    } else {
        QList<KeyedObject> other{record(0, "Pond", "Zug"), record(1, "Lake", "Bern"), record(2, "Hill", "Chur")};
        KeyedArchiver::KeptList otherKept;
        // The archives now come from a list whose first object is "Pond" in "Zug", while the UIDs
        // and items still describe the old list. Its other two objects have the same fields as
        // before, so just the first one gives the exchange away.
        kept.archives = KeyedArchiver::archivedData(keys, other, nullptr, &otherKept);
    }
    const QList<KeyedObject> before = list;
    list[0] = record(0, "Lake at dawn", city);
    const QList<QByteArray> archives = KeyedArchiver::archivedData(keys, entriesOf(list, before, recordings), &recordings, &kept);
    // Demands the exact bytes of a whole archive under both keys, which is stricter than reading
    // back the same list.
    for (qsizetype k = 0; k < keys.size(); ++k)
        QCOMPARE(archives[k], KeyedArchiver::archivedData(keys[k], listOf(list)));
}

void tst_KeyedArchive::roundTrip_data()
{
    // Integers of any width are expected back as qint64. The exception is a value above its
    // maximum: 9223372036854775808 is one more than qint64 can hold and stays a quint64, whereas a
    // quint64 of 5 returns as qint64.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    const QString unicode = QStringLiteral("Zermatt \u2013 Matterhorn \u2603 \u65E5\u672C \U0001F3D4");
    const QDateTime date(QDate(2023, 11, 14), QTime(22, 13, 20, 123), QTimeZone::utc());
    const QDateTime early(QDate(1969, 7, 20), QTime(20, 17, 40), QTimeZone::utc());
    const QDateTime offset(QDate(2024, 2, 29), QTime(12, 0), QTimeZone(3600));

    QTest::newRow("nil") << QVariant() << QVariant();
    QTest::newRow("unicode string") << QVariant(unicode) << QVariant(unicode);
    QTest::newRow("empty string") << QVariant(QString("")) << QVariant(QString(""));
    QTest::newRow("int") << QVariant(int(-7)) << QVariant(qint64(-7));
    QTest::newRow("int max") << QVariant(std::numeric_limits<int>::max())
                             << QVariant(qint64(std::numeric_limits<int>::max()));
    QTest::newRow("qint64 min") << QVariant(std::numeric_limits<qint64>::min())
                                << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("qint64 max") << QVariant(std::numeric_limits<qint64>::max())
                                << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("uint") << QVariant(uint(4000000000u)) << QVariant(qint64(4000000000));
    QTest::newRow("small quint64") << QVariant(quint64(5)) << QVariant(qint64(5));
    QTest::newRow("quint64 above qint64")
        << QVariant(quint64(9223372036854775808ull)) << QVariant(quint64(9223372036854775808ull));
    QTest::newRow("quint64 max") << QVariant(std::numeric_limits<quint64>::max())
                                 << QVariant(std::numeric_limits<quint64>::max());
    QTest::newRow("short") << QVariant::fromValue(short(-3)) << QVariant(qint64(-3));
    QTest::newRow("uchar") << QVariant::fromValue(uchar(200)) << QVariant(qint64(200));
    QTest::newRow("true") << QVariant(true) << QVariant(true);
    QTest::newRow("false") << QVariant(false) << QVariant(false);
    QTest::newRow("double") << QVariant(3.25) << QVariant(3.25);
    QTest::newRow("tiny double") << QVariant(-1e-300) << QVariant(-1e-300);
    QTest::newRow("whole double stays real") << QVariant(2.0) << QVariant(2.0);
    // The expected value is the float widened to double. A double 0.1 is another number, because
    // the float had already been rounded more coarsely.
    QTest::newRow("float") << QVariant(0.1f) << QVariant(double(0.1f));
    // The length is given because the data begins with a zero byte, at which a constructor that
    // takes plain text would stop.
    QTest::newRow("data") << QVariant(QByteArray("\0\xff\x10", 3)) << QVariant(QByteArray("\0\xff\x10", 3));
    QTest::newRow("empty data") << QVariant(QByteArray()) << QVariant(QByteArray(""));
    QTest::newRow("date") << QVariant(date) << QVariant(date);
    QTest::newRow("date before 1970") << QVariant(early) << QVariant(early);
    // Noon at an offset of 3600 seconds comes back as 11:00 UTC. The moment is kept, the offset is
    // not.
    QTest::newRow("date with offset comes back in UTC") << QVariant(offset) << QVariant(offset.toUTC());
    QTest::newRow("nested list") << QVariant(QVariantList{1, unicode,
                                                          QVariantList{2.5, QVariantMap{{"k", true}}},
                                                          QByteArray("x"), QVariantList{}})
                                 << QVariant(QVariantList{qint64(1), unicode,
                                                          QVariantList{2.5, QVariantMap{{"k", true}}},
                                                          QByteArray("x"), QVariantList{}});
    // The list becomes shorter: three items go in and two come out, so the 2 moves from index 2 to
    // index 1.
    QTest::newRow("nil in a list is left out")
        << QVariant(QVariantList{1, QVariant(), 2}) << QVariant(QVariantList{qint64(1), qint64(2)});
    QTest::newRow("string list") << QVariant(QStringList{"a", unicode})
                                 << QVariant(QVariantList{"a", unicode});
    // The map has a key spelled "$class", like the one the archive uses for its own references. It
    // must come back as an ordinary entry and not as the class of the map.
    QTest::newRow("nested map") << QVariant(QVariantMap{{unicode, 1},
                                                        {"$class", "not a class"},
                                                        {"", QVariantMap{}},
                                                        {"list", QVariantList{date, false}}})
                                << QVariant(QVariantMap{{unicode, qint64(1)},
                                                        {"$class", "not a class"},
                                                        {"", QVariantMap{}},
                                                        {"list", QVariantList{date, false}}});
    QTest::newRow("hash") << QVariant(QVariantHash{{"a", 1}}) << QVariant(QVariantMap{{"a", qint64(1)}});
}

void tst_KeyedArchive::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    const QByteArray data = KeyedArchiver::archivedData("root", value);
    KeyedUnarchiver coder(data);
    QVERIFY(coder.isValid());
    QVERIFY(coder.containsValueForKey("root"));
    const QVariant decoded = coder.decodeObjectForKey("root");
    QVERIFY2(sameValue(decoded, expected), qPrintable(QDebug::toString(decoded)));
}

void tst_KeyedArchive::roundTripOfObjects()
{
    // Made once and used four times below: twice in the collection's list, once in the list
    // archived by itself, and through the webcam's child. The identity checks later need this
    // single pointer.
    const KeyedObject member =
        makeBag("CustomCollectionWebcamElement", {{"webcamsTravelID", "42"}, {"position", 3}});
    const QVariant memberValue = QVariant::fromValue(member);
    const KeyedObject collection =
        makeBag("CustomCollectionsElement", {{"title", QStringLiteral("Alps \u26F0")},
                                             {"position", 0},
                                             {"webcamElements", QVariantList{memberValue, memberValue}}});
    // Keys that start with '$' must not clash with the archive's own.
    const KeyedObject webcam = makeBag(
        "WebcamElement", {{"$class", "field"}, {"$weird", 1.5}, {"child", QVariant::fromValue(collection)}});

    KeyedArchiver archiver;
    archiver.encodeObject(webcam, "webcam");
    // A null object is stored as nil under its key, so the key can be found although nothing
    // decodes from it.
    archiver.encodeObject(KeyedObject(), "none");
    archiver.encodeObject(QVariantList{QVariant::fromValue(collection), memberValue}, "list");
    const QByteArray data = archiver.encodedData();

    KeyedUnarchiver coder(data);
    registerFieldBags(coder);
    QVERIFY(coder.containsValueForKey("none"));
    QVERIFY(!coder.decodeObjectForKey("none").isValid());

    const auto decodedWebcam = coder.decodeObjectOfClass<FieldBag>("webcam");
    QVERIFY(decodedWebcam);
    QCOMPARE(decodedWebcam->archiveClassName(), "WebcamElement");
    QVERIFY(sameValue(decodedWebcam->value("$class"), QString("field")));
    QVERIFY(sameValue(decodedWebcam->value("$weird"), 1.5));

    const auto decodedCollection = asBag(decodedWebcam->value("child"));
    QVERIFY(decodedCollection);
    QVERIFY(sameValue(decodedCollection->value("title"), QStringLiteral("Alps \u26F0")));
    const QVariantList members = decodedCollection->value("webcamElements").toList();
    QCOMPARE(members.size(), 2);
    // Written once, referenced twice, decoded once.
    QCOMPARE(asBag(members.at(0)).get(), asBag(members.at(1)).get());
    QVERIFY(sameValue(asBag(members.at(0))->value("position"), qint64(3)));

    const QVariantList list = coder.decodeObjectForKey("list").toList();
    QCOMPARE(list.size(), 2);
    // The collection was first decoded through the webcam and is now reached through another top
    // key. The same pointer shows that the unarchiver keeps decoded objects from one call to the
    // next.
    QCOMPARE(asBag(list.at(0)).get(), decodedCollection.get());
    QCOMPARE(asBag(list.at(1)).get(), asBag(members.at(0)).get());
    QVERIFY(!coder.decodeObjectOfClass<FieldBag>("absent"));
}

void tst_KeyedArchive::unsupportedTypeIsWrittenAsNil()
{
    // The value is replaced by nil with a warning that names its type. The archive around it stays
    // readable, so one unsupported value does not cost the rest.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot archive a.*QPoint"));
    KeyedUnarchiver coder(KeyedArchiver::archivedData("root", QPoint(1, 2)));
    QVERIFY(coder.isValid());
    QVERIFY(!coder.decodeObjectForKey("root").isValid());
}

// A U+0000 inside a text is a character like any other: neither it nor the text after it is lost.
void tst_KeyedArchive::textAfterANulCharacterIsKept()
{
    // The text serves as a value and as a key of the map, since both must keep their full length.
    // The QChar(0) is joined on separately and counts as one of the characters.
    const QString typed = QStringLiteral("Harbour") + QChar(0) + QStringLiteral(" – east");
    const QVariant saved = KeyedUnarchiver::unarchiveTopObject(
        KeyedArchiver::archivedData("root", QVariantMap{{"title", typed}, {typed, "key"}}), "root", {});
    QCOMPARE(saved.toMap(), (QVariantMap{{"title", typed}, {typed, "key"}}));

    const QVariant read = KeyedUnarchiver::unarchiveTopObject(
        regression("fuzz_keyed_archive", "nul-inside-a-string.bplist"), "root", {});
    const QString expected = QStringLiteral("before") + QChar(0) + QStringLiteral("after – é");
    QCOMPARE(read.toString(), expected);
    // Writing the text that was read and reading it again checks the writer with a string that
    // came from a file, not from a QString made here.
    const QByteArray rewritten = KeyedArchiver::archivedData("root", read);
    QCOMPARE(KeyedUnarchiver::unarchiveTopObject(rewritten, "root", {}).toString(), expected);
}

void tst_KeyedArchive::recognisesKeyedArchives_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    const QByteArray binary = fixture("bookmarks.plist");
    const QString top = "<key>root</key>" + uidXml(1);
    QTest::newRow("binary") << binary << true;
    QTest::newRow("xml") << toXml(binary) << true;
    QTest::newRow("smallest") << keyedXml(top, {"<string>x</string>"}) << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("text") << QByteArray("hello world") << false;
    QTest::newRow("json") << QByteArray(R"({"$archiver": "NSKeyedArchiver", "$objects": [], "$top": {}})")
                          << false;
    QTest::newRow("magic only") << QByteArray("bplist00") << false;
    // The reader of a binary list finds everything from the trailer at the end, so one lost byte
    // shifts all its numbers.
    QTest::newRow("one byte short") << binary.chopped(1) << false;
    QTest::newRow("plain property list")
        << QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>") << false;
    // This row and the ones like it spoil one part of an otherwise complete archive. The top key
    // names UID 1, which these lists do not hold, but that alone does not make an archive invalid:
    // decodesEachKeyByItself has a valid one with a reference to UID 99.
    QTest::newRow("no $objects") << keyedXml(top, {}).replace("<key>$objects</key>", "<key>objects</key>")
                                 << false;
    QTest::newRow("no $top") << keyedXml(top, {}).replace("<key>$top</key>", "<key>top</key>") << false;
    QTest::newRow("no $archiver") << keyedXml(top, {}).replace("<key>$archiver</key>", "<key>archiver</key>")
                                  << false;
    QTest::newRow("other archiver") << keyedXml(top, {}).replace(">NSKeyedArchiver<", ">Other<") << false;
    // Relies on the exact text keyedXml writes for an empty list of objects. If that text changes,
    // the replacement finds nothing and the row tests an intact archive.
    QTest::newRow("$objects not an array")
        << keyedXml(top, {}).replace("<array><string>$null</string></array>", "<string>$null</string>")
        << false;
    // libplist parses nesting recursively; these would overflow its stack.
    QTest::newRow("deep binary nesting") << nestedBinaryArrays(300000) << false;
    QTest::newRow("deep xml nesting") << "<plist version=\"1.0\">" + QByteArray("<array>").repeated(300000) +
                                             QByteArray("</array>").repeated(300000) + "</plist>"
                                      << false;
}

void tst_KeyedArchive::recognisesKeyedArchives()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    KeyedUnarchiver coder(data);
    QCOMPARE(coder.isValid(), valid);
    // An invalid archive must still answer questions, with no value and no key, so that callers
    // can decode without asking isValid() first.
    if (!valid) {
        QVERIFY(!coder.decodeObjectForKey("root").isValid());
        QVERIFY(!coder.containsValueForKey("root"));
    }
}

void tst_KeyedArchive::decodesEachKeyByItself_data()
{
    QTest::addColumn<QString>("bad");       // the reference or inline value under key "bad"
    QTest::addColumn<QStringList>("extra"); // objects from FirstOwnUid on
    QTest::addColumn<QVariant>("expected");
    // The first object a row adds has this UID, 14, and a second one has 15.
    const QString own = uidXml(FirstOwnUid);
    const auto object = [](int classUid, const QString &body) {
        return QStringList{objectXml(classUid, body)};
    };

    QTest::newRow("nil") << uidXml(0) << QStringList() << QVariant();
    QTest::newRow("uid out of range") << uidXml(99) << QStringList() << QVariant();
    // If a reader added one to this number before checking its range, it would wrap around to 0
    // and look like a reference to "$null".
    QTest::newRow("largest uid") << uidXml(std::numeric_limits<quint64>::max()) << QStringList()
                                 << QVariant();
    QTest::newRow("uid of a string") << "<dict><key>CF$UID</key><string>1</string></dict>" << QStringList()
                                     << QVariant();
    QTest::newRow("inline array") << "<array><string>x</string></array>" << QStringList() << QVariant();
    QTest::newRow("array in $objects")
        << own << QStringList{"<array>" + uidXml(OkString) + "</array>"} << QVariant();
    QTest::newRow("no $class") << own << QStringList{"<dict><key>title</key>" + uidXml(OkString) + "</dict>"}
                               << QVariant();
    QTest::newRow("$class nil") << own << object(0, {}) << QVariant();
    QTest::newRow("$class out of range") << own << object(77, {}) << QVariant();
    QTest::newRow("$class a string") << own << object(OkString, {}) << QVariant();
    // The object at UID 14 names UID 15 as its class, and there the "$classname" is a number.
    QTest::newRow("$classname not a string")
        << own
        << QStringList{objectXml(FirstOwnUid + 1, {}),
                       "<dict><key>$classname</key><integer>1</integer></dict>"}
        << QVariant();
    QTest::newRow("a class dictionary") << uidXml(WebcamClass) << QStringList() << QVariant();
    QTest::newRow("class not allowed")
        << own << object(EvilClass, "<key>title</key>" + uidXml(OkString)) << QVariant();
    // Numbers decode from plain nodes, as the rows further down show. An object that calls itself
    // an NSNumber yields nothing here.
    QTest::newRow("NSNumber object") << own << object(NumberClass, "<key>NS.intval</key><integer>5</integer>")
                                     << QVariant();
    QTest::newRow("dictionary of unequal lengths")
        << own
        << object(DictionaryClass,
                  "<key>NS.keys</key><array>" + uidXml(OkString) + "</array><key>NS.objects</key><array/>")
        << QVariant();
    QTest::newRow("array without array")
        << own << object(ArrayClass, "<key>NS.objects</key><string>x</string>") << QVariant();
    QTest::newRow("string of a number")
        << own << object(StringClass, "<key>NS.string</key><integer>1</integer>") << QVariant();
    QTest::newRow("date of a string")
        << own << object(DateClass, "<key>NS.time</key><string>soon</string>") << QVariant();
    // A time of 1e300 seconds cannot be expressed in the 64-bit milliseconds of a QDateTime, so
    // the row expects nothing rather than some wrapped date.
    QTest::newRow("date out of range")
        << own << object(DateClass, "<key>NS.time</key><real>1e300</real>") << QVariant();

    // A plain number may stand directly under the key without a reference. The inline array above
    // may not.
    QTest::newRow("inline integer") << "<integer>7</integer>" << QStringList() << QVariant(qint64(7));
    QTest::newRow("negative integer") << own << QStringList{"<integer>-5</integer>"} << QVariant(qint64(-5));
    QTest::newRow("unsigned integer") << own << QStringList{"<integer>18446744073709551615</integer>"}
                                      << QVariant(std::numeric_limits<quint64>::max());
    QTest::newRow("real") << own << QStringList{"<real>0.5</real>"} << QVariant(0.5);
    QTest::newRow("plain date") << own << QStringList{"<date>2001-01-01T00:00:10Z</date>"}
                                << QVariant(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), QTimeZone::utc()));
    // The year 2000 had 366 days of 86400 seconds, 31622400 in all. Counting back that far from
    // the start of 2001 gives the start of 2000, and the remaining half second becomes the -500
    // milliseconds.
    QTest::newRow("NSDate")
        << own << object(DateClass, "<key>NS.time</key><real>-31622400.5</real>")
        << QVariant(QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()).addMSecs(-500));
    QTest::newRow("NSMutableString") << own
                                     << object(MutableStringClass,
                                               "<key>NS.string</key><string>h\u00e9</string>")
                                     << QVariant(QStringLiteral("h\u00e9"));
    // The text AAEC is base64 for the three bytes 0, 1 and 2.
    QTest::newRow("NSData") << own << object(DataClass, "<key>NS.data</key><data>AAEC</data>")
                            << QVariant(QByteArray("\0\1\2", 3));
    QTest::newRow("NSSet") << own
                           << object(SetClass, "<key>NS.objects</key><array>" + uidXml(OkString) + "</array>")
                           << QVariant(QVariantList{"ok"});
    // Of the six items two survive, "ok" and 42. Left out are UID 15, whose class is not
    // registered, the nil, the UID 99 out of range and the inline text.
    QTest::newRow("array leaves out what does not decode")
        << own
        << QStringList{objectXml(ArrayClass, "<key>NS.objects</key><array>" + uidXml(OkString) +
                                                 uidXml(FirstOwnUid + 1) + uidXml(0) + uidXml(99) +
                                                 "<string>inline</string>" + uidXml(FortyTwo) + "</array>"),
                       objectXml(EvilClass, {})}
        << QVariant(QVariantList{"ok", qint64(42)});
    // One of three pairs survives. The second key is the number 42 and not a text, and the third
    // names UID 15, which does not exist here as the row adds a single object.
    QTest::newRow("dictionary leaves out what does not decode")
        << own
        << object(MutableDictionaryClass, "<key>NS.keys</key><array>" + uidXml(OkString) + uidXml(FortyTwo) +
                                              uidXml(FirstOwnUid + 1) +
                                              "</array><key>NS.objects</key><array>" + uidXml(FortyTwo) +
                                              uidXml(OkString) + uidXml(OkString) + "</array>")
        << QVariant(QVariantMap{{"ok", qint64(42)}});
}

// Whatever "bad" holds, the key "good" beside it still decodes, before and after.
void tst_KeyedArchive::decodesEachKeyByItself()
{
    QFETCH(QString, bad);
    QFETCH(QStringList, extra);
    QFETCH(QVariant, expected);
    const QString top = "<key>good</key>" + uidXml(OkString) + "<key>bad</key>" + bad;
    KeyedUnarchiver coder(keyedXml(top, commonObjects() + extra));
    QVERIFY(coder.isValid());
    registerFieldBags(coder);
    QVERIFY(sameValue(coder.decodeObjectForKey("good"), QString("ok")));
    // Decodes twice, because the first answer may be remembered: a remembered failure or value
    // must equal the fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QVariant decoded = coder.decodeObjectForKey("bad");
        QVERIFY2(sameValue(decoded, expected), qPrintable(QDebug::toString(decoded)));
    }
    QVERIFY(sameValue(coder.decodeObjectForKey("good"), QString("ok")));
}

void tst_KeyedArchive::classesMustBeAllowed()
{
    // A registered object whose child is of a class nobody registered.
    const QStringList objects =
        commonObjects() + QStringList{
                              objectXml(WebcamClass, "<key>child</key>" + uidXml(FirstOwnUid + 1) +
                                                         "<key>title</key>" + uidXml(OkString)),
                              objectXml(EvilClass, "<key>title</key>" + uidXml(OkString)),
                          };
    KeyedUnarchiver coder(keyedXml("<key>root</key>" + uidXml(FirstOwnUid), objects));
    registerFieldBags(coder);
    const auto webcam = coder.decodeObjectOfClass<FieldBag>("root");
    QVERIFY(webcam);
    // The child of an unregistered class leaves its key behind with no value, and the rest of the
    // record is unharmed.
    QVERIFY(webcam->contains("child"));
    QVERIFY(!webcam->value("child").isValid());
    QVERIFY(sameValue(webcam->value("title"), QString("ok")));

    // The platform's bookmarks without the record's class: the array, with nothing in it.
    KeyedUnarchiver bare(fixture("bookmarks.plist"));
    QVERIFY(sameValue(bare.decodeObjectForKey("Bookmarks"), QVariantList()));
    // Registering afterwards takes effect.
    registerFieldBags(bare);
    // The same key gave an empty list a moment ago. That result, and the failures behind it, must
    // not be reused once classes have been added.
    QCOMPARE(bare.decodeObjectForKey("Bookmarks").toList().size(), 3);
}

void tst_KeyedArchive::throwingFactoryRestoresPosition()
{
    const QStringList objects =
        commonObjects() + QStringList{
                              objectXml(WebcamClass, "<key>child</key>" + uidXml(FirstOwnUid + 1) +
                                                         "<key>title</key>" + uidXml(OkString)),
                              objectXml(EvilClass, "<key>title</key>" + uidXml(FortyTwo)),
                          };
    // The key "title" exists at three levels: 42 at the top, "ok" in the outer object and 42 in
    // the child. If the reader stayed inside the child after the exception, the outer factory
    // would read 42 instead of "ok".
    const QString top = "<key>root</key>" + uidXml(FirstOwnUid) + "<key>title</key>" + uidXml(FortyTwo);
    // Throws once a std::exception and once a plain int, so a reader that catches std::exception
    // alone fails in the second round.
    for (bool standardException : {true, false}) {
        KeyedUnarchiver coder(keyedXml(top, objects));
        coder.setClass("Evil", [standardException](KeyedUnarchiver &inner) -> KeyedObject {
            inner.decodeObjectForKey("title");
            if (standardException)
                throw std::runtime_error("broken");
            throw 42;
        });
        QVariant childSeen;
        QVariant titleSeen;
        coder.setClass("WebcamElement", [&](KeyedUnarchiver &inner) -> KeyedObject {
            childSeen = inner.decodeObjectForKey("child");
            titleSeen = inner.decodeObjectForKey("title");
            return makeBag("WebcamElement", {});
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("decoding a \"Evil\" failed"));
        // The child's failure stays with the child: the factory of the outer object runs on and
        // its record is returned.
        QVERIFY(coder.decodeObjectOfClass<FieldBag>("root"));
        QVERIFY(!childSeen.isValid());
        QVERIFY(sameValue(titleSeen, QString("ok")));
        QVERIFY(sameValue(coder.decodeObjectForKey("title"), qint64(42)));
    }
}

void tst_KeyedArchive::cyclesDecodeInvalid()
{
    // Four objects follow. UID 14 refers to itself and to 15, UID 15 refers back to 14, UID 16 is
    // an array that holds itself and "ok", and UID 17 is a dictionary whose single value is
    // itself.
    const int first = FirstOwnUid;
    const QStringList objects =
        commonObjects() +
        QStringList{
            objectXml(WebcamClass, "<key>title</key>" + uidXml(OkString) + "<key>self</key>" + uidXml(first) +
                                       "<key>other</key>" + uidXml(first + 1)),
            objectXml(WebcamClass,
                      "<key>other</key>" + uidXml(first) + "<key>title</key>" + uidXml(OkString)),
            objectXml(ArrayClass,
                      "<key>NS.objects</key><array>" + uidXml(first + 2) + uidXml(OkString) + "</array>"),
            objectXml(MutableDictionaryClass, "<key>NS.keys</key><array>" + uidXml(OkString) +
                                                  "</array><key>NS.objects</key><array>" + uidXml(first + 3) +
                                                  "</array>"),
        };
    const QString top = "<key>object</key>" + uidXml(first) + "<key>list</key>" + uidXml(first + 2) +
                        "<key>map</key>" + uidXml(first + 3);
    KeyedUnarchiver coder(keyedXml(top, objects));
    registerFieldBags(coder);

    const auto object = coder.decodeObjectOfClass<FieldBag>("object");
    QVERIFY(object);
    QVERIFY(object->contains("self"));
    QVERIFY(!object->value("self").isValid());
    QVERIFY(sameValue(object->value("title"), QString("ok")));
    const auto other = asBag(object->value("other"));
    QVERIFY(other);
    // UID 14 is still being decoded when 15 asks for it, so this reference ends as nil instead of
    // starting over. The text beside it decodes as usual.
    QVERIFY(!other->value("other").isValid());
    QVERIFY(sameValue(other->value("title"), QString("ok")));

    // A container drops the reference to itself and keeps its other items, so the array still has
    // "ok". The dictionary had no other entry and comes out empty.
    QVERIFY(sameValue(coder.decodeObjectForKey("list"), QVariantList{"ok"}));
    QVERIFY(sameValue(coder.decodeObjectForKey("map"), QVariantMap()));
}

void tst_KeyedArchive::nestingIsBounded()
{
    // 300 arrays, each holding the next: fine for the property list, too deep as objects.
    constexpr int levels = 300;
    // The arrays lie side by side in "$objects" and are nested through their references alone, so
    // the property list itself stays shallow and isValid() holds.
    QStringList objects = commonObjects();
    for (int i = 0; i < levels; ++i) {
        const QString next = i + 1 < levels ? uidXml(FirstOwnUid + i + 1) : uidXml(OkString);
        objects.append(objectXml(ArrayClass, "<key>NS.objects</key><array>" + next + "</array>"));
    }
    KeyedUnarchiver coder(
        keyedXml("<key>root</key>" + uidXml(FirstOwnUid) + "<key>good</key>" + uidXml(OkString), objects));
    QVERIFY(coder.isValid());
    const QVariant root = coder.decodeObjectForKey("root");
    QCOMPARE(root.metaType(), QMetaType::fromType<QVariantList>());
    const int nesting = nestingOf(root);
    // Accepts any cut between 32 and 300; nestingLimitIsExact pins down the exact depth. Decoded
    // whole, the chain would give 301, with the innermost text counted.
    QVERIFY2(nesting >= 32 && nesting < levels, qPrintable(QString::number(nesting)));
    QVERIFY(sameValue(coder.decodeObjectForKey("good"), QString("ok")));
}

void tst_KeyedArchive::nestingLimitIsExact_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("complete");
    // Property lists: 32 levels below the top array; objects: 64 below the root.
    QTest::newRow("property list at the limit") << -33 << true;
    QTest::newRow("property list one deeper") << -34 << false;
    QTest::newRow("objects at the limit") << 64 << true;
    QTest::newRow("objects one deeper") << 65 << false;
}

// A negative count nests property-list arrays, a positive one archived arrays through references.
void tst_KeyedArchive::nestingLimitIsExact()
{
    QFETCH(int, levels);
    QFETCH(bool, complete);
    if (levels < 0) {
        // The row with -33 makes 33 arrays, which is the top one and 32 below it.
        const int arrays = -levels;
        const QByteArray xml = "<plist version=\"1.0\">" + QByteArray("<array>").repeated(arrays)
            + QByteArray("</array>").repeated(arrays) + "</plist>";
        // The binary and the XML form must agree on the limit, so each row tests both with the
        // same number of arrays.
        for (const QByteArray &data : {nestedBinaryArrays(arrays), xml}) {
            const Plist root(PropertyListReader::parse(data, 32), &plist_free);
            QCOMPARE(root != nullptr, complete);
        }
        return;
    }
    QStringList objects = commonObjects();
    for (int i = 0; i < levels; ++i) {
        const QString next = i + 1 < levels ? uidXml(FirstOwnUid + i + 1) : uidXml(OkString);
        objects.append(objectXml(ArrayClass, "<key>NS.objects</key><array>" + next + "</array>"));
    }
    KeyedUnarchiver coder(keyedXml("<key>root</key>" + uidXml(FirstOwnUid), objects));
    QVariant value = coder.decodeObjectForKey("root");
    // Takes off one list per level. With 64 levels the text "ok" is left at the end; if the
    // innermost part was cut away, the loop stops at an empty list and the comparison fails.
    for (int i = 0; i < levels && !value.toList().isEmpty(); ++i)
        value = value.toList().first();
    QCOMPARE(sameValue(value, QString("ok")), complete);
}

namespace {

// Arrays of a binary list holding the next array many times: libplist copies the next array for every
// reference, so levels x fan-out bytes become fan-out^levels nodes.
QByteArray sharedBinaryArrays(int levels, int fanOut)
{
    // The levels include the text at the end, so 4 levels with a fan-out of 3 are three arrays and
    // 3 * 3 * 3 = 27 leaves. The fan-out has to stay below 15 to fit into the marker byte, and all
    // offsets below 256, since both references and offsets take one byte.
    QByteArray data("bplist00");
    QByteArray offsets;
    for (int i = 0; i + 1 < levels; ++i) {
        offsets.append(char(data.size()));
        data.append(char(0xA0 | fanOut));
        data.append(QByteArray(fanOut, char(i + 1)));
    }
    offsets.append(char(data.size()));
    data.append("\x54" "leaf");
    const quint64 offsetTable = quint64(data.size());
    data.append(offsets);
    appendTrailer(data, 1, quint64(levels), offsetTable);
    return data;
}

// Two arrays of two-byte references, the outer one naming the inner one `width` times and the inner
// one naming a short text as often: a few kilobytes for width squared nodes.
QByteArray wideSharedArrays(int width)
{
    // Appends the lowest bytes of a number, the highest of them first. The value must fit the size
    // given, as higher bits are dropped.
    const auto appendBigEndian = [](QByteArray &data, quint64 number, int size) {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            data.append(char((number >> shift) & 0xFF));
    };
    QByteArray data("bplist00");
    QList<quint64> offsets;
    for (int level = 0; level < 2; ++level) {
        offsets.append(quint64(data.size()));
        // A low half of 0xF says that the count follows as a number of its own, and 0x11 announces
        // that number as two bytes long. A width of 2300 does not fit into the marker.
        data.append(char(0xAF));
        data.append(char(0x11));
        appendBigEndian(data, quint64(width), 2);
        for (int i = 0; i < width; ++i)
            appendBigEndian(data, quint64(level + 1), 2);
    }
    offsets.append(quint64(data.size()));
    data.append("\x54" "leaf");
    const quint64 offsetTable = quint64(data.size());
    for (quint64 offset : std::as_const(offsets))
        appendBigEndian(data, offset, 2);
    appendTrailer(data, 2, quint64(offsets.size()), offsetTable);
    return data;
}

// A missing file gives an empty array here, where fixture() would end the run, so a test using it
// must expect something that empty data cannot deliver.
QByteArray regression(const char *harness, const char *name)
{
    QFile file(TestFolders::regressions() + QStringLiteral("/%1/%2").arg(harness, name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void tst_KeyedArchive::expansionIsBoundedBeforeParsing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qsizetype>("leaves");
    QTest::newRow("shared a little") << sharedBinaryArrays(4, 3) << qsizetype(27);
    // Eight arrays with 14 references each lead to 14 to the power of 8, or 1475789056, leaves
    // from a file of less than 200 bytes. The -1 says that the list must be refused.
    QTest::newRow("shared to gigabytes") << sharedBinaryArrays(9, 14) << qsizetype(-1);
    QTest::newRow("found by fuzzing")
        << regression("fuzz_keyed_archive", "shared-arrays-expand-to-terabytes.bplist") << qsizetype(-1);
    // Within the memory bound, yet millions of nodes to build and walk for a file of 9 KB.
    QTest::newRow("wide and shallow") << wideSharedArrays(2300) << qsizetype(-1);
    QTest::newRow("wide and shallow, as kept for the fuzzer")
        << regression("fuzz_keyed_archive", "shared-arrays-wide-and-shallow.bplist") << qsizetype(-1);
    QTest::newRow("wide, shared a little") << wideSharedArrays(40) << qsizetype(1600);
}

void tst_KeyedArchive::expansionIsBoundedBeforeParsing()
{
    QFETCH(QByteArray, data);
    QFETCH(qsizetype, leaves);
    // Shows that the size of the file gives no warning: the refused lists are as small as the
    // accepted ones. With a width of 2300 the file has 9259 bytes and would grow to 5290000
    // leaves.
    QVERIFY(data.size() < 10 * 1024);
    if (leaves < 0) {
        // Asks for the verdict alone first, which builds no tree, and then checks that parse()
        // acts on it with a warning and a null result.
        QCOMPARE(PropertyListReader::binaryShape(data, 32, PropertyListReader::kMaxExpandedBytes),
                 PropertyListReader::Shape::TooLarge);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing a binary property list"));
        QVERIFY(!PropertyListReader::parse(data, 32));
        return;
    }
    const Plist root(PropertyListReader::parse(data, 32), &plist_free);
    QVERIFY(root);
    qsizetype count = 0;
    // A std::function, because the lambda has to call itself by name. It captures that name by
    // reference, which is sound as long as it is not used after this function.
    std::function<void(plist_t)> countLeaves = [&](plist_t node) {
        if (!PLIST_IS_ARRAY(node)) {
            ++count;
            return;
        }
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            countLeaves(plist_array_get_item(node, i));
    };
    countLeaves(root.get());
    QCOMPARE(count, leaves);
}

// Each level refers twice to the next: decoding every reference anew would take 2^levels steps.
void tst_KeyedArchive::sharedObjectsDecodeOnce()
{
    // Without remembered results the arrays would take 2 to the power of 50 visits to the text at
    // the end, so a mistake here shows as a test that does not finish.
    constexpr int levels = 50;
    QStringList arrays = commonObjects();
    QStringList nodes = commonObjects();
    for (int i = 0; i < levels; ++i) {
        const QString next = i + 1 < levels ? uidXml(FirstOwnUid + i + 1) : uidXml(OkString);
        arrays.append(objectXml(ArrayClass, "<key>NS.objects</key><array>" + next + next + "</array>"));
        nodes.append(objectXml(EvilClass, "<key>a</key>" + next + "<key>b</key>" + next));
    }
    const QString top = "<key>root</key>" + uidXml(FirstOwnUid);

    KeyedUnarchiver arrayCoder(keyedXml(top, arrays));
    const QVariantList root = arrayCoder.decodeObjectForKey("root").toList();
    QCOMPARE(root.size(), 2);

    // Failures are remembered too: a factory that gives up after reading its fields runs once per object.
    KeyedUnarchiver nodeCoder(keyedXml(top, nodes));
    int calls = 0;
    nodeCoder.setClass("Evil", [&calls](KeyedUnarchiver &coder) -> KeyedObject {
        ++calls;
        coder.decodeObjectForKey("a");
        coder.decodeObjectForKey("b");
        return nullptr;
    });
    QVERIFY(!nodeCoder.decodeObjectForKey("root").isValid());
    // One call for each of the 50 objects. If failures were forgotten, the number of calls would
    // double from level to level and reach 2 to the power of 50, less one.
    QCOMPARE(calls, levels);
}

namespace {

// A binary property list written object by object, with references and offsets of four bytes.
class RawBinaryList {
public:
    // Returns the index of the object, which is what references to it use. The offset is counted
    // from the start of the body; finish() adds the header's length.
    quint32 add(const QByteArray &object)
    {
        m_offsets.append(quint32(m_body.size()));
        m_body.append(object);
        return quint32(m_offsets.size() - 1);
    }
    quint32 string(const QByteArray &ascii) { return add(marked(0x50, ascii.size()) + ascii); }
    // A marker of 0x83 announces a UID of four bytes, written even when the number is small.
    quint32 uid(quint32 value) { return add(char(0x83) + bigEndian(value)); }
    quint32 array(const QList<quint32> &items) { return add(marked(0xA0, items.size()) + refs(items)); }
    quint32 dict(const QList<std::pair<QByteArray, quint32>> &entries)
    {
        // Adds the keys as objects of their own before the dictionary, so the index returned is
        // that of the dictionary and lies behind all of its keys. Equal keys of two dictionaries
        // are written twice.
        QList<quint32> keys;
        QList<quint32> values;
        for (const auto &[key, value] : entries) {
            keys.append(string(key));
            values.append(value);
        }
        return add(marked(0xD0, entries.size()) + refs(keys) + refs(values));
    }
    QByteArray finish(quint32 top) const
    {
        // The eight bytes of "bplist00" come before the body, hence the 8 added to each offset.
        // The two bytes of 4 below must match the width that bigEndian writes for offsets and
        // references.
        QByteArray data = "bplist00" + m_body;
        const quint64 offsetTable = quint64(data.size());
        for (quint32 offset : m_offsets)
            data.append(bigEndian(offset + 8));
        data.append(QByteArray(6, '\0'));
        data.append(char(4));
        data.append(char(4));
        for (quint64 number : {quint64(m_offsets.size()), quint64(top), offsetTable}) {
            for (int shift = 56; shift >= 0; shift -= 8)
                data.append(char((number >> shift) & 0xFF));
        }
        return data;
    }

private:
    static QByteArray bigEndian(quint32 value)
    {
        const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    }
    static QByteArray marked(int marker, qsizetype count)
    {
        // Counts up to 14 fit into the marker: three items in an array give 0xA3. From 15 on the
        // count follows as a four-byte number: 100000 items give 0xAF, 0x12 and then 00 01 86 A0.
        if (count < 15)
            return QByteArray(1, char(marker | int(count)));
        const char header[] = {char(marker | 0x0F), char(0x12)};
        return QByteArray(header, 2) + bigEndian(quint32(count));
    }
    static QByteArray refs(const QList<quint32> &items)
    {
        QByteArray bytes;
        for (quint32 item : items)
            bytes.append(bigEndian(item));
        return bytes;
    }

    QByteArray m_body;
    QList<quint32> m_offsets;
};

// Three ways to say much with few bytes: many UIDs whose entries are one and the same dictionary,
// many references to a single UID, and many arrays that share one list of items.
enum class Hostility { EveryUidNamesOneObject, OneUidNamedAgainAndAgain, ArraysShareOneList };

// A keyed archive whose key "root" names an NSArray. Its objects: $null, the class "Evil", a text, the
// class "NSArray", the root and from UID 5 on what the hostility asks for.
QByteArray hostileArchive(Hostility hostility, int count)
{
    RawBinaryList list;
    // Two numberings meet here. The values returned by the list are indexes of property list
    // objects, while a UID is a position in the archive's own list named objects. So uid(2) means
    // the text "ok" whatever index that text has in the file.
    const quint32 null = list.string("$null");
    const quint32 evil = list.dict({{"$classname", list.string("Evil")}});
    const quint32 text = list.string("ok");
    const quint32 arrayClass = list.dict({{"$classname", list.string("NSArray")}});
    // The 0 at position 4 holds the place of the root array, which can be written only when its
    // items are known. The entries behind it then begin at UID 5.
    QList<quint32> objects{null, evil, text, arrayClass, 0};
    QList<quint32> rootItems;
    if (hostility == Hostility::ArraysShareOneList) {
        QList<quint32> shared;
        const quint32 textUid = list.uid(2);
        for (int i = 0; i < count; ++i)
            shared.append(textUid);
        const quint32 sharedList = list.array(shared);
        for (int i = 0; i < count; ++i) {
            // The UID is the present size of the list, that is, the position the dictionary
            // appended on the next line will take. The two lines must keep this order.
            rootItems.append(list.uid(quint32(objects.size())));
            objects.append(list.dict({{"$class", list.uid(3)}, {"NS.objects", sharedList}, {"n", list.uid(quint32(i))}}));
        }
    } else {
        const quint32 webcam = list.dict({{"$class", list.uid(1)}, {"title", list.uid(2)}});
        const quint32 first = list.uid(5);
        for (int i = 0; i < count; ++i) {
            if (hostility == Hostility::EveryUidNamesOneObject) {
                rootItems.append(list.uid(quint32(objects.size())));
                // Appends the same index again and again, so that 100000 UIDs lead to a single
                // dictionary in the file.
                objects.append(webcam);
            } else {
                rootItems.append(first);
            }
        }
        // Here the dictionary is entered once, at position 5, which is the UID that all items of
        // the root repeat.
        if (hostility == Hostility::OneUidNamedAgainAndAgain)
            objects.append(webcam);
    }
    // Fills the place kept for the root. UID 3 is the NSArray class, and the items are those
    // collected above.
    objects[4] = list.dict({{"$class", list.uid(3)}, {"NS.objects", list.array(rootItems)}});
    const quint32 top = list.dict({{"$archiver", list.string("NSKeyedArchiver")},
                                   {"$objects", list.array(objects)},
                                   {"$top", list.dict({{"root", list.uid(4)}})}});
    return list.finish(top);
}

} // namespace

void tst_KeyedArchive::hostileArchivesDecodeInBoundedWork_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("items"); // of the root, -1 when refused
    QTest::newRow("every uid names one object")
        << hostileArchive(Hostility::EveryUidNamesOneObject, 100000) << 100000;
    QTest::newRow("one uid named again and again")
        << hostileArchive(Hostility::OneUidNamedAgainAndAgain, 250000) << 250000;
    // A thousand arrays of a thousand items each in a file of 30 KB: past the steps a file of that size
    // may take.
    QTest::newRow("arrays share one list") << hostileArchive(Hostility::ArraysShareOneList, 1000) << -1;
}

// Whatever the archive shares, the work stays within its size: the one object decodes once, the
// steps stay within the bound, and the memory held while a factory runs is a small multiple of the
// file (a reader that copies what each reference names holds hundreds of bytes per reference).
void tst_KeyedArchive::hostileArchivesDecodeInBoundedWork()
{
    QFETCH(QByteArray, data);
    QFETCH(int, items);
    // Taken when the data already exists and before the unarchiver is made, so the bytes of the
    // file are left out and the parsed tree is counted.
    const size_t heapBefore = mallinfo2().uordblks;
    size_t heapPeak = heapBefore;
    int calls = 0;
    KeyedUnarchiver coder(data);
    QVERIFY(coder.isValid());
    coder.setClass("Evil", [&](KeyedUnarchiver &inner) -> KeyedObject {
        ++calls;
        // Measured inside the factory because the decoding of the root is still under way at that
        // moment and its working memory is still held.
        heapPeak = std::max(heapPeak, size_t(mallinfo2().uordblks));
        return makeBag("Evil", {{"title", inner.decodeObjectForKey("title")}});
    });
    if (items < 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing an archive"));
    const QVariant root = coder.decodeObjectForKey("root");
    QCOMPARE(root.isValid() ? int(root.toList().size()) : -1, items);
    // A single call is expected even where 100000 UIDs lead to the object, so results must be
    // remembered by the object and not by the UID. For a refused archive the factory does not run
    // at all.
    QCOMPARE(calls, items < 0 ? 0 : 1);
    QVERIFY2(coder.steps() <= data.size() + 65537, qPrintable(QString::number(coder.steps())));
    // In the row that is refused no factory runs, so the peak equals the start and the difference
    // is 0.
    const qsizetype heldWhileDecoding = qsizetype(heapPeak - heapBefore);
    QVERIFY2(heldWhileDecoding <= 4 * data.size(), qPrintable(QString::number(heldWhileDecoding)));
}

// The platform's three files, a row each.
static void platformFixtureRows()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"bookmarks.plist", "collections.plist", "searchhistory.plist"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_KeyedArchive::truncatedArchivesYieldNothing_data()
{
    platformFixtureRows();
}

void tst_KeyedArchive::truncatedArchivesYieldNothing()
{
    QFETCH(QString, name);
    const QByteArray binary = fixture(name);
    // The complete file has to give a value first. Without this check the loops below would also
    // pass if exercise() found nothing in any file.
    QVERIFY(exercise(binary).isValid());
    for (qsizetype length = 0; length < binary.size(); ++length)
        QVERIFY2(!exercise(binary.left(length)).isValid(), qPrintable(QString::number(length)));

    const QByteArray xml = toXml(binary);
    // White space after the closing tag is not counted: a text cut within it is still a complete
    // document and would decode. The lengths tested are multiples of 7 below this end.
    const qsizetype end = xml.trimmed().size();
    for (qsizetype length = 0; length < end; length += 7)
        QVERIFY2(!exercise(xml.left(length)).isValid(), qPrintable(QString::number(length)));
}

void tst_KeyedArchive::randomBytesNeverCrash()
{
    // A fixed seed gives the same bytes in every run, so a crash can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray data(random.bounded(600), Qt::Uninitialized);
        for (char &byte : data)
            byte = char(random.bounded(256));
        // Every second round starts like a binary list, so that its bytes get past a check of the
        // first eight and into the parser. The other rounds are noise from the first byte on.
        if (round % 2 == 0)
            data.prepend("bplist00");
        exercise(data);
    }
}

void tst_KeyedArchive::bitFlipsNeverCrash_data()
{
    platformFixtureRows();
}

void tst_KeyedArchive::bitFlipsNeverCrash()
{
    QFETCH(QString, name);
    QRandomGenerator random(1700000000);
    const QByteArray binary = fixture(name);
    const QByteArray xml = toXml(binary);
    for (int round = 0; round < 1500; ++round) {
        // One round in five, 300 of the 1500, damages the XML form instead of the binary one.
        const bool asXml = round % 5 == 0;
        QByteArray data = asXml ? xml : binary;
        const int flips = 1 + random.bounded(8);
        for (int i = 0; i < flips; ++i) {
            // The trailer and offset table of a binary list sit at the end; hit them often.
            const qsizetype at = round % 3 == 0 && !asXml ? data.size() - 1 - random.bounded(48)
                                                          : random.bounded(data.size());
            // Turns over one bit of the chosen byte, which changes the byte for certain, though a
            // later flip in the same round may undo it. In every third round with a binary list
            // the place is among the last 48 bytes: the trailer of 32 and the 16 before it.
            data[at] = char(data.at(at) ^ (1 << random.bounded(8)));
        }
        exercise(data);
    }
}

QTEST_GUILESS_MAIN(tst_KeyedArchive)
#include "tst_KeyedArchive.moc"
