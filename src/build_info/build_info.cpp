/*
 * Turns version strings fixed at build time into the --version text, and finds the data folder
 * from the running executable's own path rather than from a fixed install location.
 */
#include "build_info/build_info.hpp"

#include <system_error>

#include "version_info.hpp"

namespace kelvarin::build_info {

std::string_view projectVersion() {
  return generated::PROJECT_VERSION;
}

std::string_view gitDescription() {
  return generated::GIT_DESCRIPTION;
}

std::string versionText(std::string_view program) {
  std::string text(program);
  text += " ";
  text += projectVersion();
  if (!gitDescription().empty()) {
    text += " (git ";
    text += gitDescription();
    text += ")";
  }
  text +=
      "\nKelvarin is free software under the GNU General Public License, version 3 or later.\n"
      "There is NO WARRANTY, to the extent permitted by law.";
  return text;
}

std::filesystem::path dataDirectory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // Works on the path's text alone: ".." steps are folded without looking at the disk, so the
  // folder returned need not exist.
  return (executable.parent_path() / KELVARIN_DATA_FROM_EXECUTABLE).lexically_normal();
}

}  // namespace kelvarin::build_info
