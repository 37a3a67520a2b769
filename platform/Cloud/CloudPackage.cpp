#include "CloudPackage.h"

#include <atomic>
#include <cstdio>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace {

std::atomic<CloudPackage::StepHook> s_stepHook{nullptr};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isHidden(const QString &name)
{
    return name.startsWith(QLatin1Char('.'));
}

QFileInfoList regularFiles(const QString &folder)
{
    QDir dir(folder);
    QFileInfoList files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (!info.isSymLink() && info.isFile())
            files.append(info);
    }
    return files;
}

} // namespace

std::optional<CloudPackage::Members> CloudPackage::read(const QString &packagePath)
{
    const QFileInfo package(packagePath);
    if (package.isSymLink() || !package.isDir() || !package.isReadable())
        return std::nullopt;
    Members members;
    for (const QFileInfo &info : regularFiles(packagePath)) {
        const QString name = info.fileName();
        if (isHidden(name) || isConflictCopy(name) || info.size() > kMaximumMemberSize)
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        CloudMember member;
        member.contents = file.read(kMaximumMemberSize + 1);
        if (member.contents.size() > kMaximumMemberSize)
            continue;
        member.modificationDate = file.fileTime(QFileDevice::FileModificationTime).toUTC();
        members.insert(name, member);
    }
    return members;
}

bool CloudPackage::writeMemberFile(const QString &path, const QByteArray &contents, const QDateTime &date,
                                   QString *error)
{
    const QFileInfo target(path);
    QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!file.open()) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(contents) != contents.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        setError(error, file.errorString());
        return false;
    }
    if (date.isValid() && !file.setFileTime(date, QFileDevice::FileModificationTime)) {
        setError(error, QStringLiteral("Cannot date %1").arg(file.fileName()));
        return false;
    }
    file.close();
    // rename() replaces the old member in one step; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        setError(error, QStringLiteral("Cannot rename %1 to %2").arg(file.fileName(), path));
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

bool CloudPackage::write(const QString &packagePath, const Members &members, bool removeOthers, QString *error)
{
    if (!QDir().mkpath(packagePath) || !QFileInfo(packagePath).isDir()) {
        setError(error, QStringLiteral("Cannot create %1").arg(packagePath));
        return false;
    }
    const QDir package(packagePath);
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (!writeMemberFile(package.filePath(it.key()), it.value().contents, it.value().modificationDate, error))
            return false;
        if (const StepHook hook = s_stepHook.load())
            hook();
    }
    if (!removeOthers)
        return true;
    for (const QFileInfo &info : regularFiles(packagePath)) {
        const QString name = info.fileName();
        if (!isHidden(name) && !isConflictCopy(name) && !members.contains(name) && !QFile::remove(info.filePath())) {
            setError(error, QStringLiteral("Cannot remove %1").arg(info.filePath()));
            return false;
        }
    }
    return true;
}

bool CloudPackage::isConflictCopyOf(const QString &fileName, const QString &memberName)
{
    const qsizetype dot = memberName.lastIndexOf(QLatin1Char('.'));
    const QString base = QRegularExpression::escape(dot > 0 ? memberName.left(dot) : memberName);
    const QString extension = QRegularExpression::escape(dot > 0 ? memberName.mid(dot) : QString());
    const QRegularExpression pattern(QStringLiteral("^%1(\\.sync-conflict-.+|_conflict-.+| \\(.*conflicted copy.*\\))%2$")
                                         .arg(base, extension));
    return pattern.match(fileName).hasMatch();
}

bool CloudPackage::isConflictCopy(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^.+(\\.sync-conflict-.+|_conflict-.+| \\(.*conflicted copy.*\\))(\\.[^.]*)?$"));
    return pattern.match(fileName).hasMatch();
}

QStringList CloudPackage::conflictCopies(const QString &memberPath)
{
    const QFileInfo member(memberPath);
    QStringList copies;
    for (const QFileInfo &info : regularFiles(member.absolutePath())) {
        if (isConflictCopyOf(info.fileName(), member.fileName()))
            copies.append(info.absoluteFilePath());
    }
    return copies;
}

QString CloudPackage::fingerprint(const QString &packagePath)
{
    QString print;
    for (const QFileInfo &info : regularFiles(packagePath)) {
        if (isHidden(info.fileName()))
            continue;
        print += QStringLiteral("%1/%2/%3\n")
                     .arg(info.fileName())
                     .arg(info.size())
                     .arg(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
    }
    return print;
}

void CloudPackage::setStepHook(StepHook hook)
{
    s_stepHook = hook;
}
