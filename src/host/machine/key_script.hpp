#pragma once
// Key scripts: what a scripted run types and when it looks at the screen.
// One command a line; lines starting with "#" and blank lines are ignored.
//
//   wait SECONDS    time passes (fractions allowed)
//   key NAME        the key is pressed and released
//   press NAME      the key goes down (Shift around it for a shifted character)
//   release NAME    the key comes up
//   type TEXT       each character pressed and released, with Shift where needed
//   screen FILE     the screen is written to FILE (see screen_dump.hpp)
//   picture FILE    the screen as the user sees it is written to FILE as PNG
//                   (see picture.hpp)
//
// Names are those of platform::keyStrokeFromName: Enter, Esc, Up, Down, Left,
// Right, PgUp, PgDn, Home, End, Ins, Del, Backspace, Tab, Space, Shift, Ctrl,
// Alt, F1..F12, or one printable character. Commands happen at script time,
// which starts at 0 with the machine and moves on only by "wait".
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::host {

enum class ScriptAction { Keys, Screen, Picture };

struct ScriptCommand {
  uint64_t at = 0;  // machine time units since the machine started
  int line = 0;
  ScriptAction action = ScriptAction::Keys;
  std::vector<uint8_t> scanCodes;    // Keys: sent to the keyboard controller in order
  std::filesystem::path screenFile;  // Screen and Picture: absolute
};

struct KeyScript {
  std::vector<ScriptCommand> commands;  // in script order, so `at` never decreases
  uint64_t endAt = 0;                   // script time after the last line, waits included
};

// "keys.txt:3: unknown key name ..." : the file, the line and what is wrong.
class KeyScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Relative screen files are taken relative to `baseDirectory`.
KeyScript parseKeyScript(std::string_view text, const std::string& sourceName,
                         const std::filesystem::path& baseDirectory);

// Reads and parses the file; screen files are relative to the process's
// current directory.
KeyScript loadKeyScript(const std::filesystem::path& file);

}  // namespace kelvarin::host
