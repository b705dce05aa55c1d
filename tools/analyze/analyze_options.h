#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dsp/timing_mode.h"
#include "network/broker_settings.h"
#include "station/waterfall_request.h"

namespace orvane {

// What orvane-analyze is asked to do.
struct AnalyzeOptions {
    std::string recording;    // a file, or "-" for raw PCM on standard input
    double startSeconds = 0;  // UTC time of day of the first frame ("now": the computer's)
    TimingMode timing = TimingPPS;
    bool fallingEdge = false;
    double rxKhz = 0;
    double rxDelayMs = 0;
    std::vector<int> periods = {300, 314, 346, 450, 600, 720, 900, 1800};
    std::string sounders;  // empty: Sounders.txt here, then the installed one
    std::string logFile;
    std::string dailyLogDir;  // a detect log file a UTC day in it, instead of logFile
    std::string statsFile;
    std::vector<WaterfallRequest> waterfalls;  // PERIOD/CHIRPTIME[:RANGE[:fine]] each
    std::string waterfallDir = ".";
    std::string jsonFile;
    bool fine = false;               // the fine path's times in the JSON records
    std::string gpsPort;             // a live station's GPS receiver; empty: the pulses are trusted
    network::BrokerSettings broker;  // publishing, when its URL is set
    std::string date;                // UTC date of the recording's first frame; empty: today
    double publishWait = 60;         // s to wait at the end for the broker to take the backlog
    double pace = 0;                 // times real time to go no faster than; 0: full speed
    bool insecure = false;           // the broker's certificate is not verified
    int saveEvery = 0;  // seconds of audio between saves of statistics and pictures; 0: at the end
    bool help = false;
    bool version = false;
};

// Parses the command line (argv[0] is the program). On a malformed command line returns nothing
// with `error` saying what is wrong.
std::optional<AnalyzeOptions> ParseAnalyzeOptions(const std::vector<std::string>& args,
                                                  std::string& error);

extern const char* const kAnalyzeHelp;

}  // namespace orvane
