#pragma once

// Patterns for the spectrum method: a stretch of any recording at its own rate, its
// quiet ends cut away, written as a 16-bit mono WAV file.

#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::pattern {

struct SoundCutRequest {
  std::string input;
  std::optional<double> atSeconds;      // --at; without it, --find
  std::optional<double> lengthSeconds;  // --length (with --at; default: up to 10 s)
  std::string output;                   // empty: only say what would be cut
  bool force = false;
  std::string_view toolName;  // for what is said on the way
  bool quiet = false;         // nothing on standard output, the exit status only
  std::string plotFile;       // a picture of the recording and the sound, refused or not
};

// Returns the exit status; throws ToolError for trouble.
int cutSound(const SoundCutRequest& request);

}  // namespace kelvarin::pattern
