#pragma once
// Bytes from a terminal in raw mode, decoded into PC keys: printable
// characters, control characters as Ctrl with their letter, and the escape
// sequences of the common terminals (xterm, the Linux console, rxvt, tmux)
// for arrows, Home/End, Ins/Del, PgUp/PgDn and F1..F12. A lone Esc is told
// from the start of a sequence by a short pause after it.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/pc_keys.hpp"

namespace kelvarin::host {

// Ctrl+] (byte 0x1D), which the program never sees: it quits the machine.
inline constexpr uint8_t QUIT_CHORD_BYTE = 0x1D;

struct TerminalKey {
  platform::KeyStroke stroke{};
  bool control = false;
  bool quit = false;  // the host chord, not a key
  friend bool operator==(const TerminalKey& a, const TerminalKey& b) {
    return a.stroke.key == b.stroke.key && a.stroke.shift == b.stroke.shift &&
           a.control == b.control && a.quit == b.quit;
  }
};

// The scan codes of the key's press and release (a terminal reports no
// releases, so the break follows the make), wrapped in Ctrl when held.
std::vector<uint8_t> terminalKeyCodes(const TerminalKey& key);

class TerminalKeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // Terminals send a sequence in one write; a human does not follow Esc by
  // "[" within this time.
  static constexpr std::chrono::milliseconds ESCAPE_PAUSE{30};

  // The keys that the bytes complete; an unfinished sequence waits for more.
  std::vector<TerminalKey> feed(std::span<const uint8_t> bytes, Clock::time_point now);
  // What an unfinished sequence means once the pause has passed (a lone Esc).
  std::vector<TerminalKey> flush(Clock::time_point now);
  bool waiting() const { return !pending_.empty(); }
  Clock::time_point waitingSince() const { return pendingSince_; }

 private:
  void decode(std::vector<TerminalKey>& out, Clock::time_point now);

  std::vector<uint8_t> pending_;
  Clock::time_point pendingSince_{};
};

}  // namespace kelvarin::host
