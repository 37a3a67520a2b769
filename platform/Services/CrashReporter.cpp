#include "CrashReporter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSaveFile>

#include "Foundation/Paths.h"
#include "Foundation/UserDefaults.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// What the handler reaches: plain values, set before it is installed.
int g_markerFd = -1;
timespec g_startTime{};
volatile sig_atomic_t g_written = 0;
struct sigaction g_previous[std::size(kFatalSignals)];
bool g_installed = false;
// A stack overflow leaves no stack for the handler on the thread that overflowed.
alignas(16) char g_alternateStack[64 * 1024];

// Only async-signal-safe calls: clock_gettime, pwrite, fsync, signal, raise.
void onFatalSignal(int number)
{
    const int savedErrno = errno;
    if (!g_written && g_markerFd >= 0) {
        g_written = 1;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long millis = (now.tv_sec - g_startTime.tv_sec) * 1000LL + (now.tv_nsec - g_startTime.tv_nsec) / 1000000;
        if (millis < 0)
            millis = 0;
        char digits[24];
        int count = 0;
        long long whole = millis / 1000;
        do {
            digits[count++] = char('0' + whole % 10);
            whole /= 10;
        } while (whole > 0 && count < 20);
        char text[32];
        int length = 0;
        while (count > 0)
            text[length++] = digits[--count];
        const long long fraction = millis % 1000;
        text[length++] = '.';
        text[length++] = char('0' + fraction / 100);
        text[length++] = char('0' + fraction / 10 % 10);
        text[length++] = char('0' + fraction % 10);
        text[length++] = '\n';
        [[maybe_unused]] const ssize_t written = pwrite(g_markerFd, text, size_t(length), 0);
        fsync(g_markerFd);
    }
    // The signal is blocked while its handler runs: it ends the program with its default action
    // once the handler returns (a fault repeats its instruction and ends it all the same).
    signal(number, SIG_DFL);
    raise(number);
    errno = savedErrno;
}

void installHandlers()
{
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        sigaction(kFatalSignals[i], &action, &g_previous[i]);
    g_installed = true;
}

void removeHandlers()
{
    if (!g_installed)
        return;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
        sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

} // namespace

CrashReporter &CrashReporter::shared()
{
    static CrashReporter reporter;
    return reporter;
}

CrashReporter::CrashReporter() = default;

CrashReporter::CrashReporter(const QString &folder) : m_folder(folder) {}

CrashReporter::~CrashReporter()
{
    // A reporter that goes without stop() (the program's, among the statics) leaves its marker: only
    // an orderly quit removes it. The handlers must not outlive it.
    if (m_markerFd >= 0 && g_markerFd == m_markerFd) {
        removeHandlers();
        g_markerFd = -1;
    }
    if (m_markerFd >= 0)
        ::close(m_markerFd);
}

bool CrashReporter::isStoreBuild() const
{
#ifdef DEDERU_STORE_BUILD
    return true;
#else
    return UserDefaults::standardUserDefaults().boolForKey(kStoreBuildKey);
#endif
}

QString CrashReporter::markerFilePath() const
{
    return (m_folder.isEmpty() ? Paths::root() : m_folder) + QLatin1Char('/') + kReportsFolder + QLatin1Char('/')
           + kMarkerFileName;
}

QString CrashReporter::reportFilePath() const
{
    return (m_folder.isEmpty() ? Paths::root() : m_folder) + QLatin1Char('/') + kReportsFolder + QLatin1Char('/')
           + kReportFileName;
}

void CrashReporter::readLastRun()
{
    QFile marker(markerFilePath());
    m_lastRunCrashed = marker.exists();
    m_crashAfter.reset();
    if (!m_lastRunCrashed || !marker.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    const double seconds = QString::fromLatin1(marker.read(64)).trimmed().toDouble(&ok);
    if (ok && seconds >= 0)
        m_crashAfter = seconds;
}

bool CrashReporter::start()
{
    if (m_started)
        return m_markerFd >= 0;
    m_started = true;
    if (m_folder.isEmpty())
        m_folder = Paths::root();
    readLastRun();
    const QString path = markerFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The marker takes its name only once the handlers can write into it: a crash in between must
    // not pass for a kill.
    const QString pending = path + QStringLiteral(".new");
    m_markerFd = ::open(QFile::encodeName(pending).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_markerFd < 0)
        return false;
    if (g_markerFd < 0) {
        clock_gettime(CLOCK_MONOTONIC, &g_startTime);
        g_written = 0;
        g_markerFd = m_markerFd;
        installHandlers();
    }
    // Not synced: the marker tells of this program's end, which the page cache outlives; a start
    // waits for no disk.
    if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(path).constData()) != 0) {
        stop();
        QFile::remove(pending);
        return false;
    }
    return true;
}

void CrashReporter::stop()
{
    if (m_markerFd < 0)
        return;
    if (g_markerFd == m_markerFd) {
        removeHandlers();
        g_markerFd = -1;
    }
    ::close(m_markerFd);
    m_markerFd = -1;
    QFile::remove(markerFilePath());
}

void CrashReporter::sendReport(const QString &text, QObject *context, SendDone done)
{
    const QString path = reportFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
    const SendOutcome outcome = written ? SendOutcome::Finished : SendOutcome::Failed;
    QPointer<QObject> target(context);
    QMetaObject::invokeMethod(
        context,
        [target, done = std::move(done), outcome] {
            if (target && done)
                done(outcome);
        },
        Qt::QueuedConnection);
}
