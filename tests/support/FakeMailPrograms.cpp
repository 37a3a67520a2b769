/*
 * Replaces the desktop's mail helpers through the process environment. The constructor saves the
 * variables, builds scripts and association files in a temporary folder and points the variables
 * there; the destructor puts the old values back. The scripts append to files in that folder, and
 * runs() and starts() read them. The environment belongs to the whole process, so an instance has
 * to exist before a helper is started, and a second one has to end before the first.
 */
#include "FakeMailPrograms.h"

#include <QDir>
#include <QFile>

namespace {

const char *const kVariables[] = {"PATH", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
// Would name a mail program beside the associations.
const char *const kMailSettings[] = {"MAILER", "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION"};
// Between the arguments of one run, and between runs.
constexpr char kArgumentEnd = '\x1f';
// The script writes the same two bytes in octal, \037 and \036, so both places change together. An
// argument holding one of them would be split.
constexpr char kRunEnd = '\x1e';

} // namespace

FakeMailPrograms::FakeMailPrograms(int mailExitCode, bool mailLinkHandler, int mailSeconds)
{
    // Saved before anything is changed. An unset variable gives a null array, which the destructor
    // tells from an empty one.
    for (const char *variable : kVariables)
        m_saved.append({variable, qgetenv(variable)});
    for (const char *variable : kMailSettings) {
        m_saved.append({variable, qgetenv(variable)});
        qunsetenv(variable);
    }
    const QDir root(m_dir.path());
    // The chain stops at the first failure, and the folders come first because writeFile() does
    // not create them.
    m_valid = m_dir.isValid() && root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("config"))
        && root.mkpath(QStringLiteral("share/applications")) && writeProgram(QStringLiteral("xdg-email"), mailExitCode, mailSeconds)
        && writeProgram(QStringLiteral("xdg-open"), 0, 0);
    if (mailLinkHandler) {
        m_valid = m_valid
            && writeFile(root.filePath(QStringLiteral("config/mimeapps.list")),
                         "[Default Applications]\nx-scheme-handler/mailto=mail.desktop\n")
            && writeFile(root.filePath(QStringLiteral("share/applications/mail.desktop")),
                         "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %u\n");
    }
    qputenv("PATH", root.filePath(QStringLiteral("bin")).toUtf8() + ':' + qgetenv("PATH"));
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    // The folder "none" is never created, so system-wide associations do not mix with ours.
    qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("share")).toUtf8());
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
}

FakeMailPrograms::~FakeMailPrograms()
{
    for (const auto &[variable, value] : m_saved) {
        if (value.isNull())
            qunsetenv(variable);
        else
            qputenv(variable, value);
    }
}

QList<QStringList> FakeMailPrograms::runs(const QString &program) const
{
    QFile file(m_dir.filePath(program + QStringLiteral(".runs")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each finished run ends with the separator, so the split leaves one piece after it; even an
    // empty file gives one empty piece to remove.
    QList<QByteArray> records = file.readAll().split(kRunEnd);
    // The program writes a run's arguments one at a time: the last piece is a run still being
    // written, or nothing.
    records.removeLast();
    QList<QStringList> runs;
    for (const QByteArray &run : std::as_const(records)) {
        // Each argument is followed by its separator: "a", 0x1f, "b", 0x1f splits into "a", "b"
        // and an empty piece, which is dropped. A run without arguments becomes an empty list.
        QStringList arguments = QString::fromUtf8(run).split(QLatin1Char(kArgumentEnd));
        arguments.removeLast();
        runs.append(arguments);
    }
    return runs;
}

int FakeMailPrograms::starts(const QString &program) const
{
    QFile file(m_dir.filePath(program + QStringLiteral(".starts")));
    // The script appends one character per start, so the file's size is the count.
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().size()) : 0;
}

bool FakeMailPrograms::writeProgram(const QString &program, int exitCode, int seconds)
{
    const QString path = m_dir.filePath(QStringLiteral("bin/") + program);
    const QString record = m_dir.filePath(program + QStringLiteral(".runs"));
    const QString started = m_dir.filePath(program + QStringLiteral(".starts"));
    // The start mark is written before the sleep and the arguments after it, so starts() already
    // counts a run that runs() does not list yet. The last arg() fills %3 and %4 together; %4 is
    // empty without a delay.
    const QByteArray script = QStringLiteral("#!/bin/sh\n"
                                             "printf x >> '%3'\n"
                                             "%4"
                                             "for a in \"$@\"; do printf '%s\\037' \"$a\" >> '%1'; done\n"
                                             "printf '\\036' >> '%1'\n"
                                             "exit %2\n")
                                  .arg(record)
                                  .arg(exitCode)
                                  .arg(started, seconds > 0 ? QStringLiteral("sleep %1\n").arg(seconds) : QString())
                                  .toUtf8();
    // Without the execute permission, a search of PATH would pass the script over.
    return writeFile(path, script)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool FakeMailPrograms::writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}
