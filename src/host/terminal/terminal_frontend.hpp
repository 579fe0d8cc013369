#pragma once
// The screen and keyboard of the machine in a terminal: text memory drawn
// with the 16 VGA colours, blinking cells and the code-page-437 glyphs, keys
// read in raw mode and handed to the keyboard controller as scan codes.
// Ctrl+] quits the machine at once. The terminal is given back as it was on
// every way out.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/host_peer.hpp"

namespace kelvarin::host {

inline constexpr int MIN_TERMINAL_COLUMNS = 80;
inline constexpr int MIN_TERMINAL_ROWS = 25;

// The terminal cannot be used (not a terminal, unknown type).
class TerminalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TerminalFrontend final : public platform::HostPeer {
 public:
  // Takes over the terminal on standard input and output; throws
  // TerminalError when there is none.
  TerminalFrontend();
  ~TerminalFrontend() override;
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  // Hands over the keys typed since the last call and redraws when it is
  // time; throws platform::MachineQuit on the quit chord or a hang-up.
  void service(platform::Machine& machine) override;
  // Blocks until a key may be there, the window changed size or the time is up.
  bool waitForInput(std::chrono::nanoseconds timeout) override;
  // Keeps the last text screen: once the terminal has been given back it is
  // printed there, as a DOS program's last screen stays on the display (the
  // start-up's refusals are read that way).
  void machineStopped(platform::Machine& machine) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string lastScreen_;
};

}  // namespace kelvarin::host
