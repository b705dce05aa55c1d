/*
 * Turns orvane-collect's command line into CollectOptions: a leading "report" picks the report
 * mode and is removed, every other argument goes through CommandLine callbacks that write straight
 * into the options, and the values that depend on other options (peer verification, client id) are
 * filled in after parsing. A broker URL is required only when collecting and neither help nor
 * version was asked for.
 */
#include "tools/collect/collect_options.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <utility>

#include "platform/command_line.h"

namespace orvane {

const char* const kCollectHelp = R"(Usage: orvane-collect [OPTION]...
  or:  orvane-collect report [--csv] [--db DATABASE]
Collect the detections and status messages that stations publish over MQTT
(orvane/v1/STATION/detection and .../status, data/schema/orvane-v1.schema.json) into a
database, each message once however often it comes; or report which sounders each
station heard per hour, with counts and mean path delay.

  --db DATABASE            a SQLite file (default orvane-collect.sqlite), or a
                           postgresql://USER@HOST:PORT/NAME URL
  --broker URL             mqtts://HOST[:PORT] (TLS) or mqtt://HOST[:PORT]
  --user NAME              broker user name
  --password-file FILE     the user's password, the file's first line
  --cert FILE, --key FILE  a client certificate and its key (PEM) instead
  --ca-file FILE           the broker's CA certificate (default: the system's)
  --insecure               do not verify the broker's certificate (test brokers only)
  --group NAME             shared subscription group (default orvane): collectors of
                           one group share the messages, each group gets them all
  --client-id ID           the broker keeps this collector's messages under it while it
                           is away (default orvane-collect-GROUP-HOSTNAME)
  --max-bytes N            refuse larger messages (default 16384)
  --batch N                messages at most in one transaction (default 1000)
  --csv                    report as CSV
  -h, --help               display this help and exit
  -V, --version            output version information and exit

Refused messages (malformed, oversized, failing the schema, or naming another station
than their topic) are logged on standard error with the reason and counted; the counts
are printed when SIGTERM or SIGINT ends the run.
)";

namespace {

// The whole text must be a number above 0: "12x", "0", "-3" and an empty text all fail.
bool ParseCount(const std::string& text, std::size_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

// The buffer is zeroed and one byte less than its size is passed, so the name stays terminated if
// cut; a failing call gives "localhost".
std::string HostName() {
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? name : "localhost";
}

}  // namespace

std::optional<CollectOptions> ParseCollectOptions(const std::vector<std::string>& args,
                                                  std::string& error) {
    CollectOptions options;
    std::vector<std::string> rest = args;
    // "report" counts only as the first argument after the program's name.
    if (rest.size() > 1 && rest[1] == "report") {
        options.report = true;
        rest.erase(rest.begin() + 1);
    }
    network::BrokerSettings& broker = options.collector.broker;
    platform::CommandLine line(options.help, options.version);
    for (const auto& [names, target] : {std::pair{"--db", &options.database},
                                        {"--broker", &broker.url},
                                        {"--user", &broker.user},
                                        {"--cert", &broker.certFile},
                                        {"--key", &broker.keyFile},
                                        {"--ca-file", &broker.caFile},
                                        {"--group", &options.collector.group},
                                        {"--client-id", &options.collector.clientId}}) {
        // The pointer is copied because the lambda outlives the loop's list of pairs; an empty
        // value is stored but refused.
        std::string* const into = target;
        line.AddValue(names, "a name", [into](const std::string& value) {
            *into = value;
            return !value.empty();
        });
    }
    // Fails when the file cannot be opened or has no line at all; an empty first line is taken as
    // an empty password.
    line.AddValue("--password-file", "a readable file", [&](const std::string& value) {
        std::ifstream in(value);
        return static_cast<bool>(std::getline(in, broker.password));
    });
    line.AddValue("--max-bytes", "a count above 0", [&](const std::string& value) {
        return ParseCount(value, options.collector.maxBytes);
    });
    line.AddValue("--batch", "a count above 0", [&](const std::string& value) {
        return ParseCount(value, options.collector.batch);
    });
    line.AddFlag("--insecure", options.insecure);
    line.AddFlag("--csv", options.csv);
    if (!line.Parse(rest, error)) {
        return std::nullopt;
    }
    // Set after parsing, since --insecure may come anywhere on the line.
    broker.verifyPeer = !options.insecure;
    // Built after parsing so that --group counts: group orvane on host alpha gives
    // "orvane-collect-orvane-alpha".
    if (options.collector.clientId.empty()) {
        options.collector.clientId = "orvane-collect-" + options.collector.group + "-" + HostName();
    }
    if (!options.report && !options.help && !options.version && broker.url.empty()) {
        error = "no broker given (--broker URL)";
        return std::nullopt;
    }
    return options;
}

}  // namespace orvane
