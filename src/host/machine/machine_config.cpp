/*
 * Declares the machine's command line to CLI11 and supplies the text that goes with its help.
 * addMachineOptions ties the options to fields of the caller's MachineConfig by reference, so the
 * fields are filled when the app parses, not when the function returns, and the config has to live
 * until then. Words and values are checked during that parse, --start-time through parseStartTime,
 * so a bad one ends as a parser error. The sound card and audio options come from functions of
 * their own, which fill their own parts of the same config.
 */
#include "host/machine/machine_config.hpp"

#include <CLI/CLI.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/printable_text.hpp"
#include "command_line/conventions.hpp"
#include "engine/kernel_implementations.hpp"
#include "platform/clock.hpp"

namespace kelvarin::host {

namespace {
// CLI11 gathers options under one heading when their group strings are equal. The headings follow
// the order in which options are added, not the order here: Files comes before Processor and
// clock.
constexpr const char* SCREEN_GROUP = "Screen and keyboard";
constexpr const char* CLOCK_GROUP = "Processor and clock";
constexpr const char* FILES_GROUP = "Files";
}  // namespace

// Puts the text as given in front of the reason, so the message stands on its own. Only
// std::invalid_argument is reworded; any other exception passes through unchanged.
platform::LocalDateTime parseStartTime(const std::string& text) {
  try {
    return platform::parseDateTime(text);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument("\"" + base::printableText(text) + "\" " + e.what());
  }
}

void addMachineOptions(CLI::App& app, MachineConfig& config) {
  // The parser's own messages quote what was given as it was.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    // The line breaks and the hint are joined on after printableText, which therefore sees the
    // parser's message alone.
    return base::printableText(e.what()) + "\nRun with --help for more information.\n";
  });
  // Screen and keyboard
  const std::vector<std::pair<std::string, FrontendKind>> frontends{
      {"terminal", FrontendKind::Terminal},
      {"window", FrontendKind::Window},
      {"headless", FrontendKind::Headless}};
  // The one table feeds both the conversion from word to FrontendKind and the alternatives shown
  // in the help, so a new pair reaches both. The description is written by hand and has to be
  // changed along with it.
  app.add_option("--frontend", config.frontend,
                 "terminal: the screen and keys of this terminal; window: a window of\n"
                 "its own (X11 or Wayland) with the exact pixels and real key releases;\n"
                 "headless: no screen, keys only from --keys. Default: terminal when\n"
                 "standard output is one")
      ->transform(command_line::choiceOf(frontends))
      ->option_text(command_line::alternatives(command_line::wordsOf(frontends)))
      ->group(SCREEN_GROUP);
  // Only the file's existence is checked during parsing; mistakes in the script itself do not show
  // up here.
  app.add_option("--keys", config.keysFile,
                 "key script (see below); the machine quits when it is over")
      ->check(CLI::ExistingFile)
      ->option_text("FILE")
      ->group(SCREEN_GROUP);
  // Has no existence check, unlike --keys, because this file is written by the run and need not be
  // there beforehand.
  app.add_option("--screen-at-exit", config.screenAtExitFile,
                 "write the text screen to FILE when the machine stops, however it stops")
      ->option_text("FILE")
      ->group(SCREEN_GROUP);
  app.add_flag("--test-screen", config.testScreen,
               "run the machine's test screen (glyphs, colours, keys) instead of the program")
      ->group(SCREEN_GROUP);

  // Files
  app.add_option("--dos-directory", config.dosDirectory,
                 "the folder whose files are the DOS files: where the program keeps its\n"
                 "patterns, log and check files. Default: the current directory. Other\n"
                 "paths on this command line stay relative to the current directory")
      ->check(CLI::ExistingDirectory)
      ->option_text("DIR")
      ->group(FILES_GROUP);

  // Processor and clock
  const std::vector<std::pair<std::string, ClockKind>> clocks{{"real", ClockKind::Real},
                                                              {"virtual", ClockKind::Virtual}};
  // transform rather than check, as the word has to be replaced by its ClockKind before it is
  // stored.
  app.add_option("--clock", config.clock,
                 "real: machine time is wall time (default); virtual: machine time jumps\n"
                 "to the next event whenever the program waits, so runs take no wall time")
      ->transform(command_line::choiceOf(clocks))
      ->option_text(command_line::alternatives(command_line::wordsOf(clocks)))
      ->group(CLOCK_GROUP);
  // parseStartTime is called only to see whether it throws; its result is dropped. The check sees
  // this one text and not the clock chosen, so it works the same whichever of --clock and
  // --start-time comes first. The help shows quotes because the value contains a space and must
  // reach the program as one argument.
  app.add_option("--start-time", config.startTime,
                 "local date and time at which the virtual clock starts (needs\n"
                 "--clock virtual). Default: now")
      ->check(command_line::acceptedBy([](const std::string& text) { parseStartTime(text); }))
      ->option_text("\"YYYY-MM-DD HH:MM:SS\"")
      ->group(CLOCK_GROUP);
  app.add_flag("--no-mmx", config.noMmx,
               "the processor reports no MMX, so the program takes its plain kernels")
      ->group(CLOCK_GROUP);
  // A CLI11 validator accepts with an empty string and rejects with any other, which becomes the
  // error message; the function's result is passed on as that answer. It runs during parsing, so
  // whatever selectKernelImplementation does has happened before parsing ends, and it does not run
  // when the option is absent. The empty second argument is the validator's description, so it
  // adds nothing to the help.
  app.add_option(
         "--kernel", config.kernel,
         "how the processor computes the fast kernels: " + engine::kernelImplementationNames() +
             ".\nDefault: the fastest this processor supports")
      ->check(CLI::Validator(
          [](std::string& name) { return engine::selectKernelImplementation(name); }, ""))
      ->option_text("NAME")
      ->group(CLOCK_GROUP);

  // Sound card and audio
  addSoundCardOptions(app, config.soundCard);
  // AudioChoices::realTime follows --clock, whose value is unknown until the app has parsed, so it
  // cannot be settled here.
  addAudioOptions(app, config.audio);
}

