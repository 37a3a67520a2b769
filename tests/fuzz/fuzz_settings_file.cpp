// The settings file as the program keeps it: any bytes as defaults.ini are read, a few values are
// changed (texts made of any characters among them), the file is saved and read again, and the
// store's typed readers read it. Besides crashes it checks that every value reads back as it was
// read or set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QFile>

#include "Foundation/Paths.h"
#include "Foundation/SettingsFile.h"
#include "Foundation/UserDefaults.h"
#include "FuzzEnvironment.h"

namespace {

void require(bool condition, const char *what, const QString &key = {})
{
    if (!condition) {
        qCritical("broken promise: %s %s", what, qPrintable(key));
        std::abort();
    }
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.typeId() == b.typeId() && a.toString() == b.toString();
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzEnvironment::setUp((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzEnvironment::bytes(data, size);
    UserDefaults &store = UserDefaults::standardUserDefaults();
    store.reset(); // writes what set-up left pending before the file is replaced
    QDir folder(Paths::preferencesDirectory());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
    const QString path = folder.filePath(QStringLiteral("defaults.ini"));
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "the input is written");
    }

    QStringList problems;
    SettingsFile first(path);
    first.load(&problems);
    QVariantMap expected = first.values();

    // Texts of every code unit: each byte as a character, and the bytes as UTF-16, lone halves of
    // surrogate pairs included.
    const QString latin1 = QString::fromLatin1(bytes.left(48));
    const QString utf16 = QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2).left(48);
    QVariantMap changes{{QStringLiteral("LastBookmarkCollectionCountry"), latin1},
                        {QStringLiteral("Search/text"), utf16},
                        {QStringLiteral("GlobalLogLevel"), int(size % 16)},
                        {QStringLiteral("BookmarkChange"), double(size) / 7.0},
                        {QStringLiteral("ActivateiCloudKey"), size % 2 == 0},
                        {QStringLiteral("Recent"), QVariantList{latin1, utf16}}};
    // A key of the file itself, its line rewritten in place.
    if (!expected.isEmpty())
        changes.insert(expected.firstKey(), utf16 + latin1);
    QString removed;
    if (expected.size() > 1)
        removed = expected.lastKey();

    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // As the store does: a value without a form that reads back is refused.
        if (!SettingsFile::formatValue(it.value()))
            continue;
        first.setValue(it.key(), it.value());
        expected.insert(it.key(), it.value());
    }
    if (!removed.isEmpty() && !changes.contains(removed)) {
        first.remove(removed);
        expected.remove(removed);
    }
    require(first.save(&problems), "the file is saved");

    SettingsFile second(path);
    second.load(&problems);
    const QVariantMap read = second.values();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        require(read.contains(it.key()) && sameValue(read.value(it.key()), it.value()), "a value reads back", it.key());
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        require(expected.contains(it.key()), "no value appears", it.key());

    // The store's typed readers on every value, as settings of each kind.
    store.reset();
    store.registerDefaults({{QStringLiteral("GlobalLogLevel"), 15}, {QStringLiteral("BookmarkChange"), 0.0},
                            {QStringLiteral("ActivateiCloudKey"), true}});
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        store.integerForKey(it.key());
        store.doubleForKey(it.key());
        store.boolForKey(it.key());
        store.stringForKey(it.key());
        UserDefaults::convertedLike(it.value(), 15);
    }
    return 0;
}
