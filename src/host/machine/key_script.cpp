/*
 * Turns the text of a key script into a list of timed commands. parseKeyScript cuts the text at
 * line breaks and hands the lines in order, with their numbers, to one LineParser, which keeps the
 * script time and the commands gathered so far. A wait only moves that time on; the other commands
 * are stored with the time reached when their line is read. finish comes last and once, because it
 * moves the result out. The first mistake throws KeyScriptError, so a caller gets a whole script
 * or none.
 */
#include "host/machine/key_script.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/printable_text.hpp"
#include "platform/pc_keys.hpp"
#include "platform/time_units.hpp"

namespace kelvarin::host {

namespace {

// Longer than any run anyone scripts, short enough that machine time cannot
// overflow.
constexpr double MAX_SCRIPT_SECONDS = 1e7;

// Used in messages only: platform::keyStrokeFromName decides what is accepted, so a name added
// here is not thereby understood.
constexpr std::string_view KEY_NAMES_HELP =
    "names are Enter, Esc, Up, Down, Left, Right, PgUp, PgDn, Home, End, Ins, Del, Backspace, "
    "Tab, Space, Shift, Ctrl, Alt, F1..F12 or one printable character";

// Carriage return counts as blank because lines are cut at '\n' alone: in a file with CR LF line
// ends each line still carries its '\r', which trim then drops.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Text of the script in double quotes, as the messages quote it; built piece
// by piece, as GCC 12 warns wrongly on "\"" + s + "\"".
std::string inQuotes(std::string_view text) {
  std::string quoted(1, '"');
  quoted += base::printableText(text);
  quoted += '"';
  return quoted;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Holds references to the source name and the base directory, not copies, so both must outlive the
// parser.
class LineParser {
 public:
  LineParser(const std::string& source, const std::filesystem::path& base)
      : source_(source), base_(base) {}

  void parse(std::string_view line, int number) {
    line_ = number;
    line = trim(line);
    // '#' starts a comment only as the first character after blanks: "key #" still names the #
    // key.
    if (line.empty() || line.front() == '#') return;
    // The argument loses its outer blanks but keeps the inner ones: "type  a  b " types "a  b". A
    // line without a blank is all command, with an empty argument that the handlers reject.
    const size_t split = line.find_first_of(" \t");
    const std::string_view command = line.substr(0, split);
    const std::string_view argument =
        split == std::string_view::npos ? std::string_view{} : trim(line.substr(split));
    if (command == "wait")
      wait(argument);
    else if (command == "key")
      keys(argument, command, Stroke::Both);
    else if (command == "press")
      keys(argument, command, Stroke::Press);
    else if (command == "release")
      keys(argument, command, Stroke::Release);
    else if (command == "type")
      type(argument);
    else if (command == "screen")
      screen(argument);
    else if (command == "picture")
      picture(argument);
    else
      fail("unknown command " + inQuotes(command) +
           "; commands are wait, key, press, release, type, screen and picture");
  }

  KeyScript finish() {
    // Taken after the last line, so a closing wait counts although it adds no command: "key a"
    // then "wait 2" gives one command at 0 and an end at 2 seconds.
    script_.endAt = now();
    return std::move(script_);
  }

 private:
  enum class Stroke { Press, Release, Both };

  [[noreturn]] void fail(const std::string& message) const {
    throw KeyScriptError(base::printableText(source_) + ":" + std::to_string(line_) + ": " +
                         message);
  }

  uint64_t now() const { return platform::unitsFromSeconds(seconds_); }

  void add(ScriptAction action, std::vector<uint8_t> codes, std::filesystem::path file = {}) {
    script_.commands.push_back({now(), line_, action, std::move(codes), std::move(file)});
  }

  void wait(std::string_view argument) {
    if (argument.empty()) fail("wait needs a number of seconds, such as \"wait 1.5\"");
    double seconds = 0;
    // from_chars ignores the locale, so the decimal sign is a point everywhere. It stops at the
    // first character that does not fit, so "1.5s" is caught by comparing `end`. It also reads
    // "inf" and "nan"; a NaN would pass both range checks below, as its comparisons are false,
    // hence isfinite.
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), seconds);
    if (error != std::errc{} || end != argument.data() + argument.size() || !std::isfinite(seconds))
      fail(inQuotes(argument) + " is not a number of seconds");
    if (seconds < 0) fail("wait cannot go back in time: " + base::printableText(argument));
    seconds_ += seconds;
    // The limit is on the sum of all waits, and is checked before any later command can convert
    // that sum to time units.
    if (seconds_ > MAX_SCRIPT_SECONDS) fail("the script waits longer than 10,000,000 seconds");
  }

