// Any bytes as what the tools take for a pattern: the first byte chooses whether the
// rest is a pattern file (the program's own form or any audio file) or --name and
// --threshold values split at NUL bytes. Either a pattern of exactly 3 s comes back
// or a ToolError / AudioFileError says why not; nothing else is thrown.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/block_file_format.hpp"
#include "common/command_line.hpp"
#include "common/pattern_loading.hpp"
#include "host/audio/audio_file.hpp"

namespace {

int memoryFile() {
  static const int fd = [] {
    const int f = ::memfd_create("fuzz-pattern", 0);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

void patternFile(const uint8_t* data, size_t size) {
  const int fd = memoryFile();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    const auto samples = kelvarin::tools::loadPatternSamples(path);
    // A file of the program's own form is taken byte for byte.
    if (kelvarin::tools::isProgramBlockFile({data, size}) &&
        !std::equal(samples.begin(), samples.end(), data + kelvarin::WAV_HEADER_SIZE))
      std::abort();
    try {
      kelvarin::tools::acceptedPattern(samples, "pattern");
    } catch (const kelvarin::tools::ToolError&) {
    }
  } catch (const kelvarin::tools::ToolError&) {
  } catch (const kelvarin::AudioFileError&) {
  }
}

void patternOptions(const uint8_t* data, size_t size) {
  // Files first, then names after a 0x01 byte, then threshold settings after 0x02.
  std::vector<std::string> lists[3];
  size_t list = 0;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 || data[i] == 1 || data[i] == 2) {
      if (!current.empty() || data[i] == 0) lists[list].push_back(current);
      current.clear();
      if (data[i] != 0) list = data[i];
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) lists[list].push_back(current);
  try {
    const std::vector<std::string> names = kelvarin::tools::patternNames(lists[0], lists[1]);
    if (names.size() != lists[0].size()) std::abort();
    uint16_t defaultThreshold = 27;
    const std::vector<uint16_t> thresholds =
        kelvarin::tools::patternThresholds(names, lists[2], defaultThreshold);
    if (thresholds.size() != names.size() || defaultThreshold > 99) std::abort();
    for (uint16_t t : thresholds)
      if (t > 99) std::abort();
  } catch (const kelvarin::tools::ToolError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    patternOptions(data + 1, size - 1);
  else
    patternFile(data + 1, size - 1);
  return 0;
}
