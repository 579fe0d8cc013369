/*
 * Turns the four sound card options into a SoundCardChoice. The parsers for the base port and the
 * DSP version report bad text by throwing, and each runs twice: once as the option's check and
 * once in the callback that stores the result. The interrupt line and DMA channel are checked
 * against lists of words instead. An option that is not given leaves its field at the default.
 */
#include "host/machine/sound_card_options.hpp"

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "command_line/conventions.hpp"

namespace kelvarin::host {

namespace {
constexpr const char* CARD_GROUP = "Sound card";
constexpr const char* VERSION_FORM =
    "write the DSP version as MAJOR.MINOR with two minor digits, "
    "like 4.05 or 3.02";

// Empty text is refused, which makes ".05" and "4." fail in parseDspVersion. Signs and blanks are
// refused as well.
bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}
}  // namespace

// An empty optional is a valid answer here, meaning "none"; bad text throws instead.
std::optional<uint16_t> parseBasePort(std::string_view text) {
  std::string word(text);
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold.
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "none") return std::nullopt;
  // The word is matched as text, not converted, so "0x220" is refused although "220" stands for
  // 0x220.
  constexpr std::pair<std::string_view, uint16_t> PORTS[] = {
      {"220", 0x220}, {"240", 0x240}, {"260", 0x260}, {"280", 0x280}};
  for (const auto& [name, port] : PORTS)
    if (word == name) return port;
  throw std::invalid_argument("the card's base port is 220, 240, 260, 280 or none, not " + word);
}

// Writes to the config only after every check has passed, so a throw leaves it unchanged.
void parseDspVersion(std::string_view text, platform::SoundBlasterConfig& config) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) throw std::invalid_argument(VERSION_FORM);
  const std::string_view major = text.substr(0, point);
  const std::string_view minor = text.substr(point + 1);
  // The minor part needs exactly two digits: "4.5" is refused. So is "4.0.5", whose minor part
  // would be "0.5".
  if (!allDigits(major) || !allDigits(minor) || minor.size() != 2)
    throw std::invalid_argument(VERSION_FORM);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(major.data(), major.data() + major.size(), value);
  // The major part may have any number of digits, so two limits apply: "300" converts but exceeds
  // 255, and a number too big for unsigned makes from_chars report an error.
  if (error != std::errc() || end != major.data() + major.size() || value > 255)
    throw std::invalid_argument("the DSP major version must be 0 to 255");
  config.dspMajor = static_cast<uint8_t>(value);
  // For "4.05" this gives 0 * 10 + 5 = 5. The largest result is 99.
  config.dspMinor = static_cast<uint8_t>((minor[0] - '0') * 10 + (minor[1] - '0'));
}

// The callbacks hold a reference to the card and run during the parse, so the card must live until
// then.
void addSoundCardOptions(CLI::App& app, SoundCardChoice& card) {
  app.add_option_function<std::string>(
         "--sb-port",
         [&card](const std::string& text) {
           const std::optional<uint16_t> port = parseBasePort(text);
           // "none" only clears the flag; the base port keeps its earlier value.
           card.present = port.has_value();
           if (port) card.config.basePort = *port;
         },
         "the card's base port (hex); none: the machine has no sound card.\nDefault: 220")
      ->check(command_line::acceptedBy([](const std::string& text) { parseBasePort(text); }))
      ->option_text("220|240|260|280|none")
      ->group(CARD_GROUP);
  const std::vector<std::string> lines{"2", "5", "7", "10"};
  const std::vector<std::string> channels{"0", "1", "3"};
  app.add_option_function<int>(
         "--sb-irq", [&card](int irq) { card.config.irq = static_cast<uint8_t>(irq); },
         "the card's interrupt line (10 is on the second interrupt\ncontroller). Default: 5")
      ->check(command_line::oneOf(lines))
      ->option_text(command_line::alternatives(lines))
      ->group(CARD_GROUP);
  app.add_option_function<int>(
         "--sb-dma", [&card](int channel) { card.config.dma8 = static_cast<uint8_t>(channel); },
         "the card's 8-bit DMA channel. Default: 1")
      ->check(command_line::oneOf(channels))
      ->option_text(command_line::alternatives(channels))
      ->group(CARD_GROUP);
  app.add_option_function<std::string>(
         "--dsp-version", [&card](const std::string& text) { parseDspVersion(text, card.config); },
         "the version the card's DSP reports; the program wants 4.00 or\nlater. Default: 4.05")
      ->check(command_line::acceptedBy([](const std::string& text) {
        // A check must not change the real configuration, so the parsed version goes into a
        // throwaway one.
        platform::SoundBlasterConfig scratch;
        parseDspVersion(text, scratch);
      }))
      ->option_text("MAJOR.MINOR")
      ->group(CARD_GROUP);
}

}  // namespace kelvarin::host
