#include "host/machine/stop_signals.hpp"

#include <stdexcept>

#include "platform/reentry.hpp"

namespace kelvarin::host {

namespace {
constexpr int SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can only reach state of this kind.
volatile std::sig_atomic_t receivedSignal = 0;
bool installed = false;

extern "C" void onStopSignal(int number) {
  if (receivedSignal == number) {
    std::signal(number, SIG_DFL);
    std::raise(number);
    return;
  }
  receivedSignal = number;
}
}  // namespace

StopSignals::StopSignals() {
  if (installed) throw std::logic_error("the stop signals are already caught");
  installed = true;
  receivedSignal = 0;
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait for input returns at once
  for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(SIGNALS[i], &previous_[i], nullptr);
  installed = false;
}

void StopSignals::service(platform::Machine&) {
  if (receivedSignal != 0) throw platform::MachineQuit{};
}

int StopSignals::received() const {
  return receivedSignal;
}

}  // namespace kelvarin::host
