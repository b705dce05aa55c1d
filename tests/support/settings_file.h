#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace orvane::testing {

// A per-user settings file in `dir`/user holding the program's key with `values`, lines such
// as "\"Time Ref\"=dword:00000001\n"; returns its path.
inline std::string WriteSettings(const TempDir& dir, const std::string& values) {
    std::filesystem::create_directories(dir.File("user"));
    return dir.Write("user/settings.reg",
                     "Orvane Registry Version 1.00\n\n"
                     "[\\Software\\Veltrand\\Orvane\\1.0]\n" +
                         values + "; End\n");
}

}  // namespace orvane::testing
