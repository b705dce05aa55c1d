#pragma once

#include <poll.h>
#include <signal.h>

#include <array>
#include <span>

namespace orvane {

// SIGTERM, SIGINT and SIGHUP ask the analyzer to stop, so that a station stopped by the system
// or by Ctrl-C still writes its statistics, pictures and log footer. While this lives the three
// are held back (blocked) except while waiting for input or in StopRequested(): a stop is seen
// between blocks, and no write is ever cut short by one. A signal ignored when the program
// started (nohup) stays ignored.
class StopSignals {
  public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Waits until one of `fds` has what its `events` ask for (or its end or an error), and sets
    // their `revents`; false if a stop signal came first.
    bool Wait(std::span<pollfd> fds) const;
    // Lets a held-back stop signal through; true once one has come.
    bool StopRequested() const;

  private:
    static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

    sigset_t open_{};  // the mask while waiting: the old one, without the three
    sigset_t old_{};
    std::array<struct sigaction, kSignals.size()> saved_{};
};

}  // namespace orvane
