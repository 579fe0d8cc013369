#pragma once
// Plays a key script on the machine: at each command's script time the keys
// go to the keyboard controller and the screen dumps are written. When the
// script has run out (last line, waits included) and the keyboard controller
// has handed every scripted key to the program, the machine quits.
#include <cstddef>
#include <cstdint>

#include "host/machine/key_script.hpp"
#include "platform/host_peer.hpp"

namespace kelvarin::host {

class KeyScriptPeer final : public platform::HostPeer {
 public:
  // How long after the script's end the machine quits even when the program
  // has not taken its last keys (a keyboard handler that never reads them).
  static constexpr double KEY_DRAIN_LIMIT_SECONDS = 1.0;

  explicit KeyScriptPeer(KeyScript script) : script_(std::move(script)) {}

  uint64_t nextEventAt() const override;
  // Throws platform::MachineQuit when the script is over.
  void service(platform::Machine& machine) override;

 private:
  KeyScript script_;
  size_t next_ = 0;
  bool reachedEnd_ = false;
};

}  // namespace kelvarin::host
