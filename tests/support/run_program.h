#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace orvane::testing {

struct RunResult {
    int status = -1;  // exit status, -1 if it did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] a path) with its output streams caught in files of `dir`.
inline RunResult RunProgram(const TempDir& dir, std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);

    const std::string outPath = dir.File("stdout.txt");
    const std::string errPath = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    RunResult result;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
            result.status = WEXITSTATUS(wstatus);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

// Where `name` is on the PATH, or empty.
inline std::string FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return {};
}

// Sets `attributes` so that the program sees stop signals (and SIGPIPE) as a service manager
// delivers them: none held back or ignored, whatever the test runner was started with; in a
// process group of its own when `ownGroup`.
inline void SignalsAtTheirDefaults(posix_spawnattr_t& attributes, bool ownGroup) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
        sigaddset(&defaults, number);
    }
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
}

// A program left running while the test goes on: started in `workDir` with `extraEnv`
// ("NAME=value") added to the test's own environment, its output streams in files of `dir`.
// Killed if the test leaves it running. Started AsService, it is set up as a service manager
// starts a service: in a process group of its own, which SignalGroup reaches as a stop reaches
// every process of the service, with no signal held back or ignored whatever the test runner
// was started with; the whole group is killed if the test leaves it running.
class SpawnedProgram {
  public:
    enum Start { Plain, AsService };

    SpawnedProgram(const TempDir& dir, std::vector<std::string> argv,
                   const std::vector<std::string>& extraEnv, const std::string& workDir,
                   Start start = Plain)
        : outPath_(dir.File("stdout.txt")),
          errPath_(dir.File("stderr.txt")),
          group_(start == AsService) {
        std::vector<std::string> env = extraEnv;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            // A variable given replaces the test's own: a shell would take the last of two.
            const std::string_view name(*entry, std::strcspn(*entry, "="));
            if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& given) {
                    return given.size() > name.size() && given[name.size()] == '=' &&
                           given.starts_with(name);
                })) {
                env.emplace_back(*entry);
            }
        }
        std::vector<char*> argp;
        for (std::string& arg : argv) {
            argp.push_back(arg.data());
        }
        argp.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (group_) {
            SignalsAtTheirDefaults(attributes, true);
        }
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, argp.data(), envp.data()) !=
            0) {
            pid_ = -1;
        }
        group_ = group_ && pid_ > 0;
        groupId_ = pid_;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;
    ~SpawnedProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (group_) {
            ::kill(-groupId_, SIGKILL);
        }
    }

    bool Started() const { return pid_ > 0; }
    bool Running() {
        if (pid_ <= 0) {
            return false;
        }
        int wstatus = 0;
        if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            Reap(wstatus);
        }
        return pid_ > 0;
    }
    void Signal(int number) const {
        if (pid_ > 0) {
            ::kill(pid_, number);
        }
    }
    // Sends `number` to every process of the group of a program started AsService.
    void SignalGroup(int number) const {
        if (group_) {
            ::kill(-groupId_, number);
        }
    }
    // Waits up to `limit` for the program to end: its exit status, -1 if it did not exit
    // normally in time (it is then killed).
    int Wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return status_;
    }
    std::string Out() const { return ReadText(outPath_); }
    std::string Err() const { return ReadText(errPath_); }

  private:
    void Reap(int wstatus) {
        status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        pid_ = -1;
    }

    std::string outPath_;
    std::string errPath_;
    bool group_;
    pid_t groupId_ = -1;  // the group's id, kept after the program itself has been reaped
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace orvane::testing
