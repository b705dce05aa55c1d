// Any bytes as a settings file: the parser must not crash; what it keeps must be written as a
// sound file that reads back the same; and that file cut short anywhere must read as damaged,
// holding no value that is not in the whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry_text.h"

namespace {

using orvane::platform::RegistryKey;

// Whether every key and value of `part` is in `whole`, the values unchanged.
bool isPartOf(const RegistryKey& part, const RegistryKey& whole) {
    for (const auto& [name, value] : part.Values()) {
        const auto* original = whole.FindValue(name);
        if (original == nullptr || !(*original == value)) {
            return false;
        }
    }
    for (const RegistryKey& key : part.SubKeys()) {
        const RegistryKey* original = whole.FindSubKey(key.Name());
        if (original == nullptr || !isPartOf(key, *original)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = orvane::platform::ParseRegistryText(text);
    const std::string written = orvane::platform::FormatRegistryText(parsed.root);
    const auto again = orvane::platform::ParseRegistryText(written);
    if (again.damage || !(again.root == parsed.root) ||
        orvane::platform::FormatRegistryText(again.root) != written) {
        __builtin_trap();
    }
    // Only the last line feed can go without loss.
    const std::size_t cut = size % written.size();
    if (cut + 1 < written.size()) {
        const auto shortened = orvane::platform::ParseRegistryText(written.substr(0, cut));
        if (!shortened.damage || !isPartOf(shortened.root, parsed.root)) {
            __builtin_trap();
        }
    }
    return 0;
}
