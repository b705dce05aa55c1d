#include "tools/analyze/stop_signals.h"

#include <poll.h>

#include <atomic>
#include <cerrno>

namespace orvane {

namespace {

// The one thing a stop signal's handler touches: which signal came, 0 if none.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int number) {
    stopSignal.store(number);
}

}  // namespace

StopSignals::StopSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int number : kSignals) {
        sigaddset(&held, number);
    }
    sigprocmask(SIG_BLOCK, &held, &old_);
    open_ = old_;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler != SIG_IGN) {
            sigaction(kSignals[i], &action, nullptr);
            sigdelset(&open_, kSignals[i]);
        }
    }
}

StopSignals::~StopSignals() {
    // A signal that came during the last writes reaches the handler, not the default action.
    sigprocmask(SIG_SETMASK, &open_, nullptr);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &saved_[i], nullptr);
    }
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}

bool StopSignals::Wait(std::span<pollfd> fds) const {
    // ppoll lets the signals through only while it waits, so one that comes just before the
    // wait still ends it.
    while (ppoll(fds.data(), fds.size(), nullptr, &open_) < 0) {
        if (errno != EINTR) {
            return true;  // the read that follows says what is wrong
        }
        if (stopSignal.load() != 0) {
            return false;
        }
    }
    return true;
}

bool StopSignals::StopRequested() const {
    const timespec now{};
    ppoll(nullptr, 0, &now, &open_);
    return stopSignal.load() != 0;
}

}  // namespace orvane
