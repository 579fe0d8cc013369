// Any bytes as an audio file: the loader gives samples or says why not.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/constants.hpp"
#include "host/audio/audio_file.hpp"

namespace {

// One file in memory, rewritten for every input and read through its /proc
// name, as the loader takes a path.
int memoryFile() {
  static const int fd = [] {
    const int f = ::memfd_create("fuzz-audio", 0);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memoryFile();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The first 3 seconds, as for a pattern, or all of it, as for an input.
  const size_t limit = (size & 1) ? kelvarin::PATTERN_SAMPLES : kelvarin::ALL_FRAMES;
  try {
    const auto samples = kelvarin::loadAudioFile(path, limit);
    if (samples.empty() || samples.size() > limit) std::abort();
  } catch (const kelvarin::AudioFileError&) {
  }
  return 0;
}
