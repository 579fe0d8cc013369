#pragma once
// SIGINT, SIGTERM and SIGHUP stop the machine at its next waiting point, so
// that the terminal is given back and the screen-at-exit dump is written. A
// second signal of the same kind ends the process at once (a program that
// never waits).
#include <csignal>

#include "platform/host_peer.hpp"

namespace kelvarin::host {

class StopSignals final : public platform::HostPeer {
 public:
  StopSignals();  // installs the handlers; only one instance at a time
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Throws platform::MachineQuit once a signal has come.
  void service(platform::Machine&) override;
  // The signal that stopped the machine, or 0.
  int received() const;

 private:
  struct sigaction previous_[3];
};

}  // namespace kelvarin::host
