/*
 * Command-line entry of the collector. It parses the options, then prints help or the version,
 * prints a report read from the store, or runs the collector until a stop is requested. Notices,
 * the final counts and any error go to stderr through Report, one line each.
 */
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "tools/analyze/stop_signals.h"
#include "tools/collect/collect_options.h"
#include "tools/collect/collect_report.h"
#include "tools/collect/collector.h"
#include "tools/collect/message_store.h"

namespace {

constexpr const char* kProgram = "orvane-collect";
constexpr int kFailure = 1;

void Report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options =
        orvane::ParseCollectOptions(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        return orvane::platform::ReportUsageError(kProgram, error);
    }
    if (options->help) {
        return orvane::platform::PrintHelp(orvane::kCollectHelp);
    }
    if (options->version) {
        return orvane::platform::PrintVersion(kProgram, ORVANE_VERSION);
    }
    // Made before the store is opened and Run starts, so a stop signal during the run is seen by
    // the `stop` callback.
    const orvane::StopSignals stop;
    ::signal(SIGPIPE, SIG_IGN);
    const auto store = orvane::OpenStore(options->database, error);
    if (!store) {
        Report(error);
        return kFailure;
    }
    if (options->report) {
        const std::string text = orvane::CollectReport(*store, options->csv, error);
        if (!error.empty()) {
            Report("cannot read " + options->database + ": " + error);
            return kFailure;
        }
        std::fputs(text.c_str(), stdout);
        // A failed flush, for example on a closed pipe or a full disk, turns into exit status 1.
        return std::fflush(stdout) == 0 ? 0 : kFailure;
    }
    orvane::Collector collector(options->collector, *store, Report);
    error = collector.Run([&] { return stop.StopRequested(); });
    // The counts are reported even when Run ended in an error, so what was stored before the
    // failure is still visible.
    const auto& counts = collector.GetCounts();
    std::string summary = "received " + std::to_string(counts.received) + ", stored " +
                          std::to_string(counts.stored) + ", duplicates " +
                          std::to_string(counts.duplicates) + ", rejected " +
                          std::to_string(counts.rejected);
    // The reasons map is ordered by key, so the reasons print in alphabetical order.
    for (const auto& [reason, count] : counts.reasons) {
        summary += "; " + reason + " " + std::to_string(count);
    }
    Report(summary);
    if (!error.empty()) {
        Report(error);
        return kFailure;
    }
    return 0;
}
