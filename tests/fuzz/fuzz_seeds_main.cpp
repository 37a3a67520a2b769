// Writes the harnesses' starting inputs into <folder>/<harness>/: the keyed-archive fixtures, the
// loopback directory's list and place answers, the texts those carry (ids, addresses, dates),
// settings files, and camera streams in the framings the loopback cameras send.
#include <cstdio>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/DirectoryFixtures.h"
#include "DataModel/SyncReplicaFile.h"
#include "support/LoopbackCamera.h"

namespace {

// The file is named after the SHA-1 of its content, so equal seeds fall onto one file and a second
// run overwrites instead of adding. The folder must exist already, since opening a file makes no
// folders. A short or failed write gives false, because QFile::write() returns the bytes taken or
// -1.
bool write(const QString &folder, const QByteArray &content)
{
    const QString name = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Makes the folder with its missing parents and returns its path. An existing folder is fine. The
// result of mkpath() is not looked at here: without the folder, the first write() into it fails
// and reports it.
QString harnessFolder(const QString &root, const char *harness)
{
    QDir(root).mkpath(QString::fromLatin1(harness));
    return QDir(root).filePath(QString::fromLatin1(harness));
}

bool keyedArchiveSeeds(const QString &folder)
{
    // The macro is a string literal that the compiler joins with the subfolder's name, so the
    // fixtures are found whatever the working directory is.
    const QDir fixtures(QStringLiteral(DEDERU_FIXTURES_DIR "/keyed-archive"));
    bool ok = true;
    for (const QString &name : fixtures.entryList({QStringLiteral("*.plist")}, QDir::Files)) {
        QFile file(fixtures.filePath(name));
        // The earlier result stands last in the condition: placed first, one failed file would
        // short-circuit the rest and they would not be written.
        ok = file.open(QIODevice::ReadOnly) && write(folder, file.readAll()) && ok;
    }
    return ok;
}

// Replica files of two machines: bookmarks, a collection with members, a search, a removal.
bool replicaSeeds(const QString &folder)
{
    // The machine's id is taken from this clock, so the replica and the stamps of its recorded
    // changes name the same node.
    HybridLogicalClock clock(QStringLiteral("6c1e8d2f-9a3b-4f7c-8d4e-2b3c4d5e6f70"));
    SyncReplica replica;
    replica.machineId = clock.node();
    replica.machineName = QStringLiteral("Desk");
    replica.localFingerprint = "lists";
    SyncView lists;
    for (const char *id : {"1000000001", "1000000002", "1000000003"})
        lists.bookmarks.append({QString::fromLatin1(id), QByteArray("record of ") + id});
    lists.collections.append({QStringLiteral("2f1c0a4e-1b2c-4d5e-8f90-a1b2c3d4e5f6"), QStringLiteral("Alps"),
                              {QStringLiteral("1000000001"), QStringLiteral("1000000003")}});
    lists.searches.append({QStringLiteral("Zermatt"), QByteArray("search record")});
    replica.state.record(lists, clock);
    bool ok = write(folder, SyncReplicaFile::encode(replica));
    // record() is given the whole lists again, so the removal of 1000000002 shows just by its
    // absence. The collection holds 1000000001 and 1000000003 and keeps both its members. The
    // first encoding has to be written before this, or the state without changes would be lost as
    // a seed.
    lists.bookmarks.removeAt(1);
    lists.collections.first().title = QStringLiteral("Alps in winter");
    replica.state.record(lists, clock);
    ok = write(folder, SyncReplicaFile::encode(replica)) && ok;
    // A replica without any lists, ids or names, the smallest file the encoder makes.
    return write(folder, SyncReplicaFile::encode(SyncReplica{})) && ok;
}

bool directorySeeds(const QString &folder)
{
    const QString base = QStringLiteral("http://127.0.0.1:8642");
    const QList<DirectoryFixtures::Camera> &cameras = DirectoryFixtures::cameras();
    // A first page: 25 cameras beside the count of the whole directory, which shows the reader a
    // total larger than the list it gets.
    bool ok = write(folder, DirectoryFixtures::answer(cameras.mid(0, 25), DirectoryFixtures::kWebcamCount, base));
    // The webcams with missing, null or odd members, and those without a usable id.
    ok = write(folder, DirectoryFixtures::answer(cameras.mid(DirectoryFixtures::kValidPrefix - 5), 25, base)) && ok;
    // An answer that found nothing, then one that reports a failure and has an error object in
    // place of a list.
    ok = write(folder, DirectoryFixtures::answer(QJsonArray(), 0)) && ok;
    const QJsonObject fail{{QStringLiteral("status"), QStringLiteral("fail")},
                           {QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid devid")}}}};
    return write(folder, QJsonDocument(fail).toJson(QJsonDocument::Compact)) && ok;
}

bool placeSeeds(const QString &folder)
{
    QJsonArray geonames;
    for (const DirectoryFixtures::Place &place : DirectoryFixtures::places())
        geonames.append(DirectoryFixtures::placeObject(place));
    // The same answer with all places and with a single one; each count matches the length of its
    // list.
    const QJsonObject all{{QStringLiteral("totalResultsCount"), geonames.size()}, {QStringLiteral("geonames"), geonames}};
    const QJsonObject one{{QStringLiteral("totalResultsCount"), 1}, {QStringLiteral("geonames"), QJsonArray{geonames.first()}}};
    return write(folder, QJsonDocument(all).toJson(QJsonDocument::Compact))
        && write(folder, QJsonDocument(one).toJson(QJsonDocument::Compact));
}

bool textSeeds(const QString &folder)
{
    const QString base = QStringLiteral("http://127.0.0.1:8642");
    // The three date forms HTTP allows, then a number with spaces, sign and exponent, a signed
    // integer, an upper-case id and percent-encoded texts: "a%3Fb.jpg" stands for "a?b.jpg", and
    // "%C3%A9t%C3%A9" for "été" in UTF-8.
    QList<QByteArray> texts = {
        "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
        " -12.5e+3 ", "+42", "0F6A7E0C-3D1B-4E25-9C0B-7A1E5B2C9D44", "a%3Fb.jpg", "%C3%A9t%C3%A9",
    };
    for (const DirectoryFixtures::Camera &camera : DirectoryFixtures::cameras().mid(0, 3)) {
        texts.append(camera.id.toUtf8());
        texts.append(camera.title.toUtf8());
        const QJsonObject object = DirectoryFixtures::webcamObject(camera, base);
        // The addresses are told by their start, so the object has to be built with the same base
        // as is compared here. Numbers, nested objects and other texts are passed over.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it->isString() && it->toString().startsWith(base))
                texts.append(it->toString().toUtf8());
        }
    }
    bool ok = true;
    for (const QByteArray &text : std::as_const(texts))
        ok = write(folder, text) && ok;
    return ok;
}

// Settings files as the program writes them and as a person edits them, with the forms of earlier
// versions and lines that do not read.
bool settingsSeeds(const QString &folder)
{
    // The backslashes are doubled so that the files hold escapes as text; a real zero byte would
    // end the literal early when it becomes a QByteArray. The last file has CRLF line ends, single
    // bytes such as 0xFC that are not valid UTF-8, a word where a level belongs and a number far
    // beyond any integer type.
    const QList<QByteArray> files = {
        "[General]\nGlobalLogLevel=15\nRemoteLogViewerEnabled=false\nLastMainTabIndex=4\n"
        "LastBookmarkCollectionCountry=\"Gen\\u007fve\"\nBookmarkChange=1700000000\n",
        "; Settings of Dederu+, edited by hand\n\n[General]\n# the level I like\nGlobalLogLevel = 7\n"
        "SomethingNewer=keep me\nRecent=[1,\"two\",true,4.5]\nWhen=2014-02-28T23:59:58.125Z\n"
        "Data=@bytes(AAEK/0BCeXRlQXJyYXkoAA==)\n\n[Other]\ncolour = blue\nkey%3Dwith%25=\"42\"\n",
        "[General]\nGlobalLogLevel=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\a)\nLastSearch=@ByteArray(abc)\n",
        "; Einstellungen f\xfcr Dederu+\r\n[General]\r\nGlobalLogLevel=banana\r\nCountry=Z\xfcrich\r\n"
        "Old=\"Gen\x7f\"\r\nLevel=1e300\r\n",
    };
    bool ok = true;
    for (const QByteArray &file : files)
        ok = write(folder, file) && ok;
    return ok;
}

// Each stream seed: the answer's kind as the stream harness reads it, a piece pattern, the body.
bool streamSeeds(const QString &folder)
{
    // These values are the stream harness's cases: it takes the first byte modulo 8 to pick
    // content type and length. A change of the numbers here or there has to be made in both, or a
    // body meets the wrong boundary.
    enum Kind : char { Multipart = 0, Dashed = 1, DashesOnly = 2, OneDash = 3, Jpegs = 4, OneJpeg = 5, CutJpeg = 6, Page = 7 };
    const QList<QColor> colours = LoopbackCamera::colours();
    const QByteArray a = LoopbackCamera::jpeg(colours.at(0), QSize(8, 8));
    const QByteArray b = LoopbackCamera::jpeg(colours.at(1), QSize(8, 8));
    // In the body a delimiter is two dashes and the declared boundary, and the closing one has two
    // more dashes behind it. For the boundary "----" that makes six and eight dashes, for "-"
    // three and five, as the bodies below spell out.
    const QByteArray boundary = "--" + LoopbackCamera::kBoundary;
    const auto part = [](const QByteArray &data, bool withLength) { return LoopbackCamera::part(data, withLength); };
    // Besides whole streams there are a last part cut in half, bare line feeds, parts without
    // headers, a part that is no picture and junk before a picture. CutJpeg sends a whole picture,
    // but the harness declares one byte more than the body has, so the stream ends early.
    const QList<QPair<Kind, QByteArray>> bodies = {
        {Multipart, part(a, false) + part(b, false) + LoopbackCamera::closing()},
        {Multipart, part(a, true) + part(b, true) + LoopbackCamera::closing()},
        {Multipart, part(a, false) + part(b.first(b.size() / 2), false)},
        {Multipart, boundary + "\nContent-Type: image/jpeg\n\n" + a + "\n" + boundary + "--\n"},
        {Multipart, boundary + "\r\n" + a + "\r\n" + boundary + "\r\n" + b + boundary + "--"},
        {Multipart, part("not a picture", true) + part("\r\njunk" + a, false)},
        {Dashed, boundary + "\r\n\r\n" + a + "\r\n" + boundary + "--\r\n"},
        {DashesOnly, "------\r\n\r\n" + a + "\r\n----\r\n\r\n" + b + "\r\n--------\r\n"},
        {OneDash, "---\r\n\r\n" + a + "\r\n-----\r\n"},
        {Jpegs, a + "\r\n" + b},
        {OneJpeg, a},
        {CutJpeg, a},
        {Page, "<html><body>Log in</body></html>"},
    };
    bool ok = true;
    // The second byte sets the piece sizes in the harness: 0x35 is 53, already odd, so the first
    // piece has 1 + (53 & 7) = 6 bytes and the next 3.
    for (const auto &[kind, body] : bodies)
        ok = write(folder, QByteArray(1, kind) + QByteArray(1, char(0x35)) + body) && ok;
    return ok;
}

// Exchange texts as the writer makes them, and the forms the reader has to refuse or trim.
bool importSeeds(const QString &folder)
{
    // Neighbouring literals join into one text, and a comma ends it, so a comma added between two
    // pieces would split a document. The id 4294967308 is 2^32 + 12 and would turn into 12 if it
    // were cut to 32 bits.
    const QList<QByteArray> texts = {
        R"({"webcams":[{"pos":0,"id":"1234500000"},{"pos":1,"id":"4C6F1D2E-93A1-4F0B-8E77-0123456789AB",)"
        R"("title":"Garden","image":"http://cam.example.com/still.jpg","video":"","interval":60,)"
        R"("georsspoint":"47.37 8.54"}],"collections":[{"pos":0,"title":"Home","webcams":[{"pos":0,)"
        R"("id":"4C6F1D2E-93A1-4F0B-8E77-0123456789AB"}]}]})",
        R"({"webcams":[{"id":4294967308},{"id":12.5},{"webcamtravel":" 12"},{"id":"+12"},{"id":"../x"},)"
        R"({"id":"4c6f1d2e-93a1-4f0b-8e77-0123456789ab","image":"file:///etc/passwd"},)"
        R"({"id":"","image":"http://u:p@h/x.jpg","video":"data:,x","interval":"0"}]})",
        R"({"webcams":[{"id":"","image":"http://h/x.jpg","video":"https://other/live","interval":1e300}],)"
        R"("collections":[{"title":"C","webcams":[{"id":"0"},{"id":12},{}]},{"pos":1}]})",
        "hello",
        "{}",
    };
    bool ok = true;
    for (const QByteArray &text : texts)
        ok = write(folder, text) && ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
        return 2;
    }
    const QString root = arguments.at(1);
    // The chain stops at the first failing group, and the folders of the groups after it are not
    // made. The folder names are those of the harnesses. The exit code is 0 for success, 1 for a
    // failed write and 2 for wrong arguments.
    const bool ok = keyedArchiveSeeds(harnessFolder(root, "fuzz_keyed_archive"))
        && directorySeeds(harnessFolder(root, "fuzz_directory_answer"))
        && placeSeeds(harnessFolder(root, "fuzz_place_answer"))
        && textSeeds(harnessFolder(root, "fuzz_text_helpers"))
        && settingsSeeds(harnessFolder(root, "fuzz_settings_file"))
        && streamSeeds(harnessFolder(root, "fuzz_stream_reader"))
        && importSeeds(harnessFolder(root, "fuzz_bookmark_import"))
        && replicaSeeds(harnessFolder(root, "fuzz_replica_file"));
    if (!ok)
        std::fprintf(stderr, "fuzz-seeds: could not write the seeds into %s\n", argv[1]);
    return ok ? 0 : 1;
}
