/*
 * Stores one key of the settings tree, with names compared without regard to ASCII letter case.
 * Values are kept in a vector in the order first written, plus a hash map from each case-folded
 * name to its position, so lookup and update are direct; removing a value rebuilds the map because
 * positions shift. Subkeys are kept in a vector sorted by folded name, and every lookup or
 * insertion goes through a binary search that keeps it sorted. The free functions split a
 * backslash path into names and check that names can be stored.
 */
#include "platform/registry_key.h"

#include <algorithm>

namespace orvane::platform {

namespace {

// Only ASCII A to Z fold. Other bytes, such as those of UTF-8 sequences, compare as they are.
unsigned char foldCase(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Sorting by folded bytes puts "alpha" before "Zeta", although 'Z' comes before 'a' in plain byte
// order.
bool nameLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return foldCase(x) < foldCase(y); });
}

std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = static_cast<char>(foldCase(c));
    }
    return folded;
}

bool hasControlCharacter(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

}  // namespace

bool SameRegistryName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(x) == foldCase(y);
           });
}

bool IsValidKeyName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name.find('\\') == std::string_view::npos &&
           !hasControlCharacter(name);
}

bool IsValidValueName(std::string_view name) {
    return !hasControlCharacter(name);
}

std::optional<std::vector<std::string>> SplitRegistryPath(std::string_view path) {
    std::vector<std::string> names;
    // One leading and one trailing backslash are dropped. So "\" gives the root, and
    // "\Software\Veltrand\" gives {"Software", "Veltrand"}; a second backslash at either end
    // leaves an empty name and fails.
    if (path.starts_with('\\')) {
        path.remove_prefix(1);
    }
    if (path.ends_with('\\')) {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return names;
    }
    while (true) {
        const std::size_t slash = path.find('\\');
        const std::string_view name = path.substr(0, slash);
        // An empty piece, a name over 255 bytes or a control character rejects the whole path.
        if (!IsValidKeyName(name)) {
            return std::nullopt;
        }
        names.emplace_back(name);
        if (slash == std::string_view::npos) {
            return names;
        }
        path.remove_prefix(slash + 1);
    }
}

const RegistryValue* RegistryKey::FindValue(std::string_view name) const {
    const auto at = valueIndex_.find(foldedName(name));
    return at == valueIndex_.end() ? nullptr : &values_[at->second].second;
}

void RegistryKey::SetValue(std::string_view name, RegistryValue value) {
    // The index offered is the current size, the slot a new value will take. An existing value
    // keeps its name as first written: writing "RX DELAY" after "Rx Delay" changes the data under
    // "Rx Delay".
    const auto [at, added] = valueIndex_.try_emplace(foldedName(name), values_.size());
    if (added) {
        values_.emplace_back(std::string(name), std::move(value));
    } else {
        values_[at->second].second = std::move(value);
    }
}

void RegistryKey::RemoveValue(std::string_view name) {
    // Erasing shifts the positions of later values, so the index is rebuilt, but only when
    // something was removed.
    if (std::erase_if(values_,
                      [&](const auto& entry) { return SameRegistryName(entry.first, name); }) > 0) {
        IndexValues();
    }
}

void RegistryKey::IndexValues() {
    valueIndex_.clear();
    for (std::size_t i = 0; i < values_.size(); ++i) {
        valueIndex_.emplace(foldedName(values_[i].first), i);
    }
}

std::vector<RegistryKey>::iterator RegistryKey::Position(std::string_view name) {
    // This needs subKeys_ sorted by nameLess. Every insertion goes to the position found here,
    // which keeps it sorted.
    return std::lower_bound(
        subKeys_.begin(), subKeys_.end(), name,
        [](const RegistryKey& key, std::string_view n) { return nameLess(key.name_, n); });
}

RegistryKey* RegistryKey::FindSubKey(std::string_view name) {
    const auto at = Position(name);
    return at != subKeys_.end() && SameRegistryName(at->name_, name) ? &*at : nullptr;
}

const RegistryKey* RegistryKey::FindSubKey(std::string_view name) const {
    // The non-const lookup changes nothing, so it also serves the const one.
    return const_cast<RegistryKey*>(this)->FindSubKey(name);
}

RegistryKey& RegistryKey::AddSubKey(std::string_view name) {
    const auto at = Position(name);
    if (at != subKeys_.end() && SameRegistryName(at->name_, name)) {
        return *at;
    }
    // Inserting may move the vector's elements, which invalidates references to any sibling.
    return *subKeys_.insert(at, RegistryKey(std::string(name)));
}

void RegistryKey::PutSubKey(RegistryKey key) {
    // The replacement brings its own name, so a match in another letter case takes the new key's
    // spelling.
    const auto at = Position(key.name_);
    if (at != subKeys_.end() && SameRegistryName(at->name_, key.name_)) {
        *at = std::move(key);
    } else {
        subKeys_.insert(at, std::move(key));
    }
}

bool RegistryKey::RemoveSubKey(std::string_view name) {
    const auto at = Position(name);
    if (at == subKeys_.end() || !SameRegistryName(at->name_, name)) {
        return false;
    }
    subKeys_.erase(at);
    return true;
}

RegistryKey* RegistryKey::Find(const std::vector<std::string>& names) {
    // An empty list of names yields this key itself.
    RegistryKey* key = this;
    for (const std::string& name : names) {
        key = key->FindSubKey(name);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

const RegistryKey* RegistryKey::Find(const std::vector<std::string>& names) const {
    return const_cast<RegistryKey*>(this)->Find(names);
}

}  // namespace orvane::platform
