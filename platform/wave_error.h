#pragma once

#include <string>

#include "platform/wave_in.h"

namespace orvane::platform {

// The text for a wave input code that needs no device to explain it: the wave input's own
// codes and the system's errno values. Audio library codes are explained by their device.
std::string WaveErrorText(WaveResult code);

}  // namespace orvane::platform
