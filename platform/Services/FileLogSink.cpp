#include "FileLogSink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Cuts at a character boundary so the file never ends in half a UTF-8 sequence.
QByteArray truncatedUtf8(const QByteArray &utf8, qsizetype maximumBytes) {
    if (utf8.size() <= maximumBytes)
        return utf8;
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
    m_file.reset();
    openLocked(true);
}

void FileLogSink::openLocked(bool rotate) {
    QDir().mkpath(m_directory);
    if (rotate && QFileInfo(currentLogFilePath()).size() > 0)
        rotateLocked();
    auto file = std::make_unique<QFile>(currentLogFilePath());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return; // no file today: the other sinks still log
    m_size = file->size();
    m_file = std::move(file);
}

void FileLogSink::rotateLocked() {
    m_file.reset();
    QFile::remove(olderLogFilePath());
    QFile::rename(currentLogFilePath(), olderLogFilePath());
}

QString FileLogSink::formatLine(const LogMessage &message) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(message.timestampMs).toLocalTime();
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss:zzz")) + QStringLiteral("  ") + message.message;
}

void FileLogSink::write(const LogMessage &message) {
    // One line never exceeds the file limit, so rolling alone keeps the file below it.
    const QByteArray line =
        truncatedUtf8(formatLine(message).toUtf8(), static_cast<qsizetype>(kMaximumFileSize) - 1) + '\n';
    std::lock_guard lock(m_mutex);
    if (!m_file)
        openLocked(false);
    if (m_file && m_size + line.size() > qint64(kMaximumFileSize)) {
        rotateLocked();
        openLocked(false);
    }
    if (!m_file)
        return;
    // A full disk loses this line, not the program.
    if (m_file->write(line) == line.size())
        m_size += line.size();
    if (message.flag & LogFlag::Error)
        m_file->flush();
}

void FileLogSink::flush() {
    std::lock_guard lock(m_mutex);
    if (m_file)
        m_file->flush();
}