  platform::KeyStroke key(std::string_view name, std::string_view command) const {
    if (name.empty())
      fail(std::string(command) + " needs a key name; " + std::string(KEY_NAMES_HELP));
    // The whole argument is looked up first; the search for a blank only picks the better message,
    // so "key hello world" points to the type command.
    if (auto stroke = platform::keyStrokeFromName(name)) return *stroke;
    if (name.find_first_of(" \t") != std::string_view::npos)
      fail(std::string(command) + " takes one key name; to type text use \"type\"");
    fail("unknown key name " + inQuotes(name) + "; " + std::string(KEY_NAMES_HELP));
  }

  void keys(std::string_view name, std::string_view command, Stroke stroke) {
    const platform::KeyStroke k = key(name, command);
    std::vector<uint8_t> codes;
    auto append = [&](const std::vector<uint8_t>& v) {
      codes.insert(codes.end(), v.begin(), v.end());
    };
    switch (stroke) {
      case Stroke::Both:
        codes = platform::strokeCodes(k);
        break;
      // Shift encloses the key across the two commands: press sends Shift down and then the key
      // down, release sends the key up and then Shift up. In another order the key would be down
      // for a moment without its Shift.
      case Stroke::Press:
        if (k.shift) append(platform::makeCodes(platform::keys::LEFT_SHIFT));
        append(platform::makeCodes(k.key));
        break;
      case Stroke::Release:
        append(platform::breakCodes(k.key));
        if (k.shift) append(platform::breakCodes(platform::keys::LEFT_SHIFT));
        break;
    }
    add(ScriptAction::Keys, std::move(codes));
  }

  // The codes of all characters go into one command with one time, in text order. A character that
  // cannot be typed throws before anything is added.
  void type(std::string_view text) {
    if (text.empty()) fail("type needs the text to type");
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const auto stroke =
          base::isPrintableAscii(c) ? platform::keyStrokeFor(text[i]) : std::nullopt;
      if (!stroke)
        fail("cannot type " + describeCharacter(text, i) + ": no key of a US keyboard gives it");
      const auto one = platform::strokeCodes(*stroke);
      codes.insert(codes.end(), one.begin(), one.end());
    }
    add(ScriptAction::Keys, std::move(codes));
  }

  // The whole UTF-8 character that starts at `i`, quoted, for the message.
  static std::string describeCharacter(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (base::isAsciiControl(lead)) return "a control character";
    // The lead byte tells the length of a UTF-8 character: 0xC3, which starts "é", gives 2 and
    // 0xE2, which starts "€", gives 3. A stray continuation byte (0x80 to 0xBF) gives 1, and
    // substr stops at the end of the text if the character is cut short.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return inQuotes(text.substr(i, length));
  }

  void screen(std::string_view file) {
    if (file.empty()) fail("screen needs the name of the file to write");
    // An absolute `file` replaces the base directory, as operator/ does for paths. Normalising
    // works on the text alone and does not touch the disk: "shots/../end.txt" becomes end.txt in
    // the base directory.
    add(ScriptAction::Screen, {}, (base_ / std::filesystem::path(file)).lexically_normal());
  }

  void picture(std::string_view file) {
    if (file.empty()) fail("picture needs the name of the PNG file to write");
    add(ScriptAction::Picture, {}, (base_ / std::filesystem::path(file)).lexically_normal());
  }

  const std::string& source_;
  const std::filesystem::path& base_;
  int line_ = 0;
  double seconds_ = 0;  // summed as seconds so that many short waits do not gather rounding
  KeyScript script_;
};

}  // namespace

KeyScript parseKeyScript(std::string_view text, const std::string& sourceName,
                         const std::filesystem::path& baseDirectory) {
  LineParser parser(sourceName, baseDirectory);
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    parser.parse(text.substr(0, end), ++number);
    // Needed for a last line without a line break: npos + 1 wraps to 0, so remove_prefix would
    // take nothing away and the same line would be parsed for ever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parser.finish();
}

KeyScript loadKeyScript(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string named = "the key script " + inQuotes(file.string());
  if (!in) throw KeyScriptError("cannot read " + named);
  std::ostringstream text;
  // An empty file leaves an empty string, which parses to a script without commands that ends at
  // time 0.
  text << in.rdbuf();
  if (in.bad()) throw KeyScriptError("cannot read " + named);
  return parseKeyScript(text.str(), file.string(), std::filesystem::current_path());
}

}  // namespace kelvarin::host
