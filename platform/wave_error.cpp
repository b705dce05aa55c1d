/*
 * Maps wave input codes to display text. Each of the wave input's own codes has a fixed sentence,
 * codes from 1 up to kWaveErrorBase are worded as errno values by the generic error category, and
 * anything else gets a line carrying the number.
 */
#include "platform/wave_error.h"

#include <system_error>

namespace orvane::platform {

std::string WaveErrorText(WaveResult code) {
    switch (code) {
        case kWaveOk:
            return "No error";
        case kWaveErrInvalidHandle:
            return "Wave input device not open";
        case kWaveErrAlreadyOpen:
            return "Wave input device already open";
        case kWaveErrInvalidParam:
            return "Invalid wave input parameter";
        case kWaveErrBadFormat:
            return "Unsupported wave format";
        case kWaveErrUnprepared:
            return "Buffer not prepared";
        case kWaveErrStillQueued:
            return "Buffer still queued";
        case kWaveErrNoDevice:
            return "No audio input device";
        case kWaveErrNoRecording:
            return "Recording cannot be opened";
        case kWaveErrReadFailed:
            return "Recording cannot be read";
        case kWaveErrDeviceLost:
            return "Audio input device stopped delivering sound";
        default:
            break;
    }
    // For example, 2 gets the system's message for errno 2, while -5 falls through to "Unknown
    // wave input error -5".
    if (code > 0 && code < kWaveErrorBase) {
        return std::generic_category().message(code);
    }
    return "Unknown wave input error " + std::to_string(code);
}

}  // namespace orvane::platform
