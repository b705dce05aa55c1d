/*
 * Wraps CLI11 in the programs' own command-line rules. The constructor registers help, version and
 * the operand list. AddFlag and AddValue add each program's options, SetOperands names where the
 * operands go, and Parse runs CLI11 and then applies the checks CLI11 leaves to the caller.
 * Options have to be added before Parse, on the same CLI::App. Every failure comes back as a
 * single message string. The free functions print help, the version or a usage error and return
 * the exit status.
 */
#include "platform/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace orvane::platform {

// `help` and `version` are kept by reference, so Parse can read them after CLI11 has set them.
CommandLine::CommandLine(bool& help, bool& version)
    : app_(std::make_unique<CLI::App>()), help_(help), version_(version) {
    // Each program prints its own help text; CLI11 only reads the command line.
    app_->set_help_flag();
    // Unknown options stay in remaining() instead of failing, so Parse can report them in its own
    // wording.
    app_->allow_extras();
    app_->add_flag("-h,--help", help);
    app_->add_flag("-V,--version", version);
    // Every argument that no option takes lands here, to be counted against targets_.
    app_->add_option("operands", operands_);
}

CommandLine::~CommandLine() = default;

void CommandLine::AddFlag(const std::string& names, bool& flag) {
    app_->add_flag(names, flag);
}

void CommandLine::AddValue(const std::string& names, const std::string& want,
                           std::function<bool(const std::string& value)> take) {
    // The long name, as the message names the option.
    std::string name = names.substr(names.rfind(',') + 1);
    app_->add_option(
            names,
            [name = std::move(name), want, take = std::move(take)](const CLI::results_t& values) {
                // Each occurrence is handed to `take` in order; the first refusal throws, and
                // Parse reports it with e.what().
                for (const std::string& value : values) {
                    if (!take(value)) {
                        throw CLI::ValidationError("invalid value '" + value + "' for " + name +
                                                   " (" + want + ")");
                    }
                }
                return true;
            })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void CommandLine::SetOperands(std::vector<std::string*> targets, std::string missing,
                              std::string extra) {
    targets_ = std::move(targets);
    missing_ = std::move(missing);
    extra_ = std::move(extra);
}

bool CommandLine::Parse(const std::vector<std::string>& args, std::string& error) {
    // CLI11 takes the arguments without the program, last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // The program name is last in the reversed list and is removed here.
    if (!reversed.empty()) {
        reversed.pop_back();
    }
    try {
        app_->parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // Thrown when the arguments ran out before an option's value: the option came last.
        const std::string& last = args.back();
        // Only the option's name is quoted, with anything from an '=' onwards cut off.
        error = last.starts_with('-')
                    ? "option '" + last.substr(0, last.find('=')) + "' requires an argument"
                    : e.what();
        return false;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    // What CLI11 did not take: options it does not know, and the "--" that ends the options.
    const std::vector<std::string> extras = app_->remaining();
    const auto unknown = std::ranges::find_if(extras, [](const std::string& arg) {
        // A lone "-" and the "--" separator are not reported as unknown options.
        return arg.size() > 1 && arg[0] == '-' && arg != "--";
    });
    if (unknown != extras.end()) {
        error = "unrecognized option '" + *unknown + "'";
        return false;
    }
    // Checked only after unknown options, so "--help --bogus" still fails, while help or version
    // alone needs no operands.
    if (help_ || version_) {
        return true;
    }
    // With no targets, any operand is extra. The first surplus operand is named unless the program
    // gave its own message.
    if (operands_.size() != targets_.size()) {
        error = operands_.size() < targets_.size() ? missing_
                : extra_.empty() ? "extra operand '" + operands_[targets_.size()] + "'"
                                 : extra_;
        return false;
    }
    // Targets are written only after every check has passed, so they are left untouched on
    // failure.
    for (size_t i = 0; i < targets_.size(); ++i) {
        *targets_[i] = operands_[i];
    }
    return true;
}

int PrintHelp(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return 0;
}

int PrintVersion(const std::string& program, const std::string& version) {
    std::printf("%s (Orvane) %s\n", program.c_str(), version.c_str());
    return 0;
}

int ReportUsageError(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(),
                 message.c_str(), program.c_str());
    return kUsageError;
}

}  // namespace orvane::platform
