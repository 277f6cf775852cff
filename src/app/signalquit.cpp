#include "app/signalquit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
constexpr int QuitSignals[] = { SIGTERM, SIGINT, SIGHUP };

// A signal handler may do almost nothing: it writes the signal's number into
// a socket, and the event loop reads it there.
int g_sockets[2] = { -1, -1 };

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &byte, 1);
    errno = savedErrno;
}
#endif

} // namespace

SignalQuit::SignalQuit(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (g_sockets[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_sockets) != 0) {
        qWarning("SignalQuit: no socket pair; signals end the program without saving");
        return;
    }
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    // Another exit while the quit runs would end the event loops its steps
    // wait in (the credential store's last write among them). Made before
    // the services, this is told of the quit before their steps run.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalQuit::onSignal);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : QuitSignals)
        ::sigaction(signal, &action, nullptr);
    // Under a limit on the size of files a write past it would end the
    // program; ignored, the write fails (EFBIG) and its writer reports it.
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

SignalQuit::~SignalQuit()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    for (const int signal : QuitSignals)
        ::signal(signal, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    delete m_notifier;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
#endif
}

void SignalQuit::onSignal()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    if (::read(g_sockets[1], &byte, 1) != 1)
        return;
    if (m_quitting) {
        qInfo("Signal %d received while quitting: the quit goes on", int(byte));
        return;
    }
    qInfo("Signal %d received: saving and quitting", int(byte));
    // quit() would first ask the windows to close, and the main window turns
    // that down while work runs; a signal is not asked. The event loop ends
    // at once, and shut-down keeps the running work as pending, as "Close
    // anyway" does.
    QCoreApplication::exit(0);
#endif
}
