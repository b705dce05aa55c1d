#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/collect/collector.h"

namespace orvane {

// What orvane-collect is asked to do: collect (the default) or report.
struct CollectOptions {
    bool report = false;
    bool csv = false;
    std::string database = "orvane-collect.sqlite";  // a file, or a postgresql:// URL
    CollectorSettings collector;
    bool insecure = false;
    bool help = false;
    bool version = false;
};

// Parses the command line (argv[0] is the program, argv[1] may be "report"). Nothing, with
// `error` saying what is wrong, on a malformed one.
std::optional<CollectOptions> ParseCollectOptions(const std::vector<std::string>& args,
                                                  std::string& error);

extern const char* const kCollectHelp;

}  // namespace orvane
