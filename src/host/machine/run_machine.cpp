/*
 * Runs one program on an emulated machine and reduces however it ends to an exit status and an
 * optional message. runMachine loads the key script, picks the front-end and the clock, and passes
 * them to runOnMachine, which builds the host objects, attaches them to the machine and calls the
 * program through runProgram. Endings of the program come back as Outcome values, while setup
 * failures travel as exceptions that runMachine sorts into statuses. The declaration order in
 * runOnMachine matters, because its locals are destroyed in reverse.
 */
#include "host/machine/run_machine.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/printable_text.hpp"
#include "host/display/font_psf.hpp"
#include "host/display/screen_dump.hpp"
#include "host/machine/host_audio.hpp"
#include "host/machine/key_script.hpp"
#include "host/machine/key_script_peer.hpp"
#include "host/machine/stop_signals.hpp"
#include "host/terminal/terminal_frontend.hpp"
#include "host/window/window_frontend.hpp"
#include "platform/clock.hpp"
#include "platform/machine.hpp"
#include "platform/reentry.hpp"
#include "platform/sound_blaster16.hpp"

namespace kelvarin::host {

namespace {

// A problem with what the user asked for, found before the machine starts.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The default value stands for a quiet quit with status 0, which is what a plain `return {}`
// gives.
struct Outcome {
  int status = EXIT_MACHINE_QUIT;
  std::string message;  // for standard error; empty when there is nothing to say
};

// Automatic never picks the window. Only standard output is tested here: if it is a terminal but
// standard input is redirected, Terminal is still chosen, and its constructor then throws
// TerminalError.
FrontendKind chooseFrontend(FrontendKind asked) {
  if (asked != FrontendKind::Automatic) return asked;
  return isatty(STDOUT_FILENO) ? FrontendKind::Terminal : FrontendKind::Headless;
}

// A start time given with the real clock is refused instead of being silently ignored.
std::unique_ptr<platform::Clock> makeClock(const MachineConfig& config) {
  if (config.clock == ClockKind::Real) {
    if (!config.startTime.empty())
      throw UsageError("--start-time sets the virtual clock; add --clock virtual");
    return std::make_unique<platform::RealClock>();
  }
  platform::LocalDateTime start;
  try {
    // The invalid_argument from parseStartTime is rethrown as UsageError; otherwise runMachine
    // would take it for a machine failure and return 70 instead of 2.
    start = config.startTime.empty() ? platform::RealClock().localTime()
                                     : parseStartTime(config.startTime);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("--start-time: ") + e.what());
  }
  return std::make_unique<platform::VirtualClock>(start);
}

// Turns each way out of the program into an Outcome, so no exception leaves through the machine
// binding. A program that simply returns counts as a quit with status 0.
Outcome runProgram(const std::function<void()>& program, const StopSignals& signals) {
  try {
    program();
    return {};
  } catch (const platform::ProgramExit& e) {
    return {e.returnCode, ""};
  } catch (const platform::MachineQuit&) {
    // The same MachineQuit serves stop signals and ordinary quits, and the recorded signal tells
    // them apart: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    if (signals.received() != 0) return {EXIT_SIGNAL_BASE + signals.received(), ""};
    return {};
  } catch (const platform::Reentry&) {
    return {EXIT_MACHINE_FAILURE, "the program left through a re-entry point that it never set up"};
  } catch (const std::exception& e) {
    return {EXIT_MACHINE_FAILURE, e.what()};
  } catch (...) {
    return {EXIT_MACHINE_FAILURE, "the program failed with an unknown exception"};
  }
}

// Everything that lives while the machine runs. The peers are made before
// the machine, so that they outlive it; the terminal goes last of all.
Outcome runOnMachine(const MachineConfig& config, FrontendKind frontend,
                     std::optional<KeyScript> script, std::unique_ptr<platform::Clock> clock,
                     const std::function<void()>& program, AudioReports& audioReports) {
  // Read before the terminal is taken over, so a note about the font is seen.
  const platform::GlyphTable font = installedGlyphs();
  // Likewise a missing sound device; the sources and the sink outlive the card.
  AudioChoices audioChoices = config.audio;
  // The clock choice decides this, whatever value the configuration carried.
  audioChoices.realTime = config.clock == ClockKind::Real;
  if (!config.audio.logFile.empty()) audioReports.logTo(config.audio.logFile);
  HostAudio audio(audioChoices, audioReports);
  StopSignals signals;  // before the terminal: curses then leaves these signals to us
  std::unique_ptr<TerminalFrontend> terminal;
  if (frontend == FrontendKind::Terminal) {
    // Text written to standard error now would land in the middle of the curses screen.
    audioReports.hold();  // until runMachine has the terminal back
    terminal = std::make_unique<TerminalFrontend>();
  }
  std::unique_ptr<WindowFrontend> window;
  if (frontend == FrontendKind::Window) window = std::make_unique<WindowFrontend>();
  std::optional<KeyScriptPeer> scriptPeer;
  if (script)
    scriptPeer.emplace(std::move(*script));
  else if (!terminal && !window)
    std::cerr << "kelvarin: headless without --keys: no key reaches the program; "
                 "stop the machine with Ctrl+C\n";
  std::optional<ScreenAtExit> screenAtExit;
  if (!config.screenAtExitFile.empty())
    screenAtExit.emplace(std::filesystem::absolute(config.screenAtExitFile));

  platform::MachineOptions options;
  options.workingDirectory = config.dosDirectory.empty()
                                 ? std::filesystem::current_path()
                                 : std::filesystem::absolute(config.dosDirectory);
  options.hideMmx = config.noMmx;
  platform::Machine machine(std::move(clock), options);
  std::optional<platform::SoundBlasterSlot> soundCard;  // unplugged before the machine goes
  if (config.soundCard.present) {
    soundCard.emplace(machine, config.soundCard.config);
    attachAudio(soundCard->card(), audio);
  }
  machine.vga().setFont(font);
  machine.attachPeer(signals);
  machine.attachPeer(audio);  // closes the capture devices the card stopped listening to
  if (terminal) machine.attachPeer(*terminal);
  if (window) machine.attachPeer(*window);
  if (scriptPeer) machine.attachPeer(*scriptPeer);
  if (screenAtExit) machine.attachPeer(*screenAtExit);

  Outcome outcome;
  {
    // The binding covers the program's run only and is gone before the machine is told to stop.
    platform::MachineBinding binding(machine);
    outcome = runProgram(program, signals);
  }
  try {
    machine.stopped();
  } catch (const std::exception& e) {
    // An earlier message wins, since it names the first failure. An ending without one is
    // replaced, so return code 1 becomes 70 here.
    if (outcome.message.empty()) outcome = {EXIT_MACHINE_FAILURE, e.what()};
  }
  audio.finish();
  return outcome;
}

}  // namespace

