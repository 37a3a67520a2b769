/*
 * Formats each message as a timestamped line and appends it through a spdlog rotating sink, which
 * renames the file when the next line would not fit. The sink is opened on the first write or by
 * rollLogFile(), and m_mutex covers each use of it. Failures to open or write are swallowed, so
 * logging does not throw because of the disk.
 */
#include "FileLogSink.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// With one archive spdlog puts the index before the extension; olderLogFilePath() must build the
// same ".1.log" name.
constexpr std::size_t kArchivedFileCount = 1;

// Cuts at a character boundary so the file never ends in half a UTF-8 sequence.
QByteArray truncatedUtf8(const QByteArray &utf8, qsizetype maximumBytes) {
    if (utf8.size() <= maximumBytes)
        return utf8;
    // Steps back while the first byte cut off is a continuation byte. For "aé" (61 C3 A9) and a
    // limit of 2, A9 moves the cut to 1, leaving "a".
    qsizetype cut = maximumBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

} // namespace

FileLogSink::FileLogSink(const QString &directory, const QString &baseName)
    : m_directory(directory), m_baseName(baseName) {}

FileLogSink::~FileLogSink() = default;

QString FileLogSink::currentLogFilePath() const {
    return QDir(m_directory).filePath(m_baseName + QStringLiteral(".log"));
}

QString FileLogSink::olderLogFilePath() const {
    return QDir(m_directory).filePath(m_baseName + QStringLiteral(".1.log"));
}

QStringList FileLogSink::sortedLogFilePaths() const {
    QStringList paths;
    for (const QString &path : {currentLogFilePath(), olderLogFilePath()}) {
        if (QFileInfo(path).isFile())
            paths.append(path);
    }
    return paths;
}

void FileLogSink::rollLogFile() {
    std::lock_guard lock(m_mutex);
    // Releases the old sink first, so its file is closed before the new sink renames it.
    m_sink.reset();
    openLocked(true);
}

// Caller holds m_mutex; the _st sink does no locking of its own.
void FileLogSink::openLocked(bool rotate) {
    try {
        QDir().mkpath(m_directory);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_st>(
            currentLogFilePath().toStdString(), kMaximumFileSize, kArchivedFileCount, rotate);
        // Only the bare text, since formatLine() has already added the time.
        sink->set_pattern("%v");
        m_sink = std::move(sink);
    } catch (const std::exception &) {
        m_sink.reset(); // no file today: the other sinks still log
    }
}

QString FileLogSink::formatLine(const LogMessage &message) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(message.timestampMs).toLocalTime();
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss:zzz")) + QStringLiteral("  ") + message.message;
}

// The limit less one leaves room for the line end spdlog adds: 65,535 + 1 = 65,536 bytes.
void FileLogSink::write(const LogMessage &message) {
    // One line never exceeds the file limit, so rolling alone keeps the file below it.
    const QByteArray line =
        truncatedUtf8(formatLine(message).toUtf8(), static_cast<qsizetype>(kMaximumFileSize) - 1);
    std::lock_guard lock(m_mutex);
    // After a failed open m_sink stays null, so each later write tries again.
    if (!m_sink)
        openLocked(false);
    if (!m_sink)
        return;
    const spdlog::details::log_msg entry(spdlog::string_view_t{}, spdlog::level::info,
                                         spdlog::string_view_t(line.constData(), line.size()));
    try {
        m_sink->log(entry);
        if (message.flag & LogFlag::Error)
            m_sink->flush();
    } catch (const std::exception &) {
        // A full disk or a failed rename loses this line, not the program.
    }
}

void FileLogSink::flush() {
    std::lock_guard lock(m_mutex);
    if (!m_sink)
        return;
    try {
        m_sink->flush();
    } catch (const std::exception &) {
    }
}
