#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/analyze/headless_station.h"
#include "tools/analyze/stop_signals.h"

namespace orvane {

// Raw little-endian 16-bit stereo frames from standard input, a whole block at a time however a
// pipe delivers them; a stop signal ends the wait with the frames that have come.
//
// A live station's audio comes this way, so while waiting it also reads the station's GPS port
// as bytes arrive, and tells the station when audio arrived: together they place each NMEA
// sentence on the audio timeline. The newest frame read was captured when it was read at the
// latest, which is all that can be known of a pipe.
class RawInput {
  public:
    RawInput(const StopSignals& stop, HeadlessStation& station);

    // Reads up to `count` frames: fewer only at the end or on a stop, -1 on a read error.
    long Read(std::int16_t* frames, long count);
    const std::string& Error() const { return error_; }

  private:
    const StopSignals& stop_;
    HeadlessStation& station_;
    std::vector<unsigned char> bytes_;
    size_t have_ = 0;
    std::int64_t framesGiven_ = 0;
    std::string error_;
};

}  // namespace orvane
