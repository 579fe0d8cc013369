#pragma once
// The machine's command line (the program itself reads none): front-end,
// clock, processor, key script and screen dumps, and the sound card with the
// sources of its inputs and its output.
#include <filesystem>
#include <string>

#include "host/machine/host_audio.hpp"
#include "host/machine/sound_card_options.hpp"
#include "platform/clock.hpp"

namespace CLI {
class App;
}

namespace kelvarin::host {

enum class FrontendKind { Automatic, Terminal, Window, Headless };
enum class ClockKind { Real, Virtual };

struct MachineConfig {
  // Screen and keyboard
  FrontendKind frontend = FrontendKind::Automatic;  // terminal when standard output is one
  std::filesystem::path keysFile;                   // empty: no key script
  std::filesystem::path screenAtExitFile;           // empty: no dump at the end
  bool testScreen = false;  // run the machine's test screen instead of the program

  // The folder whose files are DOS's files (patterns, log, check files);
  // empty: the current directory.
  std::filesystem::path dosDirectory;

  // Processor and clock
  ClockKind clock = ClockKind::Real;
  std::string startTime;  // "YYYY-MM-DD HH:MM:SS", virtual clock only; empty: now
  bool noMmx = false;
  std::string kernel;  // empty: the fastest supported implementation

  // Sound card and audio: the card's resources, its DSP version and the
  // sources of its inputs and output.
  SoundCardChoice soundCard;
  AudioChoices audio;
};

void addMachineOptions(CLI::App& app, MachineConfig& config);

// The --start-time value; throws std::invalid_argument that quotes the value
// and says what is wrong with it.
platform::LocalDateTime parseStartTime(const std::string& text);

// Examples and notes shown at the end of --help.
std::string machineHelpFooter();

}  // namespace kelvarin::host
