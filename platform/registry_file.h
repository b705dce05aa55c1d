#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry_key.h"

namespace orvane::platform {

enum class RegistryScope { CurrentUser, LocalMachine };

// Where each scope keeps its settings file, kRegistryFileName.
struct RegistryFolders {
    // $ORVANE_USER_CONFIG_DIR, else $XDG_CONFIG_HOME/orvane, else ~/.config/orvane.
    std::filesystem::path currentUser;
    // $ORVANE_MACHINE_CONFIG_DIR, else /etc/orvane (which an ordinary user cannot write).
    std::filesystem::path localMachine;

    static RegistryFolders FromEnvironment();
    const std::filesystem::path& Of(RegistryScope scope) const {
        return scope == RegistryScope::CurrentUser ? currentUser : localMachine;
    }
};

inline constexpr std::string_view kRegistryFileName = "settings.reg";

struct LoadedRegistryFile {
    RegistryKey root;
    // Empty when the file is sound or absent; otherwise what is wrong with it, e.g.
    // "Settings file '/home/op/.config/orvane/settings.reg' is damaged at line 12: the line is
    // cut off". `root` then holds what could be read.
    std::string damage;
    // False when the file exists but could not be read: it must not be replaced, since what
    // it holds is unknown.
    bool readable = true;
    // The file exists but this user has no right to read it, like /etc/orvane/settings.reg
    // left readable by root only.
    bool accessDenied = false;
};

// A missing file reads as an empty tree.
LoadedRegistryFile LoadRegistryFile(const std::filesystem::path& file);

// Replaces `file` (and makes its folder) with `text`: written to a new file beside it, flushed
// to the disk and renamed over it, so that a crash or a failing write leaves either the old
// file or the new one, never part of one. On failure the old file is untouched and `error`
// says why.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view text,
                           std::string& error);

// Whether this process may replace `file`: its folder (or the nearest folder that exists, if
// it must be made) is writable, and so is the file itself if it exists.
bool CanReplaceFile(const std::filesystem::path& file);

}  // namespace orvane::platform
