/*
 * Checks the binary property list writer and reader against each other and against Python's
 * plistlib. A QVariant tree is the source value: write() turns it into writer objects, written()
 * encodes them, and both describe() overloads and the Python script render values in one text
 * notation, so that a comparison of strings covers types, exact bits and nesting. Other tests
 * patch sixteen-byte integers directly into encoded bytes, or look at object sharing, memory use
 * and key lookup. The first slot must run before anything else parses XML, because it checks that
 * libplist is not yet mapped into the process.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <malloc.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include "Foundation/BinaryPropertyList.h"
#include "Foundation/BinaryPropertyListWriter.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/PlistLibrary.h"
#include "Foundation/PropertyListReader.h"
#include "support/MappedLibraries.h"
#include "support/SanitizerBuild.h"

namespace {

// Python on a loaded machine under the sanitizers: generous.
constexpr int kPythonWaitMs = 120000;
constexpr qint64 kReferenceDateMSecs = 978307200000; // 2001-01-01T00:00:00Z

// Gives UIDs a metatype of their own, so that describe() and write() can tell UID 7 in a QVariant
// from the integer 7.
struct Uid {
    quint64 value = 0;
};

} // namespace

// The macro specializes a global Qt template, which cannot be done inside the unnamed namespace;
// hence the namespace is closed here and reopened below. It must also come before the first
// QVariant that holds a Uid.
Q_DECLARE_METATYPE(Uid)

namespace {

using Object = BinaryPropertyListWriter::Object;

// Reads the list with Python's plistlib, prints what it read in the notation of describe(), and
// writes it again with plistlib's own binary writer.
const char *const kPlistlibRoundTrip = R"(
import datetime, plistlib, struct, sys
def d(v):
    if isinstance(v, bool): return 'b:%d' % v
    if isinstance(v, int): return 'i:%d' % v
    if isinstance(v, float): return 'r:' + struct.pack('>d', v).hex()
    if isinstance(v, str): return 's:' + v.encode('utf-16-be', 'surrogatepass').hex()
    if isinstance(v, bytes): return 'd:' + v.hex()
    if isinstance(v, datetime.datetime):
        return 't:%d' % round((v - datetime.datetime(2001, 1, 1)) / datetime.timedelta(microseconds=1))
    if isinstance(v, plistlib.UID): return 'u:%d' % v.data
    if isinstance(v, list): return 'a[' + ','.join(d(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ';'.join(sorted(d(k) + '=' + d(x) for k, x in v.items())) + '}'
    raise TypeError(type(v))
with open(sys.argv[1], 'rb') as f:
    v = plistlib.load(f)
sys.stdout.write(d(v))
with open(sys.argv[2], 'wb') as f:
    plistlib.dump(v, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
)";

// Writes each UTF-16 unit high byte first, as Python's utf-16-be does: U+00E9 becomes 00e9.
// Surrogates are taken as separate units, so a character beyond U+FFFF gives eight digits, the
// same as in the script.
QString hexOfUtf16(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return QString::fromLatin1(bytes.toHex());
}

QString hexOfDouble(double value)
{
    quint64 bits = 0;
    // Copying the bits keeps apart values that compare equal: 0.0 gives sixteen zeros, -0.0 gives
    // 8000000000000000. The padding to sixteen digits matches the script's struct.pack('>d').
    std::memcpy(&bits, &value, sizeof bits);
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

QString describeEntries(QStringList entries)
{
    // Dictionary order is not part of the value, so entries are sorted after formatting, key and
    // value together, as the script does. The notation is plain ASCII, so both languages sort it
    // alike.
    std::sort(entries.begin(), entries.end());
    return QLatin1Char('{') + entries.join(QLatin1Char(';')) + QLatin1Char('}');
}

// What a value is, in one notation for all three readers: types, exact bits and UTF-16 units.
QString describe(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("b:%1").arg(value.toBool() ? 1 : 0);
    // Signed and unsigned integers share the prefix i: because Python has one integer type; the
    // number must agree, not the C++ type that carried it.
    case QMetaType::LongLong:
        return QStringLiteral("i:%1").arg(value.toLongLong());
    case QMetaType::ULongLong:
        return QStringLiteral("i:%1").arg(value.toULongLong());
    case QMetaType::Double:
        return QStringLiteral("r:") + hexOfDouble(value.toDouble());
    case QMetaType::QString:
        return QStringLiteral("s:") + hexOfUtf16(value.toString());
    case QMetaType::QByteArray:
        return QStringLiteral("d:") + QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::QDateTime:
        // Counts microseconds from 2001, the unit the script rounds to: 90123 ms after the
        // reference date becomes t:90123000, and 31.5 s before it t:-31500000.
        return QStringLiteral("t:%1").arg((value.toDateTime().toMSecsSinceEpoch() - kReferenceDateMSecs) * 1000);
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &item : value.toList())
            items.append(describe(item));
        return QStringLiteral("a[") + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList entries;
        const QVariantMap map = value.toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
            entries.append(describe(entry.key()) + QLatin1Char('=') + describe(entry.value()));
        return describeEntries(entries);
    }
    // The id of Uid is assigned at run time and cannot be a case label, so the type is compared
    // here.
    default:
        if (value.metaType() == QMetaType::fromType<Uid>())
            return QStringLiteral("u:%1").arg(value.value<Uid>().value);
        // The script never prints a question mark, since it raises TypeError for an unknown type.
        // A value without a case therefore fails the comparison instead of passing unnoticed.
        return QStringLiteral("?");
    }
}

// Renders an object as our reader sees it. Most leaves go through the QVariant overload, so the
// two sides cannot drift apart in notation; containers recurse through this one.
QString describe(const BinaryPropertyList &list, BinaryPropertyList::Object object)
{
    using Type = BinaryPropertyList::Type;
    switch (list.type(object)) {
    case Type::Boolean:
        return describe(list.boolean(object));
    case Type::Integer: {
        bool isUnsigned = false;
        const qint64 value = list.integer(object, &isUnsigned);
        // With the flag set, the signed result carries the bits of an unsigned number and must be
        // cast back: 2^64 - 1 arrives as -1 and is printed as 18446744073709551615.
        return isUnsigned ? describe(quint64(value)) : describe(value);
    }
    case Type::Real:
        return describe(list.real(object));
    case Type::Date:
        // The list stores seconds as a double, and 90.123 has no exact binary form. Rounding after
        // scaling brings back the whole number 90123000, where truncation could land one lower.
        return QStringLiteral("t:%1").arg(std::llround(list.real(object) * 1e6));
    case Type::Data:
        return describe(list.data(object));
    case Type::String:
        return describe(list.string(object));
    case Type::Uid:
        return QStringLiteral("u:%1").arg(list.uid(object));
    case Type::Array: {
        QStringList items;
        for (const auto item : list.items(object))
            items.append(describe(list, item));
        return QStringLiteral("a[") + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case Type::Dictionary: {
        // Keys and values come as two parallel lists: the key at index i belongs to the value at
        // index i.
        const auto keys = list.keys(object);
        const auto values = list.items(object);
        QStringList entries;
        for (qsizetype i = 0; i < keys.size(); ++i)
            entries.append(describe(list, keys.at(i)) + QLatin1Char('=') + describe(list, values.at(i)));
        return describeEntries(entries);
    }
    default:
        return QStringLiteral("?");
    }
}

// Writes the value; a list met again (the same shared copy) is written once and named twice.
Object write(BinaryPropertyListWriter &writer, const QVariant &value, QHash<const void *, Object> &lists)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return writer.boolean(value.toBool());
    case QMetaType::LongLong:
        return writer.integer(value.toLongLong());
    case QMetaType::ULongLong:
        return writer.unsignedInteger(value.toULongLong());
    case QMetaType::Double:
        return writer.real(value.toDouble());
    case QMetaType::QString:
        return writer.string(value.toString());
    case QMetaType::QByteArray:
        return writer.data(value.toByteArray());
    case QMetaType::QDateTime:
        // The writer takes seconds since 2001, with the milliseconds as a fraction: 90123 ms is
        // written as 90.123.
        return writer.date(double(value.toDateTime().toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0);
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        // The data pointer serves as the identity of a list, since implicitly shared copies point
        // to the same elements. Empty lists are left out, because unrelated ones can have the same
        // pointer, null included.
        if (!list.isEmpty() && lists.contains(list.constData()))
            return lists.value(list.constData());
        std::vector<Object> items;
        for (const QVariant &item : list)
            items.push_back(write(writer, item, lists));
        const Object array = writer.array(items);
        // Remembered only once its items are written and the array exists. The pointer stays valid
        // as a key because the caller's value keeps the elements alive during the whole recursion.
        if (!list.isEmpty())
            lists.insert(list.constData(), array);
        return array;
    }
    case QMetaType::QVariantMap: {
        std::vector<Object> keys;
        std::vector<Object> values;
        const QVariantMap map = value.toMap();
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
            // Keys and values are pushed in step, as dictionary() pairs them by position.
            keys.push_back(writer.string(entry.key()));
            values.push_back(write(writer, entry.value(), lists));
        }
        return writer.dictionary(keys, values);
    }
    default:
        // Uid values arrive here. A new kind of test value needs a case above, since value<Uid>()
        // of another type yields a default Uid and so UID 0.
        return writer.uid(value.value<Uid>().value);
    }
}

QByteArray written(const QVariant &value)
{
    // The objects kept in the map belong to this writer, so both are made anew for each encoded
    // list and dropped together.
    BinaryPropertyListWriter writer;
    QHash<const void *, Object> lists;
    const Object top = write(writer, value, lists);
    return writer.encoded(top);
}

// Takes an offset in milliseconds, negative for dates before 2001; -978307200000 gives the start
// of 1970. UTC keeps the result independent of the machine's time zone.
QDateTime dateAt(qint64 msecsSince2001)
{
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecs + msecsSince2001, QTimeZone::utc());
}

// A sixteen-byte integer of the given halves, at the top of a list of its own.
QByteArray wideInteger(quint64 high, quint64 low)
{
    BinaryPropertyListWriter writer;
    // The largest unsigned number makes the writer choose its sixteen-byte form, marked 0x14. Its
    // payload is then overwritten in place; as the length does not change, the offsets in the rest
    // of the list stay right.
    QByteArray data = writer.encoded(writer.unsignedInteger(std::numeric_limits<quint64>::max()));
    // The header text bplist00 contains no byte 0x14, so the first match is the integer's marker,
    // and the payload starts one byte later.
    const qsizetype at = data.indexOf(char(0x14)) + 1;
    for (int i = 0; i < 8; ++i) {
        // Most significant byte first: i = 0 shifts by 56 and i = 7 by 0. The high half fills the
        // first eight bytes, the low half the next eight.
        data[at + i] = char(high >> (56 - 8 * i));
        data[at + 8 + i] = char(low >> (56 - 8 * i));
    }
    return data;
}

} // namespace

// Qt Test calls initTestCase first and then the test slots in order of declaration. A slot ending
// in _data fills the table for the slot of the same name, which then runs once per row.
class tst_BinaryPropertyList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before anything else of the test: the process starts without libplist, which the first XML
    // list loads.
    void initTestCase();
    void plistlibReadsAndRewritesWhatWeWrite_data();
    void plistlibReadsAndRewritesWhatWeWrite();
    void equalLeavesAreStoredOnce();
    void largeUidsCostNoTableOfTheirSize();
    void wideIntegersReadTheirTrueValueOrNothing_data();
    void wideIntegersReadTheirTrueValueOrNothing();
    void wideIntegersSurviveAnArchiveRewrite();
    void keysBeginningWithAByteOrderMarkAreFound();
};

void tst_BinaryPropertyList::initTestCase()
{
    // Without this check the last one would prove nothing: the library could have been mapped from
    // the start.
    QVERIFY(!MappedLibraries::contains(QStringLiteral("libplist")));
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Title</key>"
                           "<string>\xc3\x85lesund</string></dict></plist>\n";
    plist_t root = PropertyListReader::parse(xml, 8);
    QVERIFY(root);
    const PlistLibrary &plist = PlistLibrary::functions();
    char *text = nullptr;
    // The item still belongs to root, but the text is a heap copy that the caller must free. It is
    // converted to a QString before both are released.
    plist.plist_get_string_val(plist.plist_dict_get_item(root, "Title"), &text);
    const QString title = QString::fromUtf8(text);
    free(text);
    plist.plist_free(root);
    QCOMPARE(title, QStringLiteral("\u00c5lesund"));
    QVERIFY(MappedLibraries::contains(QStringLiteral("libplist")));
}

void tst_BinaryPropertyList::plistlibReadsAndRewritesWhatWeWrite_data()
{
    QTest::addColumn<QVariant>("value");
    // These helpers fix the stored type to LongLong or ULongLong. A plain int literal would make a
    // QVariant of type Int, for which describe() and write() have no case.
    const auto i = [](qint64 n) { return QVariant(n); };
    const auto u = [](quint64 n) { return QVariant(n); };
    const QString unicode = QStringLiteral("Zermatt \u2013 Matterhorn \u2603 \u65E5\u672C \U0001F3D4");

    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QVariantList integers;
    // Values on both sides of each width limit, such as 255 and 256, or 65535 and 65536, along
    // with the ends of the signed range.
    for (const qint64 n : {qint64(0), qint64(1), qint64(255), qint64(256), qint64(65535), qint64(65536),
                           qint64(4294967295), qint64(4294967296), std::numeric_limits<qint64>::max(), qint64(-1),
                           qint64(-256), std::numeric_limits<qint64>::min()})
        integers.append(i(n));
    for (const quint64 n : {quint64(9223372036854775808ull), std::numeric_limits<quint64>::max()})
        integers.append(u(n));
    QTest::newRow("integers of every width") << QVariant(integers);
    QTest::newRow("integer above INT64_MAX alone") << u(18446744073709551000ull);
    // Alone: plistlib's writer would store it once with 0.0, which compares equal.
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("reals") << QVariant(QVariantList{0.0, 3.25, -1e-300, 1e300, M_PI,
                                                    std::numeric_limits<double>::infinity(),
                                                    std::numeric_limits<double>::denorm_min()});
    QTest::newRow("dates") << QVariant(QVariantList{dateAt(0), dateAt(90123), dateAt(-31500),
                                                    dateAt(1700000000000), dateAt(-978307200000)});
    // Lengths 14 and 15 lie on either side of a format limit: up to 14 fits into the marker byte,
    // while 15 and more need a separate count. The explicit length 3 is needed because the bytes
    // begin with a NUL.
    QTest::newRow("data") << QVariant(QVariantList{QByteArray(), QByteArray("\0\xff\x10", 3),
                                                   QByteArray(14, 'a'), QByteArray(15, 'b'), QByteArray(300, '\x80')});
    // Covers ASCII and UTF-16 storage, the same limit at 14 and 15, and counts of two and four
    // bytes (300 and 70000). The embedded NUL and the leading byte order mark must survive as
    // ordinary characters.
    QTest::newRow("texts") << QVariant(QVariantList{
        QString(""), QStringLiteral("plain"), unicode, QStringLiteral("\u00e9"), QString(14, u'x'), QString(15, u'y'),
        QString(70000, u'z'), QString(300, QChar(0x00DF)), QStringLiteral("before") + QChar(0) + QStringLiteral("after"),
        QChar(0xFEFF) + QStringLiteral("marked")});
    QTest::newRow("UIDs") << QVariant(QVariantList{QVariant::fromValue(Uid{0}), QVariant::fromValue(Uid{255}),
                                                   QVariant::fromValue(Uid{256}), QVariant::fromValue(Uid{70000}),
                                                   QVariant::fromValue(Uid{4294967296ull})});
    QTest::newRow("empty array") << QVariant(QVariantList{});
    QTest::newRow("empty dictionary") << QVariant(QVariantMap{});
    QVariantMap keys;
    keys.insert(unicode, i(1));
    keys.insert(QString(""), QVariantMap{});
    keys.insert(QChar(0xFEFF) + QStringLiteral("title"), QStringLiteral("marked key"));
    keys.insert(QStringLiteral("$class"), QVariant::fromValue(Uid{3}));
    // Twenty more keys on top of the four above, enough that the dictionary's count no longer fits
    // into its marker byte.
    for (int n = 0; n < 20; ++n)
        keys.insert(QStringLiteral("key %1").arg(n), i(n * 1000));
    QTest::newRow("dictionary of twenty-four keys, non-ASCII among them") << QVariant(keys);

    // The same texts, numbers and lists in many places: stored once, named from each.
    const QVariantList shared{QStringLiteral("shared"), 7.5, i(42)};
    QVariantList sharing;
    // The same list is named twice per round, directly and inside a dictionary, so 80 times in
    // all. Copies share their elements, which lets write() recognize it by pointer; n % 3 yields
    // just 0, 1 and 2.
    for (int n = 0; n < 40; ++n)
        sharing.append(QVariantList{shared, QStringLiteral("shared"), i(n % 3), QVariantMap{{"list", shared}}});
    QTest::newRow("shared objects") << QVariant(sharing);

    // Enough objects and bytes that references and offsets take two, then four bytes.
    for (const int count : {300, 70000}) {
        QVariantList many;
        many.reserve(count);
        // All the leaves differ, so merging cannot lower the count: with the outer list there are
        // 301 or 70001 objects, past the 256 and 65536 that one and two bytes can number.
        for (int n = 0; n < count; ++n)
            many.append(n % 2 ? QVariant(QStringLiteral("text %1 \u00e9").arg(n)) : i(n));
        QTest::addRow("%d objects", count) << QVariant(many);
    }
    QVariantList nested{QStringLiteral("bottom")};
    // Each round wraps the previous list, so the outermost one holds depth 39 and the innermost
    // the text. Every reader and writer has to recurse through all of them.
    for (int depth = 0; depth < 40; ++depth)
        nested = QVariantList{nested, QVariantMap{{"depth", i(depth)}}};
    QTest::newRow("nested forty deep") << QVariant(nested);
}

// An independent reader and writer: what plistlib reads of our file is what we wrote, and what
// plistlib writes of it our reader reads the same.
void tst_BinaryPropertyList::plistlibReadsAndRewritesWhatWeWrite()
{
    QFETCH(QVariant, value);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    QVERIFY2(!python.isEmpty(), "python3 is missing (Debian package python3)");
    // Taken from the source value before any encoding, and compared below with three readings: our
    // reader on our bytes, plistlib on our bytes, and our reader on plistlib's bytes.
    const QString expected = describe(value);
    const QByteArray data = written(value);
    QVERIFY(data.startsWith("bplist00"));

    const BinaryPropertyList ours(data);
    QVERIFY(ours.isValid());
    QCOMPARE(describe(ours, ours.top()), expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ours.plist"));
    const QString rewrittenPath = dir.filePath(QStringLiteral("plistlib.plist"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
    // Closing flushes the buffered bytes; Python could otherwise open an incomplete file.
    file.close();
    QProcess process;
    // After -c and the script, the two paths become sys.argv[1], which is read, and sys.argv[2],
    // which is written.
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPlistlibRoundTrip), path, rewrittenPath});
    QVERIFY(process.waitForFinished(kPythonWaitMs));
    // The exit status must be checked before the output is used: a script that fails late has
    // already printed its description but not finished the second file.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    QCOMPARE(QString::fromLatin1(process.readAllStandardOutput()), expected);

    QFile rewritten(rewrittenPath);
    QVERIFY(rewritten.open(QIODevice::ReadOnly));
    const BinaryPropertyList theirs(rewritten.readAll());
    QVERIFY(theirs.isValid());
    QCOMPARE(describe(theirs, theirs.top()), expected);
}

void tst_BinaryPropertyList::equalLeavesAreStoredOnce()
{
    BinaryPropertyListWriter writer;
    const Object text = writer.string(QStringLiteral("same \u00e9"));
    QCOMPARE(writer.string(QStringLiteral("same \u00e9")), text);
    // Merging goes by the encoded number, not by which function was called: a signed and an
    // unsigned 5 are one object.
    QCOMPARE(writer.integer(5), writer.unsignedInteger(5));
    // Equal bits of another type are another object.
    QVERIFY(writer.real(1.0) != writer.date(1.0));
    QVERIFY(writer.uid(1) != writer.integer(1));
    QVERIFY(writer.string("ab") != writer.data("ab"));
    // Latin-1 given as bytes is the same text given as a QString: ASCII and UTF-16 alike.
    QCOMPARE(writer.string("$class"), writer.string(QStringLiteral("$class")));
    QCOMPARE(writer.string("caf\xe9"), writer.string(QStringLiteral("caf\u00e9")));
    QCOMPARE(writer.leafBytes(writer.string("")), writer.leafBytes(writer.string(QString())));
    const Object first = writer.array({text, text});
    // Containers are never merged: each is the object its writer made.
    QVERIFY(writer.array({text, text}) != first);
    // Taken after all the objects above exist, so that ten thousand further requests for a known
    // text must leave it unchanged.
    const quint64 objects = writer.objectCount();
    for (int n = 0; n < 10000; ++n)
        writer.string(QStringLiteral("same \u00e9"));
    QCOMPARE(writer.objectCount(), objects);
}

// A UID's value comes from whoever made the archive: one just under 2^28 among few objects must not
// make the writer hold a table of that many entries (a gigabyte).
void tst_BinaryPropertyList::largeUidsCostNoTableOfTheirSize()
{
    const quint64 large = (quint64(1) << 28) - 1;
    // hblkhd counts the bytes in blocks that malloc maps separately, which is where a very large
    // table would go. Small allocations elsewhere do not disturb it much.
    const auto heldBefore = mallinfo2().hblkhd;
    BinaryPropertyListWriter writer;
    const Object first = writer.uid(large);
    const Object small = writer.uid(7);
    QCOMPARE(writer.uid(large), first);
    QCOMPARE(writer.uid(7), small);
    // Read while the writer is still alive, so that whatever tables it holds are counted.
    const auto held = mallinfo2().hblkhd;
    // Sanitizers can replace malloc, and then these figures say nothing about the writer. The
    // limit is added to the earlier figure rather than subtracted, since the unsigned difference
    // would wrap if less were held now.
    if (!SanitizerBuild::kActive)
        QVERIFY2(held < heldBefore + 64 * 1024 * 1024, qPrintable(QString::number(held - heldBefore)));
    const QByteArray bytes = writer.encoded(writer.array({first, small, writer.uid(large)}));
    const BinaryPropertyList list(bytes);
    QVERIFY(list.isValid());
    // arg() replaces both %1 markers, so the expected text is a[u:268435455,u:7,u:268435455].
    QCOMPARE(describe(list, list.top()), QStringLiteral("a[u:%1,u:7,u:%1]").arg(large));
}

void tst_BinaryPropertyList::wideIntegersReadTheirTrueValueOrNothing_data()
{
    QTest::addColumn<quint64>("high");
    QTest::addColumn<quint64>("low");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QVariant>("expected");
    // The two halves form one 128-bit two's complement number. It is readable if it fits qint64 or
    // quint64, so a high half of all ones stands for a negative value.
    constexpr quint64 ones = ~quint64(0);
    QTest::newRow("small") << quint64(0) << quint64(5) << true << QVariant(qint64(5));
    QTest::newRow("2^63") << quint64(0) << (quint64(1) << 63) << true << QVariant(quint64(1) << 63);
    QTest::newRow("2^64 - 1") << quint64(0) << ones << true << QVariant(ones);
    QTest::newRow("-1") << ones << ones << true << QVariant(qint64(-1));
    QTest::newRow("INT64_MIN") << ones << (quint64(1) << 63) << true << QVariant(std::numeric_limits<qint64>::min());
    // The first value too low: -2^64 + (2^63 - 1) is -2^63 - 1, one less than a qint64 can hold.
    QTest::newRow("below INT64_MIN") << ones << (quint64(1) << 63) - 1 << false << QVariant();
    QTest::newRow("2^64") << quint64(1) << quint64(0) << false << QVariant();
    QTest::newRow("-2^127") << (quint64(1) << 63) << quint64(0) << false << QVariant();
}

void tst_BinaryPropertyList::wideIntegersReadTheirTrueValueOrNothing()
{
    QFETCH(quint64, high);
    QFETCH(quint64, low);
    QFETCH(bool, valid);
    QFETCH(QVariant, expected);
    const BinaryPropertyList list(wideInteger(high, low));
    // An integer out of range does not spoil the list. It stays valid, but the object is not
    // reported as an Integer, and integer() gives 0 for it.
    QVERIFY(list.isValid());
    QCOMPARE(list.type(list.top()) == BinaryPropertyList::Type::Integer, valid);
    if (valid)
        QCOMPARE(describe(list, list.top()), describe(expected));
    else
        QCOMPARE(list.integer(list.top()), 0);
}

// A value read from a sixteen-byte integer is written back as the same value.
void tst_BinaryPropertyList::wideIntegersSurviveAnArchiveRewrite()
{
    const QByteArray archive = KeyedArchiver::archivedData(
        QStringLiteral("root"), QVariantList{QVariant(std::numeric_limits<quint64>::max()), QVariant(qint64(7))});
    const auto withValue = [&archive](quint64 high, quint64 low) {
        QByteArray data = archive;
        // An archive holds many other bytes, and 0x14 alone could match one of them. The search
        // therefore takes the marker with its whole payload, eight zero and eight 0xff bytes, and
        // then steps over the marker.
        const qsizetype at = data.indexOf(QByteArray(1, char(0x14)) + QByteArray(8, '\0') + QByteArray(8, '\xff')) + 1;
        for (int i = 0; i < 8; ++i) {
            data[at + i] = char(high >> (56 - 8 * i));
            data[at + 8 + i] = char(low >> (56 - 8 * i));
        }
        return data;
    };
    const QVariant minusOne = KeyedUnarchiver::unarchiveTopObject(withValue(~quint64(0), ~quint64(0)), "root", {});
    QCOMPARE(describe(minusOne), describe(QVariantList{qint64(-1), qint64(7)}));
    // Archives the decoded value again, so the writer now has to encode -1 from what the reader
    // made of sixteen bytes.
    const QByteArray saved = KeyedArchiver::archivedData(QStringLiteral("root"), minusOne);
    QCOMPARE(describe(KeyedUnarchiver::unarchiveTopObject(saved, "root", {})),
             describe(QVariantList{qint64(-1), qint64(7)}));
    // Out of range: left out of its list, as any value that does not decode.
    const QVariant tooLarge = KeyedUnarchiver::unarchiveTopObject(withValue(1, 0), "root", {});
    QCOMPARE(describe(tooLarge), describe(QVariantList{qint64(7)}));
}

void tst_BinaryPropertyList::keysBeginningWithAByteOrderMarkAreFound()
{
    const QString key = QChar(0xFEFF) + QStringLiteral("title");
    BinaryPropertyListWriter writer;
    const Object dictionary = writer.dictionary({writer.string("plain"), writer.string(key)},
                                                {writer.integer(1), writer.integer(2)});
    const BinaryPropertyList list(writer.encoded(dictionary));
    // The lookup key is UTF-8, in which the mark is the three bytes EF BB BF. It must count as
    // part of the key: with it the value 2 is found, without it nothing is.
    QCOMPARE(list.integer(list.value(list.top(), key.toUtf8())), 2);
    QCOMPARE(list.value(list.top(), QByteArrayView("title")), BinaryPropertyList::kNoObject);

    // The same rule one level up: the marked text is the archive's top-level key, and the
    // unarchiver must find it with the mark and not without.
    const QByteArray archive = KeyedArchiver::archivedData(key, QStringLiteral("value"));
    KeyedUnarchiver coder(archive);
    QVERIFY(coder.containsValueForKey(key));
    QCOMPARE(coder.decodeObjectForKey(key).toString(), QStringLiteral("value"));
    QVERIFY(!coder.containsValueForKey(QStringLiteral("title")));
}

QTEST_GUILESS_MAIN(tst_BinaryPropertyList)
#include "tst_BinaryPropertyList.moc"
