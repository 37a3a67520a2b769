/*
 * Reads one file into memory under a size limit and tells the caller why when it refuses. The path
 * is opened once, and the later checks and reads go through that descriptor, so they concern the
 * same file even if the path is replaced meanwhile. The size is tested before reading to save work
 * and again afterwards, because the file may grow in between.
 */
#include "RegularFile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

// Fills whichever outputs the caller asked for and returns the empty optional, so each failure is
// a single return statement.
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
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the type is checked only
    // afterwards.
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
    // Room for what the size says and one byte more, grown only for a file that grows meanwhile: a
    // buffer of the whole bound for every read costs its pages each time.
    Contents contents;
    // With 100 bytes and a bound of 1000 the buffer is 101: the first read can take all 100, and
    // the spare byte lets the next one report the end.
    contents.bytes.resize(qsizetype(std::min<qint64>(status.st_size, bound) + 1));
    qint64 filled = 0;
    bool failed = false;
    while (filled <= bound) {
        // The buffer always grows here, since filled is at most bound, so read() is never asked
        // for zero bytes, which would look like the end. From one full byte it goes to 4096, or to
        // bound + 1 if that is less.
        if (filled == contents.bytes.size())
            contents.bytes.resize(qsizetype(std::min<qint64>(bound + 1, std::max<qint64>(filled * 2, 4096))));
        const ssize_t got = ::read(fd, contents.bytes.data() + filled, size_t(contents.bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        filled += got;
    }
    ::close(fd);
    contents.bytes.truncate(qsizetype(filled));
    if (failed)
        return refuse(refusal, reason, Refusal::CannotRead, QStringLiteral("cannot be read"));
    // Reaching bound + 1 bytes proves the file is too long without reading the rest.
    if (filled > bound)
        return tooLarge();
    // The time dates from before the read. Nanoseconds are cut to milliseconds: 5 s and 250000000
    // ns give 5250.
    contents.modified = QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return contents;
}
