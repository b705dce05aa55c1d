#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orvane::testing {

// One line of orvane-synth's ground truth: a path of a sweep heard.
struct TruthPath {
    double sweepStartMs = 0;
    int period = 0;
    double chirptime = 0;
    int path = 0;  // 0 the direct path
    double delayMs = 0;
    double amplitude = 0;
    double snrDb = 0;  // E/N0
};

// The direct paths of the truth file `file` (comments and echoes left out), in file order.
inline std::vector<TruthPath> ReadDirectPaths(const std::string& file) {
    std::vector<TruthPath> paths;
    std::istringstream lines(ReadText(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        TruthPath p;
        if (!line.empty() && line[0] != '#' &&
            words >> p.sweepStartMs >> p.period >> p.chirptime >> p.path >> p.delayMs >>
                p.amplitude >> p.snrDb &&
            p.path == 0) {
            paths.push_back(p);
        }
    }
    return paths;
}

}  // namespace orvane::testing
