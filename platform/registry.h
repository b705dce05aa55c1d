#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_file.h"
#include "platform/registry_key.h"

namespace orvane::platform {

// Raised by the value reads and writes; what() is the text to show, e.g.
// "Invalid data type for 'Rx Delay'".
class RegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The registry the settings live in: two scopes (per user, per machine), each a tree of keys
// holding typed values, kept in one settings file per scope (see registry_text.h for its form
// and registry_file.h for where it lives).
//
// Paths name keys below the scope's root, "\Software\Veltrand\Orvane\1.0"; a path without the
// leading '\' is taken from the open key. Names of keys and values ignore ASCII letter case.
//
// Choosing a scope reads its file; every change is written straight through to it, replacing
// it atomically, and a change that cannot be written is undone, so what a Registry shows is
// always what the file holds. Two Registry objects on one scope do not see each other's changes
// until they choose the scope again.
//
// Value types: a string is text stored with a terminating zero; an integer a 32-bit
// double-word; a float a binary value of exactly 8 bytes holding an IEEE-754 double; a Boolean
// an integer 0 or 1; binary any number of bytes. Multi-byte numbers are stored least
// significant byte first.
class Registry {
  public:
    explicit Registry(RegistryScope scope = RegistryScope::CurrentUser,
                      RegistryFolders folders = RegistryFolders::FromEnvironment());
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    RegistryScope GetScope() const { return scope_; }
    // Closes the open key and reads the scope's file.
    void SetScope(RegistryScope scope);
    const std::filesystem::path& GetFilePath() const { return file_; }
    // Empty when the scope's file was sound (or absent) when read. Otherwise the text to
    // report, e.g. "Settings file '...' is damaged at line 12: the line is cut off": the
    // values from the damaged part are left out, the others are there. The first change
    // written replaces the file with what is there, which mends it.
    const std::string& GetDamage() const { return damage_; }
    // False when the scope's file exists but could not be read; nothing in it can be changed.
    bool IsReadable() const { return readable_; }
    // The file could not be read for want of the right to, rather than for a fault.
    bool IsAccessDenied() const { return accessDenied_; }
    // Why the last change could not be written, with the system's reason; for diagnostics.
    const std::string& GetLastFileError() const { return lastFileError_; }

    bool KeyExists(std::string_view path) const;
    // Opens a key for the value operations. With `canCreate` the key (and any missing key
    // above it) is made if need be, and the scope must be writable: the call fails, leaving
    // nothing changed, when it is not (a per-machine scope for an ordinary user). Without it
    // an existing key is opened even in a scope that cannot be written, for reading.
    // On failure the key open before stays open.
    bool OpenKey(std::string_view path, bool canCreate);
    void CloseKey() { openPath_.reset(); }
    bool IsKeyOpen() const { return openPath_.has_value(); }
    // "\Software\Veltrand" for the open key; empty when none is.
    std::string GetCurrentPath() const;

    // Of the open key (false and empty when none is open).
    bool HasSubKeys() const;
    // Subkey names in name order.
    std::vector<std::string> GetKeyNames() const;
    // Value names in the order the values were first written.
    std::vector<std::string> GetValueNames() const;
    bool ValueExists(std::string_view name) const;
    // Bytes the value holds (a string counts its terminating zero), or -1 if there is none.
    int GetDataSize(std::string_view name) const;

    // Reads raise RegistryError "Invalid data type for '<name>'" when the stored type (for a
    // float also the size) is not the one asked for, and "Failed to get data for '<name>'"
    // when there is no such value, no key is open or the buffer is too small.
    std::string ReadString(std::string_view name) const;
    std::int32_t ReadInteger(std::string_view name) const;
    bool ReadBool(std::string_view name) const;
    double ReadFloat(std::string_view name) const;
    // Copies the value into `buffer`; returns its size.
    std::size_t ReadBinaryData(std::string_view name, std::span<std::uint8_t> buffer) const;

    // Writes raise RegistryError "Failed to set data for '<name>': <reason>" when no key is
    // open, the name holds a control character, or the file cannot be written (the reason
    // then names the file and the system's reason); the value is then as it was.
    void WriteString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, std::int32_t value);
    void WriteBool(std::string_view name, bool value);
    void WriteFloat(std::string_view name, double value);
    void WriteBinaryData(std::string_view name, std::span<const std::uint8_t> data);

    // Deletes a key with everything below it; false when it does not exist, is the root, or
    // the file cannot be written. Closes the open key if it was inside.
    bool DeleteKey(std::string_view path);
    // Copies `source` with its values and, recursively, its subkeys to `destination`, made
    // for it; only when the source exists and the destination does not. The source stays.
    bool CopyKey(std::string_view source, std::string_view destination);

  private:
    std::optional<std::vector<std::string>> Resolve(std::string_view path) const;
    const RegistryValue* FindValue(std::string_view name) const;
    // The value, or RegistryError "Failed to get data" when there is none.
    const RegistryValue& GetValue(std::string_view name) const;
    void WriteValue(std::string_view name, RegistryValue value);
    bool CanWrite() const;
    // Writes `changed` to the file and, if that worked, makes it the tree shown.
    bool Commit(RegistryKey changed);

    RegistryFolders folders_;
    RegistryScope scope_;
    std::filesystem::path file_;
    RegistryKey root_;
    std::string damage_;
    bool readable_ = true;
    bool accessDenied_ = false;
    std::optional<std::vector<std::string>> openPath_;
    std::string lastFileError_;
};

}  // namespace orvane::platform