// The commands and key names listed here repeat by hand what LineParser::parse and
// platform::keyStrokeFromName accept; a change there needs one here too.
std::string machineHelpFooter() {
  // Raw literals print their line breaks and indentation exactly as they stand, and end at the
  // first closing parenthesis followed by a double quote, so the text must not contain that pair.
  // The audio text is set between two literals that bring their own blank lines.
  return R"(Key script (--keys), one command a line, times in seconds from the machine's start:
  wait SECONDS    time passes (fractions allowed)      screen FILE    write the text screen to FILE
  picture FILE    the screen as seen, as a PNG file
  key NAME        press and release a key              type TEXT      type each character of TEXT
  press NAME      hold a key down                      # ...          a comment
  release NAME    let it go
  Names: Enter Esc Up Down Left Right PgUp PgDn Home End Ins Del Backspace Tab Space Shift Ctrl
  Alt F1..F12, or one printable character. The machine quits once the last command is done and
  its keys have reached the program: end with a wait to let the program answer them.

In the terminal, Ctrl+] quits the machine at once. The terminal needs at least 80 x 25 cells;
it shows the graphics screen in braille dots with its text rows as text. The window shows every
pixel; closing it quits the machine.

)" + audioHelpFooter() +
         R"(

Exit status: the program's own return code when it ends by itself; 0 when the machine quits
(key script over, Ctrl+]); 128 + N after stop signal N (Ctrl+C in headless runs); 2 for a bad
command line, key script or terminal; 70 when the machine fails.

Examples:
  kelvarin
      run in this terminal, with the real clock
  kelvarin --frontend headless --clock virtual --keys demo.keys --screen-at-exit end.txt
      a scripted run without a screen; it takes no wall time and leaves its last screen in end.txt
  kelvarin --clock virtual --start-time "1998-05-04 09:30:00"
      the emulated PC believes it is that morning, and its time runs as the program waits
  kelvarin --sb-port 260 --sb-irq 10 --sb-dma 3
      the sound card set to other resources, which the program finds by itself
  kelvarin --sb-port none        kelvarin --dsp-version 3.02
      a PC without a sound card, or with one too old: the program refuses to start
  kelvarin --cd demo --mic device:NAME --output session.wav --audio-stats
      the demo recording on the CD input, a named capture device on the microphone input,
      the card's output into session.wav, and at exit how the live device kept up
  kelvarin --cd "device:Monitor of NAME" --output none --audio-log audio.log
      what the desktop plays on playback device NAME on the CD input, nothing played back
      into it, and the sound devices' reports also in audio.log)";
}

}  // namespace kelvarin::host
