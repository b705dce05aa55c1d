#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/sound_file.h"
#include "tools/analyze/analyze_options.h"
#include "tools/analyze/headless_station.h"

namespace {

constexpr const char* kProgram = "orvane-analyze";
constexpr int kFailure = 1;

void Report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// Sounders.txt from where the option says, else the current folder, else the installed one.
bool LoadDatabase(const std::string& chosen, orvane::ChirpDB& db) {
    std::string why;
    if (!chosen.empty()) {
        if (!db.Load(chosen, &why)) {
            Report("cannot read sounder database '" + chosen + "'" +
                   (why.empty() ? std::string() : ": " + why));
            return false;
        }
        return true;
    }
    for (const std::string path : {"Sounders.txt", ORVANE_DATA_DIR "/Sounders.txt"}) {
        if (db.Load(path, &why)) {
            return true;
        }
        if (!why.empty()) {
            Report("cannot read sounder database '" + path + "': " + why);
        }
    }
    Report("no Sounders.txt here or in " ORVANE_DATA_DIR "; sounders will show as Unknown");
    return true;
}

// Raw little-endian 16-bit stereo frames from standard input.
long ReadRaw(std::int16_t* frames, long count) {
    unsigned char bytes[4 * orvane::HeadlessStation::kBlockFrames];
    const size_t got = std::fread(bytes, 4, static_cast<size_t>(count), stdin);
    for (size_t i = 0; i < 2 * got; ++i) {
        frames[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return static_cast<long>(got);
}

class Progress {
  public:
    explicit Progress(std::int64_t total) : total_(total), shown_(total > 0 && isatty(2)) {}
    ~Progress() {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    void Update(std::int64_t done) {
        if (!shown_) {
            return;
        }
        const int percent = static_cast<int>(100 * done / total_);
        if (percent == last_) {
            return;
        }
        last_ = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(40 - filled, '.').c_str(), percent);
    }

  private:
    std::int64_t total_;
    bool shown_;
    int last_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options =
        orvane::ParseAnalyzeOptions(std::vector<std::string>(argv, argv + argc), error);
    if (!options) {
        return orvane::platform::ReportUsageError(kProgram, error);
    }
    if (options->help) {
        return orvane::platform::PrintHelp(orvane::kAnalyzeHelp);
    }
    if (options->version) {
        return orvane::platform::PrintVersion(kProgram, ORVANE_VERSION);
    }

    orvane::SoundFileReader reader;
    const bool fromStdin = options->recording == "-";
    if (!fromStdin) {
        if (!reader.Open(options->recording)) {
            Report(reader.Error());
            return kFailure;
        }
        if (!reader.IsStereo16Bit11025()) {
            Report("'" + options->recording + "' is " + reader.Describe() +
                   "; a stereo, 16-bit, 11025 Hz recording is needed");
            return kFailure;
        }
    }
    orvane::ChirpDB db;
    if (!LoadDatabase(options->sounders, db)) {
        return kFailure;
    }
    // Waterfall pictures use Qt's fonts, which need an application object but no display.
    std::unique_ptr<QGuiApplication> gui;
    if (!options->waterfalls.empty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }

    orvane::HeadlessStation station(*options, std::move(db), stdout);
    for (const std::string& e : station.Errors()) {
        Report(e);
    }
    if (!station.Errors().empty()) {
        return kFailure;
    }
    std::vector<std::int16_t> block(2 * orvane::HeadlessStation::kBlockFrames);
    Progress progress(fromStdin ? 0 : reader.Frames());
    std::int64_t done = 0;
    for (;;) {
        const long frames =
            fromStdin ? ReadRaw(block.data(), orvane::HeadlessStation::kBlockFrames)
                      : reader.ReadFrames(block.data(), orvane::HeadlessStation::kBlockFrames);
        if (frames <= 0) {
            break;
        }
        station.ProcessBlock(block.data(), static_cast<int>(frames));
        done += frames;
        progress.Update(done);
    }
    std::fflush(stdout);
    station.Finish();
    int status = 0;
    if (!fromStdin && !reader.Error().empty()) {
        Report(reader.Error());
        status = kFailure;
    }
    for (const std::string& e : station.Errors()) {
        Report(e);
        status = kFailure;
    }
    for (const std::string& picture : station.SavedPictures()) {
        std::fprintf(stderr, "%s: waterfall saved to %s\n", kProgram, picture.c_str());
    }
    return status;
}
