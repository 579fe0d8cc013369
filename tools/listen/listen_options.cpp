/*
 * Turns the command line into ListenOptions, or into an exit status when parsing already ends the
 * run. The two options whose values CLI11 is not left to read, a command of any length and an
 * optional prefix, are cut out of the arguments first; CLI11 then fills the remaining fields and a
 * few locals. After that the words are split into patterns and input, the rules that span several
 * options are checked, and seconds become milliseconds. Combinations that make no sense leave by
 * ToolError.
 */
#include "listen_options.hpp"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>

#include "common/command_line.hpp"
#include "common/pattern_arguments.hpp"
#include "detect/detector.hpp"

namespace kelvarin::listen {

namespace {

// Plain text handed to CLI11 as the description of the app. The limits in it, such as 64 patterns,
// 0.1 to 10 s or 64 KiB a run, are written out by hand, so a change to one of them has to be made
// here as well.
constexpr const char* HELP =
    "Listens without end and reports each sound that matches one of the patterns the\n"
    "moment it is known: one JSON object per line on standard output (or appended to\n"
    "--events FILE), and, if asked, the program's listing.lst, the matched audio, a\n"
    "command of yours and MQTT messages. Every 3-second block is compared with each\n"
    "pattern at every offset, as the program and kelvarin-scan do; a sound is reported\n"
    "once, with its value and the time it began: heard at once, final at most two blocks\n"
    "after its end. With --method spectrum it compares band spectra, then waveforms, at\n"
    "16 kHz instead, for short, high, quiet or slightly faster sounds: a pattern is any\n"
    "sound of 0.1 to 10 s, the input is taken at its own rate (a device at 16 kHz), a\n"
    "sound is reported (not heard early) within about 3 s of its end, with positions in\n"
    "the input's own samples.\n\n"
    "Patterns (1 to 64, each with -p) are the program's own pattern files or any sound\n"
    "file (its first 3 seconds; the whole sound with --method spectrum), named after\n"
    "the file unless --name names them. The input, the word after them, is the system's\n"
    "capture device (default, also when none is given), a named one (device:NAME),\n"
    "standard input (-: a WAV stream, read to its end whatever its header's length, or\n"
    "raw PCM with --raw s16le|u8|f32le:RATE:CHANNELS) or an audio file (as fast as it\n"
    "decodes, or at the real pace with --realtime). The older form, the patterns\n"
    "without -p and the input by --input, works as before.\n"
    "Standard input and files wait while detection is behind, so nothing of them is\n"
    "lost; a device does not, and what it loses is said on standard error. A device NAME\n"
    "that is not there is waited for (plugged in later), said once with the names of\n"
    "the devices there are.\n\n"
    "Events: started, heard (a sound is heard, within a third of a second of its end),\n"
    "occurrence (final, as kelvarin-scan reports it, with the heard events it confirms),\n"
    "withdrawn (a heard event that no occurrence confirms), status (every --status-every),\n"
    "input-lost, input-back, reloaded, reload-failed, stopped. SIGTERM and SIGINT stop\n"
    "after the block under way (stopped, exit 0); SIGHUP reads the patterns again and\n"
    "reopens the events file; the end of standard input or of the file ends the run.\n\n"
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
    "  kelvarin-listen -p doorbell.wav\n"
    "  arecord -f S16_LE -r 44100 | kelvarin-listen --events /var/lib/bell/events.jsonl "
    "-p bell.wav -\n"
    "  kelvarin-listen --threshold 35 -p alarm.wav --mqtt mqtt://localhost/home/alarm\n"
    "  kelvarin-listen -p bell.wav --mqtt mqtts://broker.lan/home/bell --mqtt-ca-file ca.pem "
    "--mqtt-discovery\n"
    "  kelvarin-listen -p bell.wav --save-matches matches --on-match notify-send Bell\n"
    "  kelvarin-listen -p bell.wav --http 8080     # then open http://127.0.0.1:8080/";

// A command needs a moment to start at all; status events closer than this would be a
// stream of their own; a day is longer than any wait a user means.
constexpr double MIN_TIMEOUT_SECONDS = 0.1;
// The least value other than 0. It is 10 ms after conversion, so no accepted interval rounds down
// to 0, which means no status events.
constexpr double MIN_STATUS_SECONDS = 0.01;
// The upper bound of both --on-match-timeout and --status-every; their help texts repeat it as a
// literal.
constexpr double LONGEST_SECONDS = 86400;

// Rounds to the nearest millisecond instead of cutting off: 1.005 * 1000 can come out just below
// 1005 as a double, and a plain cast would then give 1004.
std::chrono::milliseconds millisecondsOf(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

// The TLS files go with mqtts://, a key with its certificate; discovery with --mqtt,
// and a prefix that is a topic (a pattern file taken for the prefix is said so).
void checkMqttTlsAndDiscovery(ListenOptions& options) {
  const bool tls = options.mqtt && options.mqtt->starts_with("mqtts://");
  if ((options.mqttCaFile || options.mqttCertFile || options.mqttKeyFile) && !tls) {
    throw tools::ToolError(
        "--mqtt-ca-file, --mqtt-cert-file and --mqtt-key-file need --mqtt mqtts://...");
  }
  // Differs only when exactly one of the two is given; both or neither pass.
  if (options.mqttCertFile.has_value() != options.mqttKeyFile.has_value()) {
    throw tools::ToolError("--mqtt-cert-file and --mqtt-key-file go together");
  }
  if ((options.mqttDiscovery || options.mqttDiscoveryRemove) && !options.mqtt) {
    throw tools::ToolError("--mqtt-discovery and --mqtt-discovery-remove need --mqtt");
  }
  if (options.mqttDiscoveryRemove && !options.mqttDiscovery) {
    throw tools::ToolError("--mqtt-discovery-remove needs --mqtt-discovery");
  }
  // An empty optional means that the option was not given. A bare --mqtt-discovery already holds
  // the default prefix by now, and "--mqtt-discovery=" holds an empty string, which goes on to the
  // check below and is refused.
  if (!options.mqttDiscovery) return;
  const std::string& prefix = *options.mqttDiscovery;
  // '+' and '#' are MQTT's wildcards and cannot stand in a topic that is published to.
  // "home/assistant" passes; "/ha", "ha/" and "ha/+" do not.
  if (prefix.empty() || prefix.find_first_of("+#") != std::string::npos ||
      prefix.starts_with('/') || prefix.ends_with('/')) {
    throw tools::ToolError("--mqtt-discovery '" + prefix +
                           "': a prefix is a topic (not empty, no '+' or '#', no '/' at either "
                           "end)");
  }
}

}  // namespace

// Cuts the option, its words and the closing ';' out of the arguments and returns the words. From
// "-p bell.wav --on-match notify-send Bell ; -q" it returns "notify-send Bell" and leaves "-p
// bell.wav -q". Without the option the arguments stay as they are and the result is empty.
std::vector<std::string> takeOnMatchCommand(std::vector<std::string>& arguments) {
  const auto option = std::find(arguments.begin(), arguments.end(), "--on-match");
  if (option == arguments.end()) return {};
  // Only an argument that is exactly ";" ends the command; a semicolon inside a longer word
  // belongs to that word.
  const auto end = std::find(option + 1, arguments.end(), ";");
  std::vector<std::string> command(option + 1, end);
  // An empty result tells the caller that there is no command, so the option without any words has
  // to be refused here.
  if (command.empty()) {
    throw tools::ToolError("--on-match needs a command (--on-match COMMAND ARG... [;])");
  }
  // The words were copied above, so erasing them is harmless. The ';' goes with them if there is
  // one; without it end is already the end of the vector and must not be moved further.
  arguments.erase(option, end == arguments.end() ? end : end + 1);
  return command;
}

// Takes the first --mqtt-discovery out of the arguments and returns its prefix, or nothing if the
// option is absent. What the prefix looks like is checked later, in checkMqttTlsAndDiscovery.
std::optional<std::string> takeDiscoveryOption(std::vector<std::string>& arguments) {
  constexpr std::string_view OPTION = "--mqtt-discovery";
  for (auto at = arguments.begin(); at != arguments.end(); ++at) {
    if (*at == OPTION) {
      // The word after it is its prefix unless it is an option, a file or one of the
      // inputs' words (the input comes after the patterns: -p bell.wav default).
      const auto next = at + 1;
      // In "--mqtt-discovery ha -" the word "ha" is the prefix and "-" stays as the input; in
      // "--mqtt-discovery default" the word stays as the input and the default prefix is used. The
      // answer depends on the working directory: a word that names an existing file or directory
      // is left in place. The form with '=' avoids the guess.
      const bool prefixGiven = next != arguments.end() && !next->starts_with('-') &&
                               *next != "default" && !next->starts_with("device:") &&
                               !std::filesystem::exists(*next);
      std::string prefix = prefixGiven ? *next : DEFAULT_DISCOVERY_PREFIX;
      // Erasing invalidates the loop's iterators, so the prefix is copied before and the function
      // returns right after.
      arguments.erase(at, prefixGiven ? next + 1 : next);
      return prefix;
    }
    // Everything after the '=' is the prefix, even if it is empty or names a file:
    // "--mqtt-discovery=ha" gives "ha". Asking for the '=' also keeps --mqtt-discovery-remove from
    // matching; that flag is left for CLI11.
    if (at->starts_with(std::string(OPTION) + "=")) {
      std::string prefix = at->substr(OPTION.size() + 1);
      arguments.erase(at);
      return prefix;
    }
  }
  return std::nullopt;
}

// The int is the exit status when parseCommandLine has ended the run; the caller gets options only
// when all the checks have passed.
std::variant<ListenOptions, int> parseListenOptions(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ListenOptions options;
  // Has to come first: the words of the user's command may look like options of the listener, and
  // a "--mqtt-discovery" among them must stay with the command.
  options.onMatch = takeOnMatchCommand(arguments);
  options.mqttDiscovery = takeDiscoveryOption(arguments);

  // CLI11 keeps references to the variables bound below and writes them during parseCommandLine.
  // They must outlive that call, and until then they hold only their initial values.
  CLI::App app{HELP, "kelvarin-listen"};
  tools::PatternArguments patterns;
  tools::addPatternArguments(app, patterns, "SOURCE",
                             "with -p, the input: default (the default capture device), "
                             "device:NAME, - (standard input) or an audio file; without -p, "
                             "the patterns (PATTERN...)");
  // Stays an optional, without "default" filled in, so that an input given twice can be told from
  // one given once.
  std::optional<std::string> inputOption;
  app.add_option("--input", inputOption, "the input, where it is not given after -p PATTERN")
      ->option_text("SOURCE");
  tools::addMethodOption(app, options.method);
  app.add_option("--raw", options.raw,
                 "standard input is raw PCM of this form, e.g. s16le:44100:2 (encoding "
                 "s16le, u8 or f32le, rate, channels)")
      ->option_text("FORM");
  app.add_flag("--realtime", options.realtime, "play an input file at the real pace");
  // Silences standard output only: openEventsSink still opens its sink when --events names a file.
  app.add_flag("-q,--quiet", options.quiet,
               "no events on standard output: they go only where --events, --log, --mqtt, "
               "--http, --save-matches and --on-match send them");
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
  // A double, so that fractions are taken: 0.5 becomes 500 ms. The initial value is what holds
  // without the option, and the help text repeats it.
  double onMatchTimeoutSeconds = 10;
  app.add_option("--on-match-timeout", onMatchTimeoutSeconds,
                 "kill a command, and what it started, that runs longer than this many seconds "
                 "(0.1 to 86400, default 10)")
      ->option_text("SECONDS")
      ->check(command_line::aNumberIn(MIN_TIMEOUT_SECONDS, LONGEST_SECONDS));
  // 0 passes the check as a case of its own, while 0.005 is refused for being below the least
  // interval.
  double statusEverySeconds = 60;
  app.add_option("--status-every", statusEverySeconds,
                 "seconds between status events (0.01 to 86400, default 60; 0: none)")
      ->option_text("SECONDS")
      ->check(command_line::zeroOrANumberIn(MIN_STATUS_SECONDS, LONGEST_SECONDS));
  app.add_option("--mqtt", options.mqtt,
                 "publish every event to TOPIC, each pattern's heard, occurrence and withdrawn "
                 "events to TOPIC/NAME, the availability to TOPIC/availability; mqtts:// for TLS "
                 "(port 8883), the broker's certificate checked")
      ->option_text("mqtt[s]://HOST[:PORT]/TOPIC");
  app.add_option("--mqtt-user", options.mqttUser, "the broker's user name")->option_text("USER");
  app.add_option("--mqtt-password-file", options.mqttPasswordFile,
                 "the broker's password: the first line of FILE, which only its owner may "
                 "read")
      ->option_text("FILE");
  app.add_option("--mqtt-ca-file", options.mqttCaFile,
                 "mqtts://: the CA certificates (PEM) that the broker's certificate must be "
                 "signed by (default: the system's)")
      ->option_text("FILE");
  app.add_option("--mqtt-cert-file", options.mqttCertFile,
                 "mqtts://: the listener's own certificate (PEM), for a broker that asks for one")
      ->option_text("FILE");
  app.add_option("--mqtt-key-file", options.mqttKeyFile,
                 "mqtts://: the private key (PEM) of --mqtt-cert-file, which only its owner may "
                 "read")
      ->option_text("FILE");
  // Listed for --help; takeDiscoveryOption has taken it out of the arguments already.
  std::string discoveryShown;
  app.add_option("--mqtt-discovery", discoveryShown,
                 "announce the listener to Home Assistant (MQTT discovery under PREFIX, default "
                 "homeassistant): one device, an event entity and a value sensor per pattern, "
                 "an input sensor")
      ->option_text("[PREFIX]");
  app.add_flag("--mqtt-discovery-remove", options.mqttDiscoveryRemove,
               "on a clean stop, take the device out of Home Assistant again");
  // Kept as text for now: whether the address may be served depends on --http-allow-remote, which
  // can come later on the command line.
  std::optional<std::string> http;
  app.add_option("--http", http,
                 "serve a page of the values, occurrences and input, /events, /metrics and "
                 "/healthz at ADDRESS:PORT (a port alone: 127.0.0.1)")
      ->option_text("ADDRESS:PORT");
  app.add_flag("--http-allow-remote", options.httpAllowRemote,
               "let --http serve an address that other machines reach (the page has no "
               "password)");

  // The program name goes first, as in argv. The pointers reach into the strings of arguments, so
  // that vector must not change until the parsing is done.
  std::vector<char*> rest{argv[0]};
  for (std::string& argument : arguments) rest.push_back(argument.data());
  // A status here means that there is nothing left to run; no value means go on.
  if (const std::optional<int> status =
          tools::parseCommandLine(app, static_cast<int>(rest.size()), rest.data())) {
    return *status;
  }
  // No input at all is allowed, since "default" is filled in below, and at most one is. Without -p
  // none of the words is an input: they are all patterns, and the input can come only from
  // --input.
  const tools::PatternsAndInputs split =
      tools::patternsAndInputs(patterns, {.toolName = "kelvarin-listen",
                                          .inputWord = "input",
                                          .leastInputs = 0,
                                          .mostInputs = 1,
                                          .unmarkedFormInputs = 0});
  if (!split.inputs.empty() && inputOption) {
    throw tools::ToolError("give the input once: after -p PATTERN or with --input, not both");
  }
  options.patternFiles = split.patterns;
  options.names = patterns.names;
  options.thresholdSettings = patterns.thresholdSettings;
  // The word after the patterns comes first, then --input, then the default device; the check
  // above has ruled out that both were given.
  options.input = !split.inputs.empty() ? split.inputs.front() : inputOption.value_or("default");
  // Needs the input settled above: --raw without any input is refused as well, because the input
  // is then "default" and not "-".
  if (options.raw && options.input != "-") {
    throw tools::ToolError("--raw describes standard input; give - as the input as well");
  }
  if (options.mqttPasswordFile && !options.mqttUser) {
    throw tools::ToolError("--mqtt-password-file needs --mqtt-user");
  }
  if ((options.mqttUser || options.mqttPasswordFile) && !options.mqtt) {
    throw tools::ToolError("--mqtt-user and --mqtt-password-file need --mqtt");
  }
  checkMqttTlsAndDiscovery(options);
  // Looks at the text, because options.http is not filled until the checks are through.
  if (options.httpAllowRemote && !http) {
    throw tools::ToolError("--http-allow-remote needs --http");
  }
  // Resolves the host name and may wait for that; the mistakes checked above are reported before
  // any lookup.
  if (http) options.http = checkedHttpAddress(*http, options.httpAllowRemote);
  // The defaults come through here too: 10 becomes 10000 ms, 60 becomes 60000 ms, and a status
  // interval of 0 stays 0.
  options.onMatchTimeout = millisecondsOf(onMatchTimeoutSeconds);
  options.statusEvery = millisecondsOf(statusEverySeconds);
  return options;
}

}  // namespace kelvarin::listen
