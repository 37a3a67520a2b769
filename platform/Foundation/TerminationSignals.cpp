/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt signal: the handler writes the number into a socket
 * pair, whose notifier has the event loop call readSignal(). The pair is shared by the whole
 * process, so only one object may exist at a time.
 */
#include "TerminationSignals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int s_pipe[2] = {-1, -1};

// Only async-signal-safe calls here: the number goes through the pipe to the event loop.
void onSignal(int number)
{
    // write() may change errno under the code the signal interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // Non-blocking, so a full buffer cannot stall the handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    setHandler(onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // Before the descriptors close, so no handler writes to a closed one.
    setHandler(SIG_DFL);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(s_pipe[0], &byte, 1) != 1)
        return;
    // From here a second signal ends the process at once, even if the shutdown hangs.
    setHandler(SIG_DFL);
    Q_EMIT terminationRequested(byte);
}
