/*
 * Keeps a whole registry file in memory as a RegistryKey tree and writes it back whole on every
 * change. Each change is made on a copy of root_, and Commit installs the copy only after the file
 * has been replaced, so a failed write leaves both the file and root_ as they were. openPath_ is
 * the open key, and relative paths resolve under it. SetScope reloads from the scope's folder.
 * readable_ being false blocks every write, with damage_ as the reason a value write gives.
 */
#include "platform/registry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/registry_text.h"

namespace orvane::platform {

namespace {

RegistryError invalidType(std::string_view name) {
    return RegistryError("Invalid data type for '" + std::string(name) + "'");
}

RegistryError failedToGet(std::string_view name) {
    return RegistryError("Failed to get data for '" + std::string(name) + "'");
}

// With the reason: a user told only that a value failed cannot mend the cause.
RegistryError failedToSet(std::string_view name, const std::string& reason) {
    return RegistryError("Failed to set data for '" + std::string(name) + "': " + reason);
}

// Reads from the last byte down, so data[0] ends up lowest: {0x01, 0x02} gives 0x0201. The readers
// below check the size before calling it.
std::uint64_t fromLittleEndian(const std::vector<std::uint8_t>& data) {
    std::uint64_t number = 0;
    for (std::size_t i = data.size(); i-- > 0;) {
        number = number << 8 | data[i];
    }
    return number;
}

// Lowest byte first: toLittleEndian(0x0201, 4) gives {1, 2, 0, 0}.
std::vector<std::uint8_t> toLittleEndian(std::uint64_t number, int bytes) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < bytes; ++i) {
        data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    }
    return data;
}

// Whether `path` is `prefix` or lies below it.
bool isWithin(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
    return path.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), path.begin(), SameRegistryName);
}

}  // namespace

Registry::Registry(RegistryScope scope, RegistryFolders folders)
    : folders_(std::move(folders)), scope_(scope) {
    // Loads the file of the starting scope the same way a later change of scope does.
    SetScope(scope);
}

void Registry::SetScope(RegistryScope scope) {
    CloseKey();
    scope_ = scope;
    file_ = folders_.Of(scope) / kRegistryFileName;
    LoadedRegistryFile loaded = LoadRegistryFile(file_);
    root_ = std::move(loaded.root);
    damage_ = std::move(loaded.damage);
    readable_ = loaded.readable;
    accessDenied_ = loaded.accessDenied;
}

std::optional<std::vector<std::string>> Registry::Resolve(std::string_view path) const {
    std::optional<std::vector<std::string>> names = SplitRegistryPath(path);
    // A path that starts with a backslash, or any path while no key is open, is taken from the
    // root; otherwise it is appended to the open key. A path that cannot be split comes back
    // empty.
    if (!names || path.starts_with('\\') || !openPath_) {
        return names;
    }
    std::vector<std::string> full = *openPath_;
    full.insert(full.end(), names->begin(), names->end());
    return full;
}

bool Registry::KeyExists(std::string_view path) const {
    const std::optional<std::vector<std::string>> names = Resolve(path);
    return names && root_.Find(*names) != nullptr;
}

bool Registry::OpenKey(std::string_view path, bool canCreate) {
    std::optional<std::vector<std::string>> names = Resolve(path);
    if (!names) {
        return false;
    }
    // Creating needs a writable file even when the key already exists.
    if (canCreate) {
        if (!CanWrite()) {
            return false;
        }
        if (root_.Find(*names) == nullptr) {
            RegistryKey changed = root_;
            RegistryKey* key = &changed;
            for (const std::string& name : *names) {
                key = &key->AddSubKey(name);
            }
            // The key becomes open only after the file holds it.
            if (!Commit(std::move(changed))) {
                return false;
            }
        }
    } else if (root_.Find(*names) == nullptr) {
        return false;
    }
    openPath_ = std::move(names);
    return true;
}

std::string Registry::GetCurrentPath() const {
    if (!openPath_) {
        return {};
    }
    // An open root gives a single backslash, unlike the empty string when no key is open.
    if (openPath_->empty()) {
        return "\\";
    }
    std::string path;
    for (const std::string& name : *openPath_) {
        path += "\\" + name;
    }
    return path;
}

bool Registry::HasSubKeys() const {
    const RegistryKey* key = openPath_ ? root_.Find(*openPath_) : nullptr;
    return key != nullptr && !key->SubKeys().empty();
}

std::vector<std::string> Registry::GetKeyNames() const {
    std::vector<std::string> names;
    if (const RegistryKey* key = openPath_ ? root_.Find(*openPath_) : nullptr) {
        for (const RegistryKey& subKey : key->SubKeys()) {
            names.push_back(subKey.Name());
        }
    }
    return names;
}

std::vector<std::string> Registry::GetValueNames() const {
    std::vector<std::string> names;
    if (const RegistryKey* key = openPath_ ? root_.Find(*openPath_) : nullptr) {
        for (const auto& entry : key->Values()) {
            names.push_back(entry.first);
        }
    }
    return names;
}

const RegistryValue* Registry::FindValue(std::string_view name) const {
    const RegistryKey* key = openPath_ ? root_.Find(*openPath_) : nullptr;
    return key != nullptr ? key->FindValue(name) : nullptr;
}

const RegistryValue& Registry::GetValue(std::string_view name) const {
    const RegistryValue* value = FindValue(name);
    if (value == nullptr) {
        // Thrown both for a missing value and when no key is open.
        throw failedToGet(name);
    }
    return *value;
}

bool Registry::ValueExists(std::string_view name) const {
    return FindValue(name) != nullptr;
}

int Registry::GetDataSize(std::string_view name) const {
    const RegistryValue* value = FindValue(name);
    // -1 marks a missing value, so 0 means an empty one.
    return value != nullptr ? static_cast<int>(value->data.size()) : -1;
}

