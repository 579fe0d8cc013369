#include "match_saver.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "base/block_file_format.hpp"
#include "base/temporary_files.hpp"
#include "base/unique_fd.hpp"
#include "common/command_line.hpp"
#include "common/safe_file.hpp"
#include "common/sound_wav.hpp"

namespace kelvarin::listen {

namespace {

constexpr size_t MAX_NAME_CHARACTERS = 64;
// Where the header holds the RIFF chunk's size and the data chunk's.
constexpr size_t RIFF_SIZE_AT = 4;
constexpr size_t DATA_SIZE_AT = 40;

void putLittleEndian32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  // Lowest byte first: 6144, or 0x1800, is stored as 00 18 00 00.
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Works byte by byte: "../a b" becomes "_._a_b". With '/' replaced, the name cannot lead out of
// the directory, and with a leading '.' replaced it is not a hidden file.
std::string safeNamePart(std::string_view name) {
  std::string part;
  for (const char c : name) {
    if (part.size() == MAX_NAME_CHARACTERS) break;
    // The cast matters: isalnum is undefined for the negative values a plain char can have.
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
                      (c == '.' && !part.empty());
    part += kept ? c : '_';
  }
  return part.empty() ? "match" : part;
}

}  // namespace

std::vector<uint8_t> cardWavFile(std::span<const uint8_t> samples) {
  std::vector<uint8_t> bytes(WAV_HEADER_SIZE + samples.size());
  std::copy(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end(), bytes.begin());
  std::copy(samples.begin(), samples.end(), bytes.begin() + WAV_HEADER_SIZE);
  const auto size = static_cast<uint32_t>(samples.size());
  // The RIFF size leaves out the 8 bytes of its own tag and size field; the data size is that of
  // the samples alone.
  putLittleEndian32(bytes, RIFF_SIZE_AT, WAV_HEADER_SIZE - 8 + size);
  putLittleEndian32(bytes, DATA_SIZE_AT, size);
  return bytes;
}

std::string matchFileName(std::string_view patternName, WallClock::time_point soundStart,
                          unsigned copy) {
  const auto sinceEpoch = soundStart.time_since_epoch();
  // Rounded down, not towards zero, so the milliseconds stay within 0 to 999 even before the
  // epoch: -0.25 s is -1 s and 750 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
  const std::time_t whole = seconds.count();
  std::tm local{};
  localtime_r(&whole, &local);
  char stamp[40];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis.count()));
  std::string name = safeNamePart(patternName) + stamp;
  if (copy > 1) name += "-" + std::to_string(copy);
  return name + ".wav";
}

MatchSaver::MatchSaver(std::filesystem::path directory) : directory_(std::move(directory)) {
  const std::string shown = "--save-matches '" + directory_.string() + "'";
  std::error_code error;
  if (std::filesystem::exists(directory_, error) &&
      !std::filesystem::is_directory(directory_, error)) {
    throw tools::ToolError(shown + " is not a directory");
  }
  // Made with its parents, as the umask allows (0755 as a rule).
  std::filesystem::create_directories(directory_, error);
  if (error) throw tools::ToolError(shown + " cannot be made: " + error.message());
  const base::UniqueFd fd(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::access(directory_.c_str(), W_OK | X_OK) != 0) {
    throw tools::ToolError(shown + ": no files can be written there");
  }
  // What a run that was killed while it saved a match left behind.
  base::removeStaleTemporaryFiles(fd.get());
}

std::filesystem::path MatchSaver::save(std::string_view patternName,
                                       WallClock::time_point soundStart,
                                       const MatchAudio& audio, uint32_t rateHz) const {
  struct {
    uint32_t rateHz;
    std::vector<uint8_t> operator()(const std::vector<uint8_t>& card) const {
      return cardWavFile(card);
    }
    std::vector<uint8_t> operator()(const std::vector<float>& sound) const {
      return tools::pcm16WavFile(sound, rateHz);
    }
  } wav{rateHz};
  const std::vector<uint8_t> bytes = std::visit(wav, audio);
  // Two occurrences within the same millisecond (two patterns, one sound) get copies.
  for (unsigned copy = 1;; ++copy) {
    const std::filesystem::path file = directory_ / matchFileName(patternName, soundStart, copy);
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() !=
        std::filesystem::file_type::not_found) {
      continue;
    }
    tools::writeFileSafely(file, bytes, false);
    return file;
  }
}

}  // namespace kelvarin::listen
