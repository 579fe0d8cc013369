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
  std::optional<std::string> eventsFile;
  std::optional<std::string> logFile;
  std::optional<std::string> saveMatches;
  std::vector<std::string> onMatch;  // the command and its arguments
  std::chrono::milliseconds onMatchTimeout{10'000};
  std::chrono::milliseconds statusEvery{60'000};  // 0: no status events
  std::optional<std::string> mqtt;
  std::optional<std::string> mqttUser;
  std::optional<std::string> mqttPasswordFile;
  std::optional<HttpAddress> http;  // the page's, resolved and checked
  bool httpAllowRemote = false;
};

// The options, or the exit status when the tool is done (--help: 0; a usage error,
// reported on standard error: 2).
std::variant<ListenOptions, int> parseListenOptions(int argc, char** argv);

// Takes "--on-match COMMAND ARG..." out of the arguments: everything after it up to a
// lone ";" or the end. Returns the command (empty when there is none); throws
// ToolError when --on-match has no command.
std::vector<std::string> takeOnMatchCommand(std::vector<std::string>& arguments);

}  // namespace kelvarin::listen
