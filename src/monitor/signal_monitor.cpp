#include "monitor/signal_monitor.hpp"

#include "platform/reentry.hpp"

namespace kelvarin {

// Placeholder until the monitor exists: back to the menu in text mode.
void runSignalMonitor() { throw platform::Reentry{platform::ReentryPoint::RestartInTextMode}; }

}  // namespace kelvarin
