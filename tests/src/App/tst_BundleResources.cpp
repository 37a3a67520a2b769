/*
 * Reads the program's own sources as plain text, collects the text keys and image names in them,
 * and holds these against the English .ts file and the images compiled in under :/images. Other
 * tests call Bundle and WebcamElement directly to check scales, decoding and plural forms. The
 * scans gather their findings in a list and fail once at the end, so one run reports them
 * together. Screen scale and clock are set through static calls that outlast a test, so cleanup
 * resets them, and initTestCase installs the translations before the first test runs.
 */
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QResource>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

#include "DataModel/WebcamElement.h"
#include "Foundation/Bundle.h"
#include "Foundation/Clock.h"
#include "support/TestFolders.h"

// What the code shows of the bundle: every text key written in the sources has its English wording,
// with plural forms where the text carries a count, and every image the screens name is bundled at
// both scales.

namespace {

const QString kSourceDir = TestFolders::sourceTree();

struct SourceFile {
    QString path; // relative to the source tree
    QString text;
};

QList<SourceFile> sourceFiles(const QStringList &roots)
{
    QList<SourceFile> files;
    for (const QString &root : roots) {
        QDirIterator it(kSourceDir + QLatin1Char('/') + root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // A file that cannot be opened is passed over without a failure. The iterator's paths
            // begin with kSourceDir, so cutting its length plus one slash leaves a relative path:
            // with "/tree" as root, "/tree/src/App/a.cpp" becomes "src/App/a.cpp".
            if (file.open(QIODevice::ReadOnly))
                files.append({file.fileName().mid(kSourceDir.size() + 1), QString::fromUtf8(file.readAll())});
        }
    }
    return files;
}

int lineOf(const QString &text, qsizetype offset)
{
    return int(text.left(offset).count(QLatin1Char('\n'))) + 1;
}

struct KeyUse {
    bool counted = false;
    QString where; // first use, "path:line"
};

// Every "Key"_tk and "Key"_tkn of the program's and the platform's sources.
QHash<QString, KeyUse> keysInSources(QStringList &conflicts)
{
    // A backslash is taken together with the character after it, so an escaped quote does not end
    // the literal. The second capture is "n" for a counted key and empty otherwise, and the word
    // boundary rejects longer suffixes. The key is kept as spelled in the source, escapes
    // included, and text inside comments matches too.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\"_tk(n?)\\b"));
    QHash<QString, KeyUse> keys;
    for (const SourceFile &file : sourceFiles({QStringLiteral("src"), QStringLiteral("platform")})) {
        // The header that makes keys shows the literal forms without using them.
        if (file.path == QLatin1String("platform/Foundation/TextKey.h"))
            continue;
        for (auto it = literal.globalMatch(file.text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const KeyUse use{!match.captured(2).isEmpty(),
                             QStringLiteral("%1:%2").arg(file.path).arg(lineOf(file.text, match.capturedStart()))};
            // The first use of a key stays in the table and later ones are compared with it.
            // "A"_tk followed by "A"_tkn is a conflict, because one entry either has plural forms
            // or has none.
            const auto found = keys.constFind(match.captured(1));
            if (found == keys.cend())
                keys.insert(match.captured(1), use);
            else if (found->counted != use.counted)
                conflicts.append(QStringLiteral("%1 at %2 and %3").arg(match.captured(1), found->where, use.where));
        }
    }
    return keys;
}

struct Message {
    QString source;
    bool numerus = false;
    // Also set for obsolete and vanished entries, which are no more usable than unfinished ones.
    bool unfinished = false;
    QStringList forms; // one translation, or the plural forms
};

// Walks the .ts file as a stream: a message's start tag resets id and message, the tags inside
// fill them, and the end tag stores the result. Should an id occur twice, the later entry replaces
// the earlier. The result is empty if the file cannot be opened, which callers must check, or a
// comparison against it would mean nothing.
QHash<QString, Message> englishMessages()
{
    QFile file(kSourceDir + QStringLiteral("/resources/translations/dederu_en.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, Message> messages;
    QXmlStreamReader xml(&file);
    QString id;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("message")) {
            id = xml.attributes().value(QLatin1String("id")).toString();
            message = {};
            message.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.isStartElement() && xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            message.unfinished = type == QLatin1String("unfinished") || type == QLatin1String("obsolete")
                                 || type == QLatin1String("vanished");
            // In a plural entry the text sits in numerusform children. Reading the translation
            // element here would consume them as one string, so it is left alone and the branch
            // below collects each form.
            if (!message.numerus)
                message.forms.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
            message.forms.append(xml.readElementText());
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            messages.insert(id, message);
        }
    }
    // A syntax error also ends the loop, with only part of the entries read; that part is dropped
    // rather than taken for the whole file.
    return xml.hasError() ? QHash<QString, Message>() : messages;
}

// Finds %1 to %9, %n and %Ln. Sorting and removing duplicates lets a translation reorder or repeat
// them: "%2 of %1, %2" gives %1 and %2.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%(?:[1-9]|L?n)"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    found.sort();
    found.removeDuplicates();
    return found;
}

QString failures(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class tst_BundleResources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Bundle::installTranslations(QStringLiteral("dederu"))); }
    void cleanup()
    {
        // Runs after every test and every data row, also after a failed one, so a scale or fixed
        // time does not leak into the next.
        Bundle::setScreenScale(0);
        Clock::useSystemTime();
    }

    void imagesAreDecodedOncePerScale()
    {
        const QString name = QStringLiteral("mini_frame.png");
        // Going back to 1 after 2 shows that an image kept for one scale is not handed out for the
        // other.
        for (const int scale : {1, 2, 1}) {
            Bundle::setScreenScale(scale);
            const QImage first = Bundle::imageNamed(name);
            const QImage second = Bundle::imageNamed(name);
            QVERIFY(!first.isNull());
            QCOMPARE(first.devicePixelRatio(), qreal(scale));
            // The size in points is the same at both scales: 99 x 74 pixels at 1x, 198 x 148 at
            // 2x.
            QCOMPARE(first.deviceIndependentSize(), QSizeF(99, 74));
            // Copies of a QImage share a cache key while a fresh decode gets a new one, so equal
            // keys mean the second call reused the first image.
            QCOMPARE(second.cacheKey(), first.cacheKey());
        }
        // An image missing from the bundle stays null, however often it is asked for.
        QVERIFY(Bundle::imageNamed(QStringLiteral("no-such-image.png")).isNull());
        QVERIFY(Bundle::imageNamed(QStringLiteral("no-such-image.png")).isNull());
    }

    // A reader left to guess a format asks every image format plugin and so maps them all; the
    // launch screen's image is read before its paint. Nothing in this program decodes an image that
    // is not the bundle's.
    void bundleImagesLoadNoImageFormatPlugin()
    {
        for (const int scale : {1, 2}) {
            Bundle::setScreenScale(scale);
            for (const char *name : {"Default.png", "Default-568h.png", "Default-Portrait~ipad.png", "btn_regular.png"})
                QVERIFY2(!Bundle::imageNamed(QString::fromLatin1(name)).isNull(), name);
        }
        // Linux lists every file mapped into the process here, loaded plugins with their full
        // path. The list covers the whole process, so a plugin that an earlier test loaded and
        // that is still mapped fails this test too.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Shows that the list does name shared libraries; without this an unusable list would pass
        // as one free of plugins.
        QVERIFY(mapped.contains("libQt6Gui"));
        QByteArrayList plugins;
        for (const QByteArray &line : mapped.split('\n'))
            if (line.contains("/imageformats/"))
                plugins.append(line.mid(line.indexOf('/')));
        QVERIFY2(plugins.isEmpty(), plugins.join(' ').constData());
    }

    // The launch screen's images are also stored decoded, so that its first paint needs no decoder:
    // the same pixels as their PNG, and compressed in the program.
    void launchImagesAreStoredDecodedWithTheirPixels()
    {
        for (const int scale : {1, 2}) {
            Bundle::setScreenScale(scale);
            for (const QString &name : {QStringLiteral("Default.png"), QStringLiteral("Default-568h.png"),
                                       QStringLiteral("Default-Portrait~ipad.png")}) {
                const QString png = scale == 2 ? QString(name).replace(QStringLiteral(".png"), QStringLiteral("@2x.png")) : name;
                const QResource stored(QStringLiteral(":/images/") + png + QStringLiteral(".decoded"));
                QVERIFY2(stored.isValid(), qPrintable(png));
                QVERIFY(stored.compressionAlgorithm() == QResource::Compression::ZstdCompression);
                // QResource gives the stored, compressed size, so this compares what the two forms
                // take up in the program.
                QVERIFY2(stored.size() < QFileInfo(QStringLiteral(":/images/") + png).size(), qPrintable(png));
                // The format is named and detection switched off, so the reference is decoded as
                // PNG without trying other formats.
                QImageReader reader(QStringLiteral(":/images/") + png, "png");
                reader.setAutoDetectImageFormat(false);
                QImage decoded = reader.read();
                QVERIFY(!decoded.isNull());
                // The reference takes on the scale and, below, the bundle image's format, so that
                // the comparison comes down to pixels.
                decoded.setDevicePixelRatio(scale);
                const QImage image = Bundle::imageNamed(name);
                QCOMPARE(image.devicePixelRatio(), qreal(scale));
                QCOMPARE(image, decoded.convertToFormat(image.format()));
            }
        }
    }

    void everyKeyInTheSourcesHasEnglishWording()
    {
        QStringList conflicts;
        const QHash<QString, KeyUse> keys = keysInSources(conflicts);
        QVERIFY2(conflicts.isEmpty(), qPrintable(QStringLiteral("Keys used both with and without a count:\n")
                                                 + failures(conflicts)));
        // The scan reaches both trees and both kinds of key.
        QVERIFY(keys.contains(QStringLiteral("Cancel")) && !keys.value(QStringLiteral("Cancel")).counted);
        QVERIFY(keys.value(QStringLiteral("WebcamAgeDays")).counted);

        const QHash<QString, Message> messages = englishMessages();
        QVERIFY2(!messages.isEmpty(), "resources/translations/dederu_en.ts cannot be read");
        QStringList missing;
        // A counted key needs an entry marked numerus whose source has %n as its only kind of
        // placeholder; a %1 beside it is reported. A key without a count must have neither the
        // mark nor %n, since nothing would fill the number in.
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            const Message message = messages.value(it.key());
            if (!messages.contains(it.key()))
                missing.append(QStringLiteral("%1 (%2) has no English wording").arg(it.key(), it->where));
            else if (it->counted && (!message.numerus || placeholders(message.source) != QStringList{QStringLiteral("%n")}))
                missing.append(QStringLiteral("%1 (%2) shows a count: it needs plural forms with %n")
                                   .arg(it.key(), it->where));
            else if (!it->counted && (message.numerus || message.source.contains(QLatin1String("%n"))))
                missing.append(QStringLiteral("%1 (%2) is given no count, but its wording expects one")
                                   .arg(it.key(), it->where));
        }
        // QHash has no stable order, so sorting keeps the report the same from run to run.
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(failures(missing)));
    }

    // Each entry is finished, has both English plural forms where it has any, and keeps the places
    // of its source text in every form.
    void englishWordingIsComplete()
    {
        const QHash<QString, Message> messages = englishMessages();
        QVERIFY2(!messages.isEmpty(), "resources/translations/dederu_en.ts cannot be read");
        QStringList faults;
        for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
            // English has two plural forms, singular and plural; an entry without a count has one
            // text.
            const qsizetype expectedForms = it->numerus ? 2 : 1;
            if (it.key().isEmpty())
                faults.append(QStringLiteral("an entry without id: %1").arg(it->source));
            else if (it->unfinished || it->forms.size() != expectedForms)
                faults.append(QStringLiteral("%1 is unfinished").arg(it.key()));
            // An empty translation still counts as one form above and is caught here. Since each
            // form must keep the source's placeholders, a singular that drops the number, such as
            // "Updates every hour", cannot be a form of a %n entry and needs a key of its own.
            for (const QString &form : it->forms) {
                if (form.trimmed().isEmpty() || placeholders(form) != placeholders(it->source))
                    faults.append(QStringLiteral("%1: \"%2\" does not match \"%3\"").arg(it.key(), form, it->source));
            }
        }
        faults.sort();
        QVERIFY2(faults.isEmpty(), qPrintable(failures(faults)));
    }

    // The compiled English texts, as the webcam record asks for them: the count arrives and picks
    // its plural form.
    void countsReachTheEnglishTexts_data()
    {
        QTest::addColumn<int>("interval"); // 0: an age text
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("longForm");
        QTest::addColumn<QString>("shortForm");

        // Ages are cut down to whole units, and the rows sit at the edges: 119 s is 1 minute and
        // 120 s is 2, 7199 s is still 1 hour, 86399 s is 23 hours. Counts of one and of more show
        // both plural forms.
        QTest::newRow("age 1 s") << 0 << qint64(1) << QStringLiteral("Just now") << QStringLiteral("1 sec");
        QTest::newRow("age 59 s") << 0 << qint64(59) << QStringLiteral("59 seconds ago") << QStringLiteral("59 sec");
        QTest::newRow("age 119 s") << 0 << qint64(119) << QStringLiteral("1 minute ago") << QStringLiteral("1 min");
        QTest::newRow("age 120 s") << 0 << qint64(120) << QStringLiteral("2 minutes ago") << QStringLiteral("2 min");
        QTest::newRow("age 7199 s") << 0 << qint64(7199) << QStringLiteral("1 hour ago") << QStringLiteral("1 hr");
        QTest::newRow("age 86399 s") << 0 << qint64(86399) << QStringLiteral("23 hours ago")
                                     << QStringLiteral("23 hrs");
        QTest::newRow("age 3 days") << 0 << qint64(259200) << QStringLiteral("3 days ago") << QStringLiteral("3 days");
        // An interval of exactly one second or one hour has a long text without a number, whereas
        // 90 s, cut down to one minute, keeps its "1".
        QTest::newRow("interval 1 s") << 1 << qint64(1) << QStringLiteral("Updates every second")
                                      << QStringLiteral("1 sec");
        QTest::newRow("interval 30 s") << 1 << qint64(30) << QStringLiteral("Updates every 30 seconds")
                                       << QStringLiteral("30 sec");
        QTest::newRow("interval 90 s") << 1 << qint64(90) << QStringLiteral("Updates every 1 minute")
                                       << QStringLiteral("1 min");
        QTest::newRow("interval 3600 s") << 1 << qint64(3600) << QStringLiteral("Updates every hour")
                                         << QStringLiteral("1 hr");
        QTest::newRow("interval 7200 s") << 1 << qint64(7200) << QStringLiteral("Updates every 2 hours")
                                         << QStringLiteral("2 hrs");
    }

    void countsReachTheEnglishTexts()
    {
        QFETCH(int, interval);
        QFETCH(qint64, seconds);
        const std::shared_ptr<WebcamElement> record = WebcamElement::initNewWebcamTravel();
        record->setWebcamtravelid(QStringLiteral("1234567890"));
        record->setTitle(QStringLiteral("Harbour"));
        if (interval) {
            record->setUrl(QStringLiteral("http://127.0.0.1/cam.jpg"));
            record->setUpdateInterval(seconds);
            // An absent text becomes an empty string, which no row expects, so it fails as an
            // ordinary mismatch.
            QTEST(record->getUpdateIntervalString().value_or(QString()), "longForm");
            QTEST(record->getShortUpdateIntervalString().value_or(QString()), "shortForm");
        } else {
            // The clock is fixed so that the age is exactly the row's seconds, however slowly the
            // test runs: for 119 the last update is 1699999881.
            Clock::setFixedSeconds(1700000000.0);
            record->setLastUpdate(1700000000.0 - double(seconds));
            QTEST(record->getAgeString(), "longForm");
            QTEST(record->getShortAgeString(), "shortForm");
        }
    }

    void everyImageNamedInTheSourcesIsBundled()
    {
        // Only a bare file name between quotes matches. A path with a slash, or a name with "~" or
        // "@" such as "Default-Portrait~ipad.png", is not picked up by this scan.
        static const QRegularExpression literal(QStringLiteral("\"([A-Za-z0-9_-]+\\.png)\""));
        QStringList missing;
        QSet<QString> seen;
        for (const SourceFile &file : sourceFiles({QStringLiteral("src")})) {
            for (auto it = literal.globalMatch(file.text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                // A name is checked once, so a missing image is reported with the first place
                // found and not again for later uses.
                if (seen.contains(match.captured(1)))
                    continue;
                seen.insert(match.captured(1));
                if (!QFile::exists(QStringLiteral(":/images/") + match.captured(1)))
                    missing.append(QStringLiteral("%1 (%2:%3)").arg(match.captured(1), file.path)
                                       .arg(lineOf(file.text, match.capturedStart())));
            }
        }
        // A name known to be in the sources shows that the scan found something; an empty scan
        // would otherwise pass.
        QVERIFY(seen.contains(QStringLiteral("btn_regular.png")));
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("Not in the bundle:\n") + failures(missing)));
    }

    // Each image comes at 1x and 2x, the second twice the size of the first, so that both scales show
    // it at the same size in points.
    void everyBundleImageHasItsDoubleScaleTwin()
    {
        QStringList faults;
        int images = 0;
        // The filter leaves out the ".png.decoded" resources, and subfolders are not entered.
        for (QDirIterator it(QStringLiteral(":/images"), {QStringLiteral("*.png")}, QDir::Files); it.hasNext();) {
            const QString name = it.nextFileInfo().fileName();
            if (name.endsWith(QLatin1String("@2x.png"))) {
                if (!QFile::exists(QStringLiteral(":/images/") + name.chopped(7) + QStringLiteral(".png")))
                    faults.append(QStringLiteral("%1 has no 1x image").arg(name));
                continue;
            }
            ++images;
            Bundle::setScreenScale(1);
            const QImage one = Bundle::imageNamed(name);
            Bundle::setScreenScale(2);
            // The same name is asked for at both scales. An answer whose ratio is not 2 counts as
            // a missing 2x image, and the sizes compared after that are in pixels, so 99 x 74
            // calls for 198 x 148.
            const QImage two = Bundle::imageNamed(name);
            if (one.isNull() || two.isNull())
                faults.append(QStringLiteral("%1 does not decode").arg(name));
            else if (two.devicePixelRatio() != 2.0)
                faults.append(QStringLiteral("%1 has no 2x image").arg(name));
            else if (two.size() != one.size() * 2)
                faults.append(QStringLiteral("%1: 2x image of %2x%3 for a 1x image of %4x%5")
                                  .arg(name)
                                  .arg(two.width())
                                  .arg(two.height())
                                  .arg(one.width())
                                  .arg(one.height()));
        }
        // An empty or absent image folder gives no faults, so the count has to show that something
        // was checked.
        QVERIFY(images > 0);
        faults.sort();
        QVERIFY2(faults.isEmpty(), qPrintable(failures(faults)));
    }
};

QTEST_MAIN(tst_BundleResources)
#include "tst_BundleResources.moc"
