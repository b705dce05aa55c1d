/*
 * Reads and writes the publishing settings in the per-user settings file under kNetworkKey, one
 * named value per field. Both directions walk the same name-to-member table, so each string
 * value's name is kept in one place. The outbox path and capacity are neither read nor written
 * here.
 */
#include "network/network_settings.h"

#include <array>
#include <utility>

#include "platform/registry.h"

namespace orvane::network {
namespace {

// The text values, by name.
using TextValue = std::pair<const char*, std::string BrokerSettings::*>;
// Pointers to members let a single loop read or write each string field by its value name.
constexpr std::array<TextValue, 7> kTextValues = {
    {{"Broker URL", &BrokerSettings::url},
     {"Station ID", &BrokerSettings::stationId},
     {"User", &BrokerSettings::user},
     {"Password", &BrokerSettings::password},
     {"Client Certificate", &BrokerSettings::certFile},
     {"Client Key", &BrokerSettings::keyFile},
     {"CA File", &BrokerSettings::caFile}}};

}  // namespace

NetworkSettings LoadNetworkSettings(const platform::RegistryFolders& folders) {
    NetworkSettings settings;
    platform::Registry registry(platform::RegistryScope::CurrentUser, folders);
    // With no key there are no saved settings, so every default stands.
    if (!registry.OpenKey(kNetworkKey, false)) {
        return settings;
    }
    // A value of the wrong type is passed over: it keeps its default.
    auto read = [&](auto reader) {
        try {
            reader();
        } catch (const platform::RegistryError&) {
        }
    };
    read([&] { settings.publish = registry.ReadBool("Publish"); });
    read([&] { settings.broker.verifyPeer = registry.ReadBool("Verify Broker"); });
    for (const auto& [name, member] : kTextValues) {
        // Strings missing from the file are skipped, so they keep their empty defaults.
        if (registry.ValueExists(name)) {
            read([&, name = name, member = member] {
                settings.broker.*member = registry.ReadString(name);
            });
        }
    }
    return settings;
}

std::string SaveNetworkSettings(const platform::RegistryFolders& folders,
                                const NetworkSettings& settings) {
    platform::Registry registry(platform::RegistryScope::CurrentUser, folders);
    if (!registry.OpenKey(kNetworkKey, true)) {
        return "Cannot write the settings file " + registry.GetFilePath().string() + ": " +
               registry.GetLastFileError();
    }
    // The first failed write ends the loop, and its message is returned.
    try {
        registry.WriteBool("Publish", settings.publish);
        registry.WriteBool("Verify Broker", settings.broker.verifyPeer);
        for (const auto& [name, member] : kTextValues) {
            registry.WriteString(name, settings.broker.*member);
        }
    } catch (const platform::RegistryError& e) {
        return e.what();
    }
    return "";
}

}  // namespace orvane::network
