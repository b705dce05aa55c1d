/*
 * Turns termination signals into the Requested Qt signal through a pipe: the handler writes one
 * byte, a QSocketNotifier on the main thread wakes on the read end, and Drain empties the pipe and
 * emits Requested. The pipe and the flag live at file level, so only one instance at a time
 * installs handlers; a later one finds the pipe open and does nothing.
 */
#include "gui/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orvane {
namespace {

// The handler may only write to a pipe; the main thread's event loop reads it.
int wakeFds[2] = {-1, -1};
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

extern "C" void onTerminationSignal(int number) {
    if (requested.exchange(true)) {
        // Asked twice: the program did not close in time, so take the default action.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    // The write may change errno while the interrupted code is relying on it, so errno is restored
    // afterwards.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // O_NONBLOCK keeps a full pipe from blocking the handler and lets Drain's loop stop once the
    // pipe is empty.
    if (wakeFds[0] >= 0 || ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::Drain);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) {
        return;
    }
    for (const int number : kSignals) {
        ::signal(number, SIG_DFL);
    }
    notifier_.reset();
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}

void TerminationSignals::Drain() {
    char bytes[16];
    while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {
    }
    Q_EMIT Requested();
}

}  // namespace orvane
