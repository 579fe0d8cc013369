// Any bytes, split at NUL bytes, as the machine's command line: parsed or
// refused, and a start time that the parser took is one the clock takes.
#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/machine/machine_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t MAX_ARGUMENTS = 32;
  std::vector<std::string> arguments{"kelvarin"};
  std::string current;
  for (size_t i = 0; i < size && arguments.size() < MAX_ARGUMENTS; ++i) {
    if (data[i] == 0) {
      arguments.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) arguments.push_back(std::move(current));
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());

  CLI::App app;
  kelvarin::host::MachineConfig config;
  kelvarin::host::addMachineOptions(app, config);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    return 0;
  }
  if (!config.startTime.empty()) {
    try {
      kelvarin::host::parseStartTime(config.startTime);
    } catch (const std::invalid_argument&) {
      std::abort();  // the option's check let through what the clock refuses
    }
  }
  return 0;
}
