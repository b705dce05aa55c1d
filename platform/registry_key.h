#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvane::platform {

// Value types by their Windows registry numbers, which the settings files also use.
enum RegistryType : std::uint32_t {
    kRegNone = 0,
    kRegString = 1,        // text, stored with its terminating zero
    kRegExpandString = 2,  // read as a string
    kRegBinary = 3,
    kRegInteger = 4,  // 32-bit, least significant byte first
};

struct RegistryValue {
    std::uint32_t type = kRegNone;
    std::vector<std::uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};

// Key and value names compare without regard to ASCII letter case, as in the Windows
// registry; they keep the case they were created with.
bool SameRegistryName(std::string_view a, std::string_view b);

// The names of a key path, "\Software\Veltrand" giving {"Software", "Veltrand"}; the root is
// "\" or "". Nothing when a name is empty ("\a\\b") or holds a control character.
std::optional<std::vector<std::string>> SplitRegistryPath(std::string_view path);
// Whether a name can be stored: not empty, no '\', no control characters, at most 255 bytes.
bool IsValidKeyName(std::string_view name);
// Value names may be empty (a key's default value) but hold no control characters.
bool IsValidValueName(std::string_view name);

// One key of the tree: its values in the order they were first written, and its subkeys in
// name order.
class RegistryKey {
  public:
    RegistryKey() = default;
    explicit RegistryKey(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }
    void Rename(std::string name) { name_ = std::move(name); }

    const std::vector<std::pair<std::string, RegistryValue>>& Values() const { return values_; }
    const RegistryValue* FindValue(std::string_view name) const;
    // Replaces a value of the same name in place, or adds it at the end.
    void SetValue(std::string_view name, RegistryValue value);
    void RemoveValue(std::string_view name);

    const std::vector<RegistryKey>& SubKeys() const { return subKeys_; }
    RegistryKey* FindSubKey(std::string_view name);
    const RegistryKey* FindSubKey(std::string_view name) const;
    // The subkey of that name, made if missing. The reference lasts until subkeys are next
    // added or removed.
    RegistryKey& AddSubKey(std::string_view name);
    // Adds `key` (with everything below it) as a subkey, replacing one of the same name.
    void PutSubKey(RegistryKey key);
    bool RemoveSubKey(std::string_view name);

    // The key at `names` below this one, or nothing.
    RegistryKey* Find(const std::vector<std::string>& names);
    const RegistryKey* Find(const std::vector<std::string>& names) const;

    // The index is derived from the values, so it takes no part.
    bool operator==(const RegistryKey& other) const {
        return name_ == other.name_ && values_ == other.values_ && subKeys_ == other.subKeys_;
    }

  private:
    std::vector<RegistryKey>::iterator Position(std::string_view name);
    void IndexValues();

    std::string name_;
    std::vector<std::pair<std::string, RegistryValue>> values_;
    // Position in values_ by case-folded name, so that a file of many values loads in linear
    // time rather than searching every earlier value for each new one.
    std::unordered_map<std::string, std::size_t> valueIndex_;
    std::vector<RegistryKey> subKeys_;
};

}  // namespace orvane::platform
