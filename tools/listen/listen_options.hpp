#pragma once

// kelvarin-listen's command line.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/detection_method.hpp"
#include "http_address.hpp"

namespace kelvarin::listen {

struct ListenOptions {
  std::vector<std::string> patternFiles;
  std::vector<std::string> names;
  std::vector<std::string> thresholdSettings;
  tools::DetectionMethod method = tools::DetectionMethod::slope;
  std::string input = "default";
  std::optional<std::string> raw;  // --raw FORM for standard input
  bool realtime = false;
  bool quiet = false;  // no events on standard output
  std::optional<std::string> eventsFile;
  std::optional<std::string> logFile;
  std::optional<std::string> saveMatches;
  std::vector<std::string> onMatch;  // the command and its arguments
  std::chrono::milliseconds onMatchTimeout{10'000};
  std::chrono::milliseconds statusEvery{60'000};  // 0: no status events
  std::optional<std::string> mqtt;
  std::optional<std::string> mqttUser;
  std::optional<std::string> mqttPasswordFile;
  // mqtts://: the CA certificates that vouch for the broker (default: the system's),
  // and the listener's own certificate and key, if the broker asks for one.
  std::optional<std::string> mqttCaFile;
  std::optional<std::string> mqttCertFile;
  std::optional<std::string> mqttKeyFile;
  // Home Assistant's MQTT discovery under this prefix, and whether a clean stop
  // takes the device away again.
  std::optional<std::string> mqttDiscovery;
  bool mqttDiscoveryRemove = false;
  std::optional<HttpAddress> http;  // the page's, resolved and checked
  bool httpAllowRemote = false;
};

// The discovery prefix when --mqtt-discovery names none.
inline constexpr const char* DEFAULT_DISCOVERY_PREFIX = "homeassistant";

// Takes "--mqtt-discovery [PREFIX]" (or --mqtt-discovery=PREFIX) out of the arguments
// and returns the prefix, or nothing when the option is not there. The word after it
// is its prefix unless it is an option or names a file (a pattern, since a pattern is
// a file); then the prefix is the default one.
std::optional<std::string> takeDiscoveryOption(std::vector<std::string>& arguments);

// The options, or the exit status when the tool is done (--help: 0; a usage error,
// reported on standard error: 2).
std::variant<ListenOptions, int> parseListenOptions(int argc, char** argv);

// Takes "--on-match COMMAND ARG..." out of the arguments: everything after it up to a
// lone ";" or the end. Returns the command (empty when there is none); throws
// ToolError when --on-match has no command.
std::vector<std::string> takeOnMatchCommand(std::vector<std::string>& arguments);

}  // namespace kelvarin::listen
