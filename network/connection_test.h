#pragma once

#include <chrono>
#include <string>

#include "network/broker_settings.h"

namespace orvane::network {

// Connects to the broker with `settings` (TLS, user, certificate) and disconnects: an empty
// text when the broker took the connection within `limit`, else what went wrong.
std::string TestConnection(const BrokerSettings& settings, std::chrono::milliseconds limit);

}  // namespace orvane::network
