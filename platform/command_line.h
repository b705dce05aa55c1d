#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace orvane::platform {

// The exit status of a malformed command line.
inline constexpr int kUsageError = 2;

// The one command-line style of every Orvane program, with CLI11 underneath: options as
// "--log FILE", "--log=FILE", "-t FILE" or "-tFILE", operands anywhere among them, "--" ending
// the options; "-h, --help" and "-V, --version" for every program. A malformed command line is
// one line saying what is wrong:
//   unrecognized option '--bogus'
//   option '--log' requires an argument
//   invalid value '25:00:00' for --start (HH:MM:SS[.fff])
class CommandLine {
  public:
    // "-h, --help" and "-V, --version" set `help` and `version`.
    CommandLine(bool& help, bool& version);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;
    ~CommandLine();

    // `names` as CLI11 takes them: "--falling-edge", "-t,--truth".
    void AddFlag(const std::string& names, bool& flag);
    // An option with a value, which may be given more than once: `take` checks and keeps each
    // value in the order given and returns false for one it refuses, which is then reported as
    // an invalid value, `want` saying what it should be.
    void AddValue(const std::string& names, const std::string& want,
                  std::function<bool(const std::string& value)> take);

    // The arguments that are not options, each kept in its target in order; `missing` and
    // `extra` say what is wrong when there are fewer or more. Without this the program takes
    // none, and the first is reported as an "extra operand".
    void SetOperands(std::vector<std::string*> targets, std::string missing, std::string extra);

    // Parses `args` (args[0] is the program). False for a malformed command line, with
    // `error` saying what is wrong. Help and version need no operands.
    bool Parse(const std::vector<std::string>& args, std::string& error);

  private:
    std::unique_ptr<CLI::App> app_;
    const bool& help_;
    const bool& version_;
    std::vector<std::string> operands_;
    std::vector<std::string*> targets_;
    std::string missing_;
    std::string extra_;
};

// How a program ends at its command line; each returns the exit status. Help and version go to
// standard output, the version as "PROGRAM (Orvane) VERSION".
int PrintHelp(const std::string& text);
int PrintVersion(const std::string& program, const std::string& version);
// "PROGRAM: MESSAGE" and where to read more, on standard error.
int ReportUsageError(const std::string& program, const std::string& message);

}  // namespace orvane::platform
