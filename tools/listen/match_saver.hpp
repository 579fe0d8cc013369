#pragma once

// --save-matches DIR: the audio of each occurrence as a WAV file, of the program's
// format (6144 Hz unsigned 8-bit mono) for the slope method, 16-bit mono at the
// input's rate for the spectrum method, written safely into DIR under a name made of
// the pattern's name and the time its sound began. Whatever the name holds, the file
// lands in DIR itself.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "event_record.hpp"
#include "live_detection.hpp"

namespace kelvarin::listen {

class MatchSaver {
 public:
  // Makes DIR (and its parents) where it is missing, and removes the temporary files
  // that a killed run left there. Throws ToolError when DIR is not a directory that
  // can be written.
  explicit MatchSaver(std::filesystem::path directory);

  // Writes the samples (at `rateHz`); returns the file's path. Throws ToolError with
  // the reason (nothing is left behind then).
  std::filesystem::path save(std::string_view patternName, WallClock::time_point soundStart,
                             const MatchAudio& audio, uint32_t rateHz) const;

 private:
  std::filesystem::path directory_;
};

// "NAME-YYYYMMDD-HHMMSS.mmm.wav" in local time, the name reduced to letters, digits,
// '-', '_' and '.' (any other byte becomes '_'), never starting with '.', at most 64
// characters; `copy` 2, 3, ... adds "-2", "-3" before ".wav".
std::string matchFileName(std::string_view patternName, WallClock::time_point soundStart,
                          unsigned copy = 1);

// A WAV file of 6144 Hz unsigned 8-bit mono samples: the program's header with the
// sizes of these samples.
std::vector<uint8_t> cardWavFile(std::span<const uint8_t> samples);

}  // namespace kelvarin::listen
