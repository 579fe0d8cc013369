/*
 * Turns pattern files, names and threshold settings into the patterns a detector takes.
 * patternNames comes first, because patternThresholds looks its settings up by those names;
 * loadDetectorPatterns then joins files, names and thresholds by index. Each file is read by
 * loadPatternSamples and judged by acceptedPattern. The first problem throws, so a caller never
 * gets a partial list.
 */
#include "common/pattern_loading.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>

#include "base/block_file_format.hpp"
#include "base/printable_text.hpp"
#include "common/command_line.hpp"
#include "detect/stream_position.hpp"
#include "host/audio/audio_file.hpp"

namespace kelvarin::tools {

namespace {

std::string inQuotes(const std::string& text) {
  return "'" + text + "'";
}

}  // namespace

bool isProgramBlockFile(std::span<const uint8_t> bytes) {
  // The size is compared first, so that std::equal cannot run past the end of a shorter file.
  return bytes.size() == BLOCK_FILE_BYTES &&
         std::equal(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end(), bytes.begin());
}

std::optional<std::array<uint8_t, PATTERN_SAMPLES>> programFileSamples(
    const std::filesystem::path& file) {
  std::error_code error;
  // The error codes keep a missing or unreadable file from throwing here: it simply counts as not
  // the program's own. Checking the size first also avoids reading a large recording into memory.
  if (!std::filesystem::is_regular_file(file, error) ||
      std::filesystem::file_size(file, error) != BLOCK_FILE_BYTES || error) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // Checks the bytes actually read, as the file may have changed since its size was asked. The
  // copy below relies on a block file holding no more than the header and PATTERN_SAMPLES bytes,
  // or it would overrun the array.
  if (!isProgramBlockFile(bytes)) return std::nullopt;
  std::array<uint8_t, PATTERN_SAMPLES> samples{};
  std::copy(bytes.begin() + WAV_HEADER_SIZE, bytes.end(), samples.begin());
  return samples;
}

std::array<uint8_t, PATTERN_SAMPLES> loadPatternSamples(const std::filesystem::path& file) {
  // A block file's samples are taken byte for byte; other files go through the audio decoder.
  if (const auto samples = programFileSamples(file)) return *samples;
  std::array<uint8_t, PATTERN_SAMPLES> samples{};
  const std::vector<uint8_t> decoded = loadAudioFile(file, PATTERN_SAMPLES);
  // Only too little sound is refused, as a longer file gives its first 3 s. A file that decodes to
  // 12288 samples, 2 s at 6144 Hz, ends here. The count of rises is 0 because the pattern was
  // never prepared.
  if (decoded.size() < PATTERN_SAMPLES) {
    throw PatternRefused("pattern " + inQuotes(file.string()) + " is refused: it is " +
                             detect::secondsText(static_cast<int64_t>(decoded.size())) +
                             " s long, a pattern is 3 s (" + std::to_string(PATTERN_SAMPLES) +
                             " samples at 6144 Hz)",
                         RefusalReason::tooShort, 0);
  }
  std::copy(decoded.begin(), decoded.end(), samples.begin());
  return samples;
}

Refusal refusalOf(std::span<const uint8_t, PATTERN_SAMPLES> samples,
                  const std::optional<PatternOrigin>& origin) {
  std::optional<SourceSound> source;
  // With an origin, the explanation rests on the sound in the original file, read again from the
  // same stretch; without one, only the card's samples are left to explain it.
  if (origin) source = readSourceStretch(origin->file, origin->firstSample, PATTERN_SAMPLES);
  return explainRefusal(samples, source ? *source : sourceOfCardSamples(samples));
}

detect::PreparedPattern acceptedPattern(std::span<const uint8_t, PATTERN_SAMPLES> samples,
                                        const std::string& what,
                                        const std::optional<PatternOrigin>& origin) {
  const detect::PreparedPattern pattern = detect::preparePattern(samples);
  if (!pattern.accepted()) {
    // The source is read again only for a refused pattern, so accepted ones don't pay for it.
    const Refusal refusal = refusalOf(samples, origin);
    throw PatternRefused(refusalMessage(what, refusal, pattern), refusal.reason, pattern.rises());
  }
  return pattern;
}

std::string givenPatternName(const std::string& given) {
  if (given.empty()) throw ToolError("a pattern's name must not be empty");
  // A name that escaping would change is refused, not altered, so the user's own name appears in
  // results exactly as typed. A name taken from a file is escaped instead, see patternNames.
  if (base::printableText(given) != given) {
    throw ToolError("the name " + base::quotedText(given) +
                    " is refused: a pattern's name must be printable UTF-8 text, without "
                    "control characters");
  }
  return given;
}

std::vector<std::string> patternNames(const std::vector<std::string>& files,
                                      const std::vector<std::string>& given) {
  // Fewer names than files is fine: they go to the first files and the rest use their stems. For
  // a.wav and b.wav with the one name "door", the result is "door" and "b".
  if (given.size() > files.size()) {
    throw ToolError(std::to_string(given.size()) + " names were given for " +
                    std::to_string(files.size()) + " patterns");
  }
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string stem = std::filesystem::path(files[i]).stem().string();
    if (i >= given.size() && stem.empty()) {
      throw ToolError("pattern " + inQuotes(files[i]) + " needs a name that is not empty (--name)");
    }
    std::string name = i < given.size() ? givenPatternName(given[i]) : base::printableText(stem);
    // Compares the final names, so a given name can also clash with a later file's stem. Names
    // must be unique because patternThresholds finds a pattern by name and would stop at the
    // first.
    if (!seen.insert(name).second) {
      throw ToolError("two patterns are called " + inQuotes(name) +
                      "; give them different names with --name");
    }
    names.push_back(std::move(name));
  }
  return names;
}

