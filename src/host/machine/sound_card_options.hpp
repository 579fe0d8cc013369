#pragma once
// The sound card's part of the machine's command line: its base port (or no
// card at all), interrupt line, 8-bit DMA channel and DSP version.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/sound_blaster16.hpp"

namespace CLI {
class App;
}

namespace kelvarin::host {

struct SoundCardChoice {
  bool present = true;  // --sb-port none: the machine has no sound card
  platform::SoundBlasterConfig config;
};

// --sb-port, --sb-irq, --sb-dma, --dsp-version.
void addSoundCardOptions(CLI::App& app, SoundCardChoice& card);

// "220", "240", "260", "280" (the base port in hex) or "none" (no card, no
// port). Throws std::invalid_argument with a message for the command line.
std::optional<uint16_t> parseBasePort(std::string_view text);
// "4.05" -> 4 and 5: a major number, a point and two minor digits. Throws
// std::invalid_argument with a message for the command line.
void parseDspVersion(std::string_view text, platform::SoundBlasterConfig& config);

}  // namespace kelvarin::host
