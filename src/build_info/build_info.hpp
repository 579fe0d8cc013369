#pragma once
// What the build knows about itself: the project's version, the git
// description of the sources it was built from, and where the data that
// comes with Kelvarin (the demo recording) lives once it is installed.
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvarin::build_info {

// The project's version, as CMake's project() gives it ("2.2").
std::string_view projectVersion();

// `git describe --always --dirty` of the sources at build time ("1d7949e",
// "1d7949e-dirty"); empty when they were not a git clone.
std::string_view gitDescription();

// What --version prints: the program's name and version, the description
// when there is one, and the licence in two lines.
std::string versionText(std::string_view program);

// The folder of Kelvarin's data beside the running executable: in the
// install prefix, share/kelvarin for bin/kelvarin; in the build tree the
// build copies the data to the same place relative to build/src/kelvarin.
// Empty when the executable's own path cannot be read.
std::filesystem::path dataDirectory();

}  // namespace kelvarin::build_info