// defaultThreshold goes in as the caller's default and comes out as the last plain N, if there was
// one.
std::vector<uint16_t> patternThresholds(const std::vector<std::string>& names,
                                        const std::vector<std::string>& settings,
                                        uint16_t& defaultThreshold) {
  auto number = [](const std::string& text, const std::string& setting) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: from_chars stops at the x of "12x" without an error, so
    // the end is compared too. It takes no sign or leading space for an unsigned value, and
    // reports overflow as an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > MAX_THRESHOLD) {
      throw ToolError("--threshold " + inQuotes(setting) +
                      ": the threshold must be a whole number from 0 to " +
                      std::to_string(MAX_THRESHOLD));
    }
    return static_cast<uint16_t>(value);
  };
  // The plain form first, so that it is the default whatever the order.
  for (const std::string& setting : settings) {
    if (setting.find('=') == std::string::npos) defaultThreshold = number(setting, setting);
  }
  std::vector<uint16_t> thresholds(names.size(), defaultThreshold);
  for (const std::string& setting : settings) {
    // Splits at the last equals sign, as a name may hold one itself: "a=b=20" sets 20 for the
    // pattern "a=b".
    const size_t equals = setting.rfind('=');
    if (equals == std::string::npos) continue;
    const std::string name = setting.substr(0, equals);
    // The stored names are in printable form, so the typed one is converted before the search;
    // otherwise a name taken from a file with escaped bytes could not be matched by its raw
    // spelling.
    const auto found = std::find(names.begin(), names.end(), base::printableText(name));
    if (found == names.end()) {
      std::string known;
      for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
      throw ToolError("--threshold " + inQuotes(setting) + ": no pattern is called " +
                      inQuotes(name) + " (patterns: " + known + ")");
    }
    // Settings apply in order, so the last one for a name wins.
    thresholds[static_cast<size_t>(found - names.begin())] =
        number(setting.substr(equals + 1), setting);
  }
  return thresholds;
}

std::vector<detect::DetectorPattern> loadDetectorPatterns(const std::vector<std::string>& files,
                                                          const std::vector<std::string>& names,
                                                          const std::vector<uint16_t>& thresholds) {
  std::vector<detect::DetectorPattern> patterns;
  for (size_t i = 0; i < files.size(); ++i) {
    // The three vectors run in parallel: names and thresholds need an entry for each file. The
    // origin starts at sample 0 because loadPatternSamples reads from the start of the file.
    const detect::PreparedPattern prepared = acceptedPattern(
        loadPatternSamples(files[i]), "pattern " + inQuotes(files[i]), PatternOrigin{files[i], 0});
    patterns.push_back({names[i], prepared.bits, thresholds[i]});
  }
  return patterns;
}

}  // namespace kelvarin::tools
