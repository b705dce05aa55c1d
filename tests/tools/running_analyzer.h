#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/support/run_program.h"

extern char** environ;

namespace orvane::testing {

inline platform::UniqueFd OpenFd(const std::string& path, int flags) {
    return platform::UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, 0644));
}

// orvane-analyze left running with its standard streams on the given descriptors, and the
// stop signals and SIGPIPE at their defaults whatever the test runner was started with.
class RunningAnalyzer {
  public:
    RunningAnalyzer(std::vector<std::string> args, int in, int out, int err) {
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (const auto& [from, to] : {std::pair{in, 0}, {out, 1}, {err, 2}}) {
            posix_spawn_file_actions_adddup2(&actions, from, to);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        SignalsAtTheirDefaults(attributes, false);
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    RunningAnalyzer(const RunningAnalyzer&) = delete;
    RunningAnalyzer& operator=(const RunningAnalyzer&) = delete;
    ~RunningAnalyzer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void Signal(int number) const { ::kill(pid_, number); }
    // The exit status, -1 if it ended by a signal or had not ended after a generous while.
    int Wait() {
        int wstatus = 0;
        for (int tick = 0; tick < 6000 && pid_ > 0; ++tick) {
            if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace orvane::testing
