#include "listen_options.hpp"

#include <CLI/CLI.hpp>

#include <cmath>

#include "common/command_line.hpp"
#include "detect/detector.hpp"

namespace kelvarin::listen {

namespace {

constexpr const char* HELP =
    "Listens without end and reports each sound that matches one of the patterns the\n"
    "moment it is known: one JSON object per line on standard output (or appended to\n"
    "--events FILE), and, if asked, the program's listing.lst, the matched audio, a\n"
    "command of yours and MQTT messages. Every 3-second block is compared with each\n"
    "pattern at every offset, as the program and kelvarin-scan do; a sound is reported\n"
    "once, with its value and the time it began, at most two blocks after its end.\n"
    "With --method spectrum it compares band spectra, then waveforms, at 16 kHz instead,\n"
    "for short, high, quiet or slightly faster sounds: a pattern is any sound of 0.1 to\n"
    "10 s, the input is taken at its own rate (a device at 16 kHz), a sound is reported\n"
    "about 3 s after its end at most, with positions in the input's own samples.\n\n"
    "Patterns (1 to 64) are the program's own pattern files or any sound file (its first\n"
    "3 seconds; the whole sound with --method spectrum), named after the file unless\n"
    "--name names them. The input is the system's capture device (default), a named\n"
    "one (device:NAME), standard input (-: a WAV stream, read to its end whatever its\n"
    "header's length, or raw PCM with --raw s16le|u8|f32le:RATE:CHANNELS) or an audio\n"
    "file (as fast as it decodes, or at the real pace with --realtime). Standard input\n"
    "and files wait while detection is behind, so nothing of them is lost; a device\n"
    "does not, and what it loses is said on standard error. A device NAME that is not\n"
    "there is waited for (plugged in later), said once with the names of the devices\n"
    "there are.\n\n"
    "Events: started, occurrence, status (every --status-every), input-lost, input-back,\n"
    "reloaded, reload-failed, stopped. SIGTERM and SIGINT stop after the block under way\n"
    "(stopped, exit 0); SIGHUP reads the patterns again and reopens the events file; the\n"
    "end of standard input or of the file ends the run.\n\n"
    "--on-match takes the rest of the line, or up to a lone ';', as the command and its\n"
    "arguments. It runs without a shell, with the occurrence in KELVARIN_* variables\n"
    "(KELVARIN_NAME, KELVARIN_VALUE, KELVARIN_START, ...) and as a JSON line on its\n"
    "standard input; its output goes to standard error (64 KiB a run at most), and what\n"
    "it leaves running is ended with it. No output ever holds up detection: each has a\n"
    "queue of its own, and what does not fit is dropped, counted and said.\n\n"
    "--http serves a live page of each pattern's values and the occurrences, the events\n"
    "as server-sent events (/events), Prometheus metrics (/metrics) and /healthz; only\n"
    "on a loopback address unless --http-allow-remote.\n\n"
    "Exit status: 0 after a clean stop (a signal, or the end of the input), found or\n"
    "not; 2 trouble (bad usage, an unreadable or refused pattern, an input that is not\n"
    "sound or fails, a file that ends before its header says, a file that cannot be\n"
    "written, events that could not be written).\n\n"
    "Examples:\n"
    "  kelvarin-listen doorbell.wav\n"
    "  arecord -f S16_LE -r 44100 | kelvarin-listen --events /var/lib/bell/events.jsonl "
    "bell.wav --input -\n"
    "  kelvarin-listen --threshold 35 alarm.wav --mqtt mqtt://localhost/home/alarm\n"
    "  kelvarin-listen bell.wav --save-matches matches --on-match notify-send Bell\n"
    "  kelvarin-listen bell.wav --http 8080     # then open http://127.0.0.1:8080/";

// A command needs a moment to start at all; status events closer than this would be a
// stream of their own; a day is longer than any wait a user means.
constexpr double MIN_TIMEOUT_SECONDS = 0.1;
constexpr double MIN_STATUS_SECONDS = 0.01;
constexpr double LONGEST_SECONDS = 86400;

std::chrono::milliseconds millisecondsOf(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

}  // namespace

std::vector<std::string> takeOnMatchCommand(std::vector<std::string>& arguments) {
  const auto option = std::find(arguments.begin(), arguments.end(), "--on-match");
  if (option == arguments.end()) return {};
  const auto end = std::find(option + 1, arguments.end(), ";");
  std::vector<std::string> command(option + 1, end);
  if (command.empty()) {
    throw tools::ToolError("--on-match needs a command (--on-match COMMAND ARG... [;])");
  }
  arguments.erase(option, end == arguments.end() ? end : end + 1);
  return command;
}

std::variant<ListenOptions, int> parseListenOptions(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ListenOptions options;
  options.onMatch = takeOnMatchCommand(arguments);

  CLI::App app{HELP, "kelvarin-listen"};
  app.add_option("patterns", options.patternFiles, "PATTERN...: one to 64 patterns")->required();
  tools::addPatternOptions(app, options.names, options.thresholdSettings);
  tools::addMethodOption(app, options.method);
  app.add_option("--input", options.input,
                 "default, device:NAME, - (standard input) or an audio file")
      ->option_text("SOURCE")
      ->capture_default_str();
  app.add_option("--raw", options.raw,
                 "standard input is raw PCM of this form, e.g. s16le:44100:2 (encoding "
                 "s16le, u8 or f32le, rate, channels)")
      ->option_text("FORM");
  app.add_flag("--realtime", options.realtime, "play an input file at the real pace");
  app.add_option("--events", options.eventsFile,
                 "append the events to FILE, each line synced to disk (default: standard "
                 "output)")
      ->option_text("FILE");
  app.add_option("--log", options.logFile,
                 "also keep the program's detection log, e.g. listing.lst")
      ->option_text("FILE");
  app.add_option("--save-matches", options.saveMatches,
                 "write each occurrence's audio (its sound and 1 s either side) as a WAV file "
                 "into DIR (made if missing)")
      ->option_text("DIR");
  // Listed for --help; takeOnMatchCommand has taken it out of the arguments already.
  std::vector<std::string> onMatchShown;
  app.add_option("--on-match", onMatchShown,
                 "run COMMAND ARG... for each occurrence (the rest of the line, or up to a "
                 "lone ';')")
      ->option_text("COMMAND ARG...");
  double onMatchTimeoutSeconds = 10;
  app.add_option("--on-match-timeout", onMatchTimeoutSeconds,
                 "kill a command, and what it started, that runs longer than this many seconds "
                 "(0.1 to 86400, default 10)")
      ->option_text("SECONDS")
      ->check(command_line::aNumberIn(MIN_TIMEOUT_SECONDS, LONGEST_SECONDS));
  double statusEverySeconds = 60;
  app.add_option("--status-every", statusEverySeconds,
                 "seconds between status events (0.01 to 86400, default 60; 0: none)")
      ->option_text("SECONDS")
      ->check(command_line::zeroOrANumberIn(MIN_STATUS_SECONDS, LONGEST_SECONDS));
  app.add_option("--mqtt", options.mqtt,
                 "publish every event to TOPIC and the availability to TOPIC/availability")
      ->option_text("mqtt://HOST[:PORT]/TOPIC");
  app.add_option("--mqtt-user", options.mqttUser, "the broker's user name")->option_text("USER");
  app.add_option("--mqtt-password-file", options.mqttPasswordFile,
                 "the broker's password: the first line of FILE, which only its owner may "
                 "read")
      ->option_text("FILE");
  std::optional<std::string> http;
  app.add_option("--http", http,
                 "serve a page of the values, occurrences and input, /events, /metrics and "
                 "/healthz at ADDRESS:PORT (a port alone: 127.0.0.1)")
      ->option_text("ADDRESS:PORT");
  app.add_flag("--http-allow-remote", options.httpAllowRemote,
               "let --http serve an address that other machines reach (the page has no "
               "password)");

  std::vector<char*> rest{argv[0]};
  for (std::string& argument : arguments) rest.push_back(argument.data());
  if (const std::optional<int> status =
          tools::parseCommandLine(app, static_cast<int>(rest.size()), rest.data())) {
    return *status;
  }
  if (options.patternFiles.size() > detect::MAX_PATTERNS) {
    throw tools::ToolError("at most " + std::to_string(detect::MAX_PATTERNS) +
                           " patterns can be compared, " +
                           std::to_string(options.patternFiles.size()) + " were given");
  }
  if (options.raw && options.input != "-") {
    throw tools::ToolError("--raw describes standard input; give --input - as well");
  }
  if (options.mqttPasswordFile && !options.mqttUser) {
    throw tools::ToolError("--mqtt-password-file needs --mqtt-user");
  }
  if ((options.mqttUser || options.mqttPasswordFile) && !options.mqtt) {
    throw tools::ToolError("--mqtt-user and --mqtt-password-file need --mqtt");
  }
  if (options.httpAllowRemote && !http) {
    throw tools::ToolError("--http-allow-remote needs --http");
  }
  if (http) options.http = checkedHttpAddress(*http, options.httpAllowRemote);
  options.onMatchTimeout = millisecondsOf(onMatchTimeoutSeconds);
  options.statusEvery = millisecondsOf(statusEverySeconds);
  return options;
}

}  // namespace kelvarin::listen
