#pragma once

#include <string_view>

#include "network/broker_settings.h"
#include "platform/registry_file.h"

namespace orvane::network {

// The program's publishing settings, in the per-user settings file beside the station's own,
// under kNetworkKey:
//   "Publish"             Boolean  publishing is on
//   "Broker URL"          string
//   "Station ID"          string   empty: the station name of the station's parameters
//   "User", "Password"    string   the broker's user and password (the file is the user's)
//   "Client Certificate"  string   PEM files, instead of a password
//   "Client Key"          string
//   "CA File"             string   empty: the system's CA certificates
//   "Verify Broker"       Boolean  the broker's certificate is checked (default on)
inline constexpr std::string_view kNetworkKey = "\\Software\\Veltrand\\Orvane\\1.0\\Network";

struct NetworkSettings {
    bool publish = false;
    BrokerSettings broker;  // stationId as stored: may be empty
};

// What the settings file holds; defaults for what it does not (or cannot be read).
NetworkSettings LoadNetworkSettings(const platform::RegistryFolders& folders);
// An empty text, or why the settings could not be written.
std::string SaveNetworkSettings(const platform::RegistryFolders& folders,
                                const NetworkSettings& settings);

}  // namespace orvane::network
