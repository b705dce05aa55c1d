#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry_key.h"

namespace orvane::platform {

// The text of a settings file, in the style of a Windows registry export:
//
//   Orvane Registry Version 1.00
//
//   [\Software\Veltrand\Orvane\1.0]
//   "Station Name"="G4ABC"
//   "Time Ref"=dword:00000001
//   "Rx Delay"=hex:00,00,00,00,00,00,f8,3f
//   "Sounder Periods"=hex:2c,01,00,00,3a,01,00,00
//
//   ; End
//
// The first line names the format. A key is a line "[path]" (every key is listed, empty
// ones too) followed by its values: "name" or @ (the key's default value), '=', and a string
// in double quotes (\\ and \" escaped), dword:xxxxxxxx, hex:bytes for binary, or
// hex(t):bytes for any other type number t (strings holding control characters are written
// that way, as their bytes and terminating zero). A long hex list goes on over several lines,
// each but the last ending in a backslash.
// Lines starting with ';' are comments; blank lines are ignored. The last line is "; End":
// without it the file was cut off.

struct RegistryTextDamage {
    int line = 0;  // 1-based; the line after the last one when the end is missing
    std::string reason;
};

struct ParsedRegistryText {
    RegistryKey root;
    // The first thing wrong, when anything is. Lines that are not well formed are left out
    // (a broken key line leaves out the values below it too, since their key is unknown), and
    // so is a last line without its line feed; everything else is kept.
    std::optional<RegistryTextDamage> damage;
};

ParsedRegistryText ParseRegistryText(std::string_view text);

// The text of the tree below `root`, which ParseRegistryText reads back unchanged.
std::string FormatRegistryText(const RegistryKey& root);

}  // namespace orvane::platform