std::string Registry::ReadString(std::string_view name) const {
    const RegistryValue& value = GetValue(name);
    if (value.type != kRegString && value.type != kRegExpandString) {
        throw invalidType(name);
    }
    // Stops at the first zero byte, the terminator WriteString adds; data without one is taken
    // whole.
    const auto end = std::find(value.data.begin(), value.data.end(), 0);
    return std::string(value.data.begin(), end);
}

std::int32_t Registry::ReadInteger(std::string_view name) const {
    const RegistryValue& value = GetValue(name);
    // Exactly four bytes. The value is read as unsigned and then converted, so FF FF FF FF reads
    // as -1.
    if (value.type != kRegInteger || value.data.size() != 4) {
        throw invalidType(name);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(fromLittleEndian(value.data)));
}

bool Registry::ReadBool(std::string_view name) const {
    return ReadInteger(name) != 0;
}

double Registry::ReadFloat(std::string_view name) const {
    const RegistryValue& value = GetValue(name);
    // Floats are stored as binary of exactly eight bytes holding the double's bit pattern, lowest
    // byte first, as WriteFloat writes them.
    if (value.type != kRegBinary || value.data.size() != sizeof(double)) {
        throw invalidType(name);
    }
    return std::bit_cast<double>(fromLittleEndian(value.data));
}

std::size_t Registry::ReadBinaryData(std::string_view name, std::span<std::uint8_t> buffer) const {
    const RegistryValue& value = GetValue(name);
    if (value.type != kRegBinary) {
        throw invalidType(name);
    }
    // A buffer that is too small fails before anything is copied, instead of truncating the data.
    if (value.data.size() > buffer.size()) {
        throw failedToGet(name);
    }
    std::copy(value.data.begin(), value.data.end(), buffer.begin());
    return value.data.size();
}

void Registry::WriteString(std::string_view name, std::string_view value) {
    RegistryValue stored{kRegString, std::vector<std::uint8_t>(value.begin(), value.end())};
    // The terminator that ReadString stops at.
    stored.data.push_back(0);
    WriteValue(name, std::move(stored));
}

void Registry::WriteInteger(std::string_view name, std::int32_t value) {
    WriteValue(name, {kRegInteger, toLittleEndian(static_cast<std::uint32_t>(value), 4)});
}

void Registry::WriteBool(std::string_view name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void Registry::WriteFloat(std::string_view name, double value) {
    WriteValue(name, {kRegBinary, toLittleEndian(std::bit_cast<std::uint64_t>(value), 8)});
}

void Registry::WriteBinaryData(std::string_view name, std::span<const std::uint8_t> data) {
    WriteValue(name, {kRegBinary, std::vector<std::uint8_t>(data.begin(), data.end())});
}

void Registry::WriteValue(std::string_view name, RegistryValue value) {
    if (!openPath_) {
        throw failedToSet(name, "no key is open");
    }
    if (!IsValidValueName(name)) {
        throw failedToSet(name, "the name holds a control character");
    }
    // A file that loaded damaged is not overwritten, and damage_ says why.
    if (!readable_) {
        throw failedToSet(name, damage_);
    }
    RegistryKey changed = root_;
    RegistryKey* key = changed.Find(*openPath_);
    if (key == nullptr) {
        // Reached when the open key has since been removed from the tree.
        throw failedToSet(name, "the key no longer exists");
    }
    key->SetValue(name, std::move(value));
    if (!Commit(std::move(changed))) {
        throw failedToSet(name, lastFileError_);
    }
}

bool Registry::DeleteKey(std::string_view path) {
    const std::optional<std::vector<std::string>> names = Resolve(path);
    // The root itself, an empty path, cannot be deleted.
    if (!names || names->empty() || root_.Find(*names) == nullptr || !CanWrite()) {
        return false;
    }
    RegistryKey changed = root_;
    const std::vector<std::string> parentPath(names->begin(), names->end() - 1);
    // The parent exists because the key itself was found above.
    changed.Find(parentPath)->RemoveSubKey(names->back());
    if (!Commit(std::move(changed))) {
        return false;
    }
    // If the open key was the deleted one or lies below it, the key is closed.
    if (openPath_ && isWithin(*openPath_, *names)) {
        CloseKey();
    }
    return true;
}

bool Registry::CopyKey(std::string_view source, std::string_view destination) {
    const std::optional<std::vector<std::string>> from = Resolve(source);
    const std::optional<std::vector<std::string>> to = Resolve(destination);
    // The destination may not be the root and may not already exist; its missing parents are
    // created below.
    if (!from || !to || to->empty() || !CanWrite()) {
        return false;
    }
    const RegistryKey* original = root_.Find(*from);
    if (original == nullptr || root_.Find(*to) != nullptr) {
        return false;
    }
    RegistryKey copy = *original;
    // The copy takes the destination's last name, and its subkeys and values come with it.
    copy.Rename(to->back());
    RegistryKey changed = root_;
    RegistryKey* parent = &changed;
    for (std::size_t i = 0; i + 1 < to->size(); ++i) {
        parent = &parent->AddSubKey((*to)[i]);
    }
    parent->PutSubKey(std::move(copy));
    return Commit(std::move(changed));
}

bool Registry::CanWrite() const {
    return readable_ && CanReplaceFile(file_);
}

bool Registry::Commit(RegistryKey changed) {
    // damage_ is cleared afterwards because the file now holds the tree just formatted.
    if (!ReplaceFileAtomically(file_, FormatRegistryText(changed), lastFileError_)) {
        return false;
    }
    root_ = std::move(changed);
    damage_.clear();
    lastFileError_.clear();
    return true;
}

}  // namespace orvane::platform
