/*
 * Answers questions about a detection method from the DETECTION_METHODS table and builds the
 * --method option from the same rows. A new row therefore reaches the help and the accepted words
 * by itself, but not the option text or the threshold choice.
 */
#include "common/detection_method.hpp"

#include "base/threshold.hpp"
#include "command_line/conventions.hpp"
#include "detect/spectrum/detector.hpp"

namespace kelvarin::tools {

std::string_view nameOf(DetectionMethod method) {
  for (const DetectionMethodEntry& entry : DETECTION_METHODS) {
    if (entry.method == method) return entry.name;
  }
  // Reached only for a value that has no row in the table.
  return "slope";
}

uint16_t defaultThresholdOf(DetectionMethod method) {
  return method == DetectionMethod::spectrum ? detect::spectrum::DEFAULT_THRESHOLD
                                             : DEFAULT_THRESHOLD;
}

void addMethodOption(CLI::App& app, DetectionMethod& method) {
  std::vector<std::string> names;
  std::string help = "how sounds are compared:";
  for (const DetectionMethodEntry& entry : DETECTION_METHODS) {
    names.emplace_back(entry.name);
    help += " " + std::string(entry.name) + ", " + std::string(entry.summary) + ";";
  }
  help += " default slope";
  app.add_option_function<std::string>(
         "--method",
         [&method](const std::string& name) {
           // The check below has already refused unknown words, so one row matches. Without
           // --method this never runs, and the caller's initial value stands.
           for (const DetectionMethodEntry& entry : DETECTION_METHODS) {
             if (entry.name == name) method = entry.method;
           }
         },
         help)
      ->check(command_line::oneOf(names))
      ->option_text("slope|spectrum");
}

}  // namespace kelvarin::tools
