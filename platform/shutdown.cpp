/*
 * Turns termination signals into a Qt signal through a socket pair. onSignal may use only
 * async-signal-safe calls, so it just writes the signal number as one byte; the notifier then
 * wakes the event loop, where readSignal takes the byte out and emits shutdownRequested.
 */
#include "platform/shutdown.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace dw {

namespace {

// Stays open when a ShutdownQuery is destroyed, so a later one reuses the pair.
int g_fds[2] = {-1, -1};

void onSignal(int sig) {
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_fds[0], &b, 1);
}

} // namespace

ShutdownQuery::ShutdownQuery(QObject* parent) : QObject(parent) {
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownQuery::readSignal);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

ShutdownQuery::~ShutdownQuery() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

void ShutdownQuery::readSignal() {
    unsigned char b = 0;
    if (::read(g_fds[1], &b, 1) == 1)
        emit shutdownRequested(int(b));
}

} // namespace dw
