/*
 * Turns broker settings text into values the client can use. ParseBrokerUrl splits an MQTT URL
 * into host, port and TLS flag, IsValidStationId checks that an ID can be a topic level, and
 * DefaultOutboxPath chooses the outbox file's place.
 */
#include "network/broker_settings.h"

#include <charconv>
#include <cstdlib>

namespace orvane::network {

std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url, std::string& error) {
    BrokerAddress address;
    std::string rest;
    if (url.rfind("mqtts://", 0) == 0) {
        address.tls = true;
        address.port = 8883;
        rest = url.substr(8);
    } else if (url.rfind("mqtt://", 0) == 0) {
        address.port = 1883;
        rest = url.substr(7);
    } else {
        error = "the broker URL must start with mqtts:// or mqtt://";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string port;
    bool hasPort = false;
    if (rest.rfind('[', 0) == 0) {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "unclosed '[' in the broker URL";
            return std::nullopt;
        }
        // For "[::1]:1884" the host is "::1", without its brackets, and the port text is "1884".
        address.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                error = "junk after the host in the broker URL";
                return std::nullopt;
            }
            port = rest.substr(close + 2);
            hasPort = true;
        }
    } else {
        // An unbracketed host ends at the first colon, so "a:b:1" gives host "a" and port text
        // "b:1", which then fails the number check.
        const size_t colon = rest.find(':');
        address.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            hasPort = true;
        }
    }
    if (address.host.empty() || address.host.find('/') != std::string::npos) {
        error = "no host in the broker URL";
        return std::nullopt;
    }
    if (hasPort) {
        int value = 0;
        // from_chars must use up the whole port text. Trailing characters, an overflow, or a sign
        // giving a value below 1 (such as "-5") are all refused, and so is "70000".
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
            value > 65535) {
            error = "the broker URL's port must be 1 to 65535";
            return std::nullopt;
        }
        address.port = value;
    }
    return address;
}

bool IsValidStationId(const std::string& id) {
    // The four-character set includes NUL, so an embedded zero byte is refused along with '/', '+'
    // and '#'.
    return !id.empty() && id.size() <= 19 &&
           id.find_first_of(std::string("/+#\0", 4)) == std::string::npos;
}

std::string DefaultOutboxPath(const std::string& stationId) {
    std::string folder;
    // A variable that is set but empty counts as unset, falling through to HOME and then to the
    // current folder.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        folder = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::string(home) + "/.local/state";
    } else {
        folder = ".";
    }
    return folder + "/orvane/outbox-" + stationId + ".sqlite";
}

}  // namespace orvane::network
