/*
 * Sends the standard error of started programs to files and searches them for sanitizer marks when
 * a test function ends. attach() collects the paths, sanitizerReport() scans them in that order,
 * and check() takes the report, prints the tails, deletes the files and raises the failure last.
 */
#include "ProgramErrorOutput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>

namespace {

constexpr qint64 kMostRead = 8 * 1024 * 1024;
constexpr int kTailLines = 60;

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMostRead);
}

} // namespace

ProgramErrorOutput::ProgramErrorOutput(QString folder) : m_folder(std::move(folder)) {}

void ProgramErrorOutput::attach(QProcess &program, const QString &name, const QString &logFile)
{
    const QString path = QDir(m_folder).filePath(name + QStringLiteral(".stderr"));
    // A name attached twice in one function shares one appended file, listed once so that it is
    // shown once.
    if (!m_files.contains(path))
        m_files.append(path);
    if (!logFile.isEmpty() && !m_logs.contains(logFile))
        m_logs.append(logFile);
    program.setStandardErrorFile(path, QIODevice::Append);
}

QString ProgramErrorOutput::sanitizerReport() const
{
    static const QByteArray kMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "};
    for (const QString &path : m_files) {
        const QByteArray bytes = contentsOf(path);
        for (const QByteArray &mark : kMarks) {
            const qsizetype at = bytes.indexOf(mark);
            if (at < 0)
                continue;
            // With the mark on the first line lastIndexOf() gives -1, so the report starts at 0.
            const qsizetype lineStart = bytes.lastIndexOf('\n', at) + 1;
            return QDir(m_folder).relativeFilePath(path) + QStringLiteral(": ") +
                   QString::fromUtf8(bytes.mid(lineStart, 4000));
        }
    }
    return {};
}

void ProgramErrorOutput::check()
{
    const QString report = sanitizerReport();
    if (QTest::currentTestFailed() || !report.isEmpty()) {
        for (const QString &path : m_logs + m_files) {
            const QList<QByteArray> lines = contentsOf(path).split('\n');
            // 100 pieces start at 40; text ending in a newline has an empty last piece, which
            // counts too.
            const qsizetype from = qMax<qsizetype>(0, lines.size() - kTailLines);
            std::fprintf(stderr, "--- the last lines of %s:\n", qPrintable(QDir(m_folder).relativeFilePath(path)));
            for (qsizetype i = from; i < lines.size(); ++i)
                std::fprintf(stderr, "%s\n", lines.at(i).constData());
        }
    }
    for (const QString &path : m_files)
        QFile::remove(path);
    m_files.clear();
    m_logs.clear();
    // QVERIFY2 returns on failure, so the removal and clearing must come before it.
    QVERIFY2(report.isEmpty(), qPrintable(report));
}
