/*
 * Presents a member file and its conflict copies as dated versions and settles the conflict
 * between them. A caller can compare the dates, put the chosen version in the member's place, then
 * resolve or remove the copies, which deletes their files. The replacing has to come first,
 * because a version holds only a path and a date and its bytes are read at that moment.
 */
#include "CloudFileVersion.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CloudPackage.h"

namespace {

QDateTime modified(const QFileInfo &info)
{
    return info.fileTime(QFileDevice::FileModificationTime).toUTC();
}

} // namespace

CloudFileVersion::CloudFileVersion(const QString &url, const QDateTime &modificationDate, bool conflict)
    : m_url(url), m_modificationDate(modificationDate), m_conflict(conflict), m_resolved(!conflict)
{
}

std::optional<CloudFileVersion> CloudFileVersion::currentVersionOfItemAtURL(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isSymLink() || !info.isFile())
        return std::nullopt;
    return CloudFileVersion(info.absoluteFilePath(), modified(info), false);
}

std::optional<QList<CloudFileVersion>> CloudFileVersion::unresolvedConflictVersionsOfItemAtURL(const QString &path)
{
    const QFileInfo item(path);
    if (path.isEmpty() || !QFileInfo(item.absolutePath()).isReadable())
        return std::nullopt;
    QList<CloudFileVersion> versions;
    for (const QString &copy : CloudPackage::conflictCopies(path))
        versions.append(CloudFileVersion(copy, modified(QFileInfo(copy)), true));
    return versions;
}

bool CloudFileVersion::removeOtherVersionsOfItemAtURL(const QString &path)
{
    bool removed = true;
    // The removal stands before the && so that one failure does not keep the remaining copies from
    // being tried.
    for (const QString &copy : CloudPackage::conflictCopies(path))
        removed = QFile::remove(copy) && removed;
    return removed;
}

bool CloudFileVersion::replaceItemAtURL(const QString &path) const
{
    if (QFileInfo(m_url).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
        return true;
    // A copy swapped for a link since it was listed is not read through it.
    const int descriptor = ::open(QFile::encodeName(m_url).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    QFile file;
    // Once this succeeds the file object owns the descriptor and closes it on each return; after a
    // failure it is still ours to close.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    // Asking for one byte more than the limit shows an oversized file by what was read: exactly
    // 67108864 bytes pass, 67108865 do not.
    const QByteArray contents = file.read(CloudPackage::kMaximumMemberSize + 1);
    if (contents.size() > CloudPackage::kMaximumMemberSize)
        return false;
    return CloudPackage::writeMemberFile(path, contents, m_modificationDate);
}

void CloudFileVersion::setResolved(bool resolved)
{
    // The current version is turned away here, so its file is not deleted. Setting a resolved copy
    // back to false changes the flag only; the file stays gone.
    if (!m_conflict || m_resolved == resolved)
        return;
    m_resolved = resolved;
    if (resolved)
        QFile::remove(m_url);
}
