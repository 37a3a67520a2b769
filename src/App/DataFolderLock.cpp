#include "App/DataFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

std::function<void(DataFolderLock::Step)> &stepHook()
{
    static std::function<void(DataFolderLock::Step)> hook;
    return hook;
}

void reachStep(DataFolderLock::Step step)
{
    if (const auto &hook = stepHook())
        hook(step);
}

} // namespace

void DataFolderLock::setStepHookForTesting(std::function<void(Step)> hook)
{
    stepHook() = std::move(hook);
}

DataFolderLock::DataFolderLock(const QString &root) : m_path(lockFilePathFor(root)) {}

DataFolderLock::~DataFolderLock()
{
    unlock();
}

void DataFolderLock::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still held: a start that opened it meanwhile finds it gone once it has the lock.
    QFile::remove(m_path);
    reachStep(Step::LettingGo);
    ::close(m_fd);
    m_fd = -1;
}

QString DataFolderLock::canonicalFolder(const QString &root)
{
    QString existing = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing)
            break;
        missing.prepend(info.fileName());
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    QStringList parts{canonical.isEmpty() ? existing : canonical};
    parts.append(missing);
    return QDir::cleanPath(parts.join(QLatin1Char('/')));
}

QString DataFolderLock::lockFilePathFor(const QString &root)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(canonicalFolder(root).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QStringLiteral("dederu-%1.lock").arg(QString::fromLatin1(hash.left(32))));
}

int DataFolderLock::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void DataFolderLock::adopt(int fd)
{
    unlock();
    m_fd = fd;
}

DataFolderLock::Outcome DataFolderLock::tryLock()
{
    if (m_fd >= 0)
        return Outcome::Taken;
    const QByteArray path = QFile::encodeName(m_path);
    // A holder that ends removes the file before it lets go: a lock won on a file no longer at the
    // path is tried again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return Outcome::Unavailable;
        reachStep(Step::Opened);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Outcome::HeldByAnother : Outcome::Unavailable;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            m_fd = fd;
            writeHolder();
            return Outcome::Taken;
        }
        ::close(fd);
    }
    return Outcome::Unavailable;
}

void DataFolderLock::writeHolder()
{
    // Who holds it, in QLockFile's form: earlier versions of the program, which took the lock as a
    // QLockFile, then take over a file whose holder died rather than wait for it. Not synced.
    const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                              + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
                              + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
                              + QSysInfo::bootUniqueId() + '\n';
    if (::ftruncate(m_fd, 0) == 0)
        [[maybe_unused]] const ssize_t written = ::pwrite(m_fd, holder.constData(), size_t(holder.size()), 0);
}
