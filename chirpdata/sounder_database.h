#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chirpdata/sounders_file.h"

namespace orvane {

// Names the sounder behind a matched chirp from the table of known sounders (Sounders.txt).
// Read once at start-up, never written.
class ChirpDB {
  public:
    static constexpr int kNavyPeriod = 720;
    static constexpr float kTolerance = 1.0f;  // s, either side of a known chirptime

    // The largest sounder list read: the real one is a few kilobytes.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    // Replaces the table with the sounders of the file at `path`. Returns false, leaving the
    // table empty, when the file cannot be read; which folders to try is the caller's choice.
    // Only a regular file of at most kMaxFileBytes is read, so that a FIFO or a device named
    // Sounders.txt never hangs the start. `why` (if given) is left empty for a file that does
    // not exist, and otherwise says why it was not read.
    bool Load(const std::string& path, std::string* why = nullptr);
    // The same from the file's text.
    void LoadText(std::string_view text);

    // The name of the sounder of `period` (s) whose chirptime lies within 1 s of `chirptime`
    // (s), inclusive, counted round the period (899.5 and 0.3 are 0.8 apart at 900 s): the
    // first such entry in file order. Every 720 s sounder is "US Navy"; no entry gives
    // "Unknown".
    std::string Lookup(int period, float chirptime) const;

    const std::vector<ChirpDBEntry>& GetEntries() const { return entries_; }

  private:
    std::vector<ChirpDBEntry> entries_;
};

}  // namespace orvane
