#pragma once
// The machine's screen in a window: text mode with the 8 x 16 font and its
// blinking cells and cursor, mode 12h pixel for pixel, both enlarged by the
// largest whole factor that fits the window. Keys go to the keyboard
// controller as they are pressed and released (make and break codes), so a
// program that acts on a release sees the real one. Closing the window quits
// the machine.
#include <chrono>
#include <memory>
#include <stdexcept>

#include "platform/host_peer.hpp"

namespace kelvarin::host {

// No window can be opened (no display, no video driver).
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WindowFrontend final : public platform::HostPeer {
 public:
  WindowFrontend();
  ~WindowFrontend() override;
  WindowFrontend(const WindowFrontend&) = delete;
  WindowFrontend& operator=(const WindowFrontend&) = delete;

  // Hands over the key events and redraws when it is time; throws
  // platform::MachineQuit when the window is closed.
  void service(platform::Machine& machine) override;
  bool waitForInput(std::chrono::nanoseconds timeout) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelvarin::host
