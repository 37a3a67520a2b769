#include "RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

std::nullopt_t refuse(RegularFile::Refusal *refusal, QString *reason, RegularFile::Refusal why, const QString &text)
{
    if (refusal)
        *refusal = why;
    if (reason)
        *reason = text;
    return std::nullopt;
}

} // namespace

std::optional<RegularFile::Contents> RegularFile::read(const QString &path, qint64 bound, Refusal *refusal, QString *reason)
{
    if (refusal)
        *refusal = Refusal::None;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return refuse(refusal, reason, Refusal::Link, QStringLiteral("a symbolic link"));
        return refuse(refusal, reason, Refusal::CannotOpen,
                      QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(strerror(error))));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(refusal, reason, Refusal::NotRegular, QStringLiteral("not a regular file"));
    }
    const auto tooLarge = [&] {
        return refuse(refusal, reason, Refusal::TooLarge, QStringLiteral("larger than %1 bytes").arg(bound));
    };
    if (status.st_size > bound) {
        ::close(fd);
        return tooLarge();
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(refusal, reason, Refusal::CannotRead, QStringLiteral("cannot be read"));
    }
    Contents contents;
    // The file may grow between the size read and the read itself.
    contents.bytes = file.read(bound + 1);
    if (contents.bytes.size() > bound)
        return tooLarge();
    if (file.error() != QFileDevice::NoError)
        return refuse(refusal, reason, Refusal::CannotRead, QStringLiteral("cannot be read"));
    contents.modified = QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return contents;
}