int runMachine(const MachineConfig& config, const std::function<void()>& program) {
  Outcome outcome;
  // Declared outside the try block, so it outlives everything in runOnMachine and can still be
  // released after an exception.
  AudioReports audioReports(std::cerr);
  try {
    std::optional<KeyScript> script;
    // Loaded before any terminal or window is opened, so a bad script fails early.
    if (!config.keysFile.empty()) script = loadKeyScript(config.keysFile);
    const FrontendKind frontend = chooseFrontend(config.frontend);
    auto clock = makeClock(config);
    outcome =
        runOnMachine(config, frontend, std::move(script), std::move(clock), program, audioReports);
  } catch (const KeyScriptError& e) {
    outcome = {EXIT_BAD_USAGE, e.what()};
  } catch (const UsageError& e) {
    outcome = {EXIT_BAD_USAGE, e.what()};
  } catch (const TerminalError& e) {
    outcome = {EXIT_BAD_USAGE, e.what()};
  } catch (const WindowError& e) {
    outcome = {EXIT_BAD_USAGE, e.what()};
  } catch (const AudioSetupError& e) {
    outcome = {EXIT_BAD_USAGE, e.what()};
  } catch (const std::exception& e) {
    // Must stay last: UsageError derives from std::exception and would otherwise end here with
    // status 70.
    outcome = {EXIT_MACHINE_FAILURE, e.what()};
  }
  // Reached after a return and after a caught exception alike; both have already destroyed
  // runOnMachine's locals, the terminal front-end among them.
  audioReports.release();  // the terminal is given back by now
  if (!outcome.message.empty())
    std::cerr << "kelvarin: " << base::printableText(outcome.message) << '\n';
  return outcome.status;
}

}  // namespace kelvarin::host
