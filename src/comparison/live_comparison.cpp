#include "comparison/live_comparison.hpp"

#include "platform/reentry.hpp"

namespace kelvarin {

// Placeholder until the comparison exists: back to the redrawn menu.
void runComparison() { throw platform::Reentry{platform::ReentryPoint::RestartPoint}; }

}  // namespace kelvarin
