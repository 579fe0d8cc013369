#pragma once
#include <chrono>
#include <cstdint>

#include "platform/time_units.hpp"

namespace kelvarin::platform {

class Machine;

// Something of the host that the machine serves while the program runs: a
// front-end with its screen and keys, a key script, a live audio device.
class HostPeer {
 public:
  virtual ~HostPeer() = default;
  // Machine time of the next thing this peer has to do by itself (a scripted
  // key, a screen dump); NEVER when it only reacts.
  virtual uint64_t nextEventAt() const { return NEVER; }
  // Called at every waiting point of the program: hand over what is due
  // (keys, samples), redraw when it is time. May throw MachineQuit.
  virtual void service(Machine& machine) = 0;
  // With the real clock: block until host input may be there or the time is
  // up. Returns false when this peer has no input to wait for.
  virtual bool waitForInput(std::chrono::nanoseconds) { return false; }
  // Called once when the machine stops, however it stops.
  virtual void machineStopped(Machine&) {}
};

}  // namespace kelvarin::platform
