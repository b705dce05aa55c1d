/*
 * Finds each scope's settings folder from the environment, reads a settings file into a key tree
 * through the text parser, and writes a tree back by replacing the file whole. Loading tells three
 * cases apart: an absent file (an empty tree that can still be written), one that exists but
 * cannot be read (marked unreadable so that callers leave it alone), and one the parser found
 * damaged. Replacing writes a temporary file in the same folder, flushes it and renames it over
 * the old one, so the name only ever points at a complete file. CanReplaceFile checks the
 * permissions beforehand without writing anything.
 */
#include "platform/registry_file.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/registry_text.h"

namespace orvane::platform {

namespace {

std::string reasonOf(int error) {
    return std::system_category().message(error);
}

std::filesystem::path homeFolder() {
    // An empty HOME counts as unset. Without it the home folder comes from the password database,
    // and as a last resort the current folder is used.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return ".";
}

bool writeAll(int fd, std::string_view text) {
    // A write may take only part of the text or be interrupted by a signal, so this loops until
    // everything is written. It retries EINTR and stops at any other error with errno still set.
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool isWritable(const std::filesystem::path& path) {
    // AT_EACCESS checks with the effective user and group, the ones that open and rename are
    // checked against.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

RegistryFolders RegistryFolders::FromEnvironment() {
    RegistryFolders folders;
    if (const char* dir = std::getenv("ORVANE_USER_CONFIG_DIR"); dir != nullptr && dir[0] != '\0') {
        folders.currentUser = dir;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        // Relative XDG paths are to be ignored.
        folders.currentUser = std::filesystem::path(xdg) / "orvane";
    } else {
        folders.currentUser = homeFolder() / ".config" / "orvane";
    }
    if (const char* dir = std::getenv("ORVANE_MACHINE_CONFIG_DIR");
        dir != nullptr && dir[0] != '\0') {
        folders.localMachine = dir;
    } else {
        folders.localMachine = "/etc/orvane";
    }
    return folders;
}

LoadedRegistryFile LoadRegistryFile(const std::filesystem::path& file) {
    LoadedRegistryFile loaded;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // ENOENT and ENOTDIR leave the result as a readable, empty tree. Any other failure marks the
    // file unreadable, and EACCES or EPERM also mark it as access denied.
    if (fd.Get() < 0) {
        // A folder that is missing, or a file where a folder should be: no file.
        if (errno != ENOENT && errno != ENOTDIR) {
            loaded.readable = false;
            loaded.accessDenied = errno == EACCES || errno == EPERM;
            loaded.damage = "Cannot read settings file '" + file.string() + "': " + reasonOf(errno);
        }
        return loaded;
    }
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            loaded.readable = false;
            loaded.damage = "Cannot read settings file '" + file.string() + "': " + reasonOf(errno);
            return loaded;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    // The parser keeps what it could read around a damaged line, so root is filled even when
    // damage is set.
    ParsedRegistryText parsed = ParseRegistryText(text);
    loaded.root = std::move(parsed.root);
    if (parsed.damage) {
        loaded.damage = "Settings file '" + file.string() + "' is damaged at line " +
                        std::to_string(parsed.damage->line) + ": " + parsed.damage->reason;
    }
    return loaded;
}

bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view text,
                           std::string& error) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::error_code madeFolder;
    std::filesystem::create_directories(folder, madeFolder);
    if (madeFolder) {
        error = "Cannot make folder '" + folder.string() + "': " + madeFolder.message();
        return false;
    }
    // Keeping the temporary file in the same folder keeps the rename on one file system. For
    // settings.reg the name is .settings.reg.XXXXXX, with the Xs filled in by mkostemp.
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        error = "Cannot write in folder '" + folder.string() + "': " + reasonOf(errno);
        return false;
    }
    struct stat old {};
    // The new file takes the old file's permission bits, so a file readable by root only stays
    // that way; a new file gets 0644.
    const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    int failure = 0;
    // Flushing before the rename makes the content reach the disk before the name points at it.
    if (::fchmod(fd.Get(), mode) != 0 || !writeAll(fd.Get(), text) || ::fsync(fd.Get()) != 0) {
        failure = errno;
    }
    // The first error is the one kept: the close's result counts only when nothing before it
    // failed.
    if (const int closed = fd.Close(); failure == 0) {
        failure = closed;
    }
    if (failure == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) {
        failure = errno;
    }
    // On any failure the temporary file is removed, and the old file, never renamed over, is as it
    // was.
    if (failure != 0) {
        ::unlink(temporary.c_str());
        error = "Cannot write settings file '" + file.string() + "': " + reasonOf(failure);
        return false;
    }
    // The rename itself reaches the disk only with the folder.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) {
        ::fsync(dir.Get());
    }
    return true;
}

bool CanReplaceFile(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::exists(file, error) && !isWritable(file)) {
        return false;
    }
    std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // Walks up to the nearest folder that exists, since that is where the missing folders would be
    // made. For /etc/orvane/settings.reg with no /etc/orvane, it is /etc that must be writable.
    while (!std::filesystem::exists(folder, error)) {
        if (!folder.has_parent_path() || folder.parent_path() == folder) {
            return false;
        }
        folder = folder.parent_path();
    }
    return std::filesystem::is_directory(folder, error) && isWritable(folder);
}

}  // namespace orvane::platform
