/*
 * Each function throws a platform::Reentry naming its point, so destructors of the abandoned calls
 * run; a noexcept function among them would terminate the program.
 */
#include "core/reentry_points.hpp"

#include "core/shared_state.hpp"
#include "platform/reentry.hpp"

namespace kelvarin {

namespace p = platform;

// With the stack segment at 0x30000, the capture buffer must start by 0x2B800.
static_assert(PROGRAM_STACK_TOP.segment * 16u >= uint32_t{CAPTURE_SEGMENT} * 16 + PATTERN_SAMPLES,
              "the stack lies behind the capture buffer");
static_assert(PROGRAM_STACK_TOP.physical() < CONVENTIONAL_MEMORY_END,
              "the stack lies in conventional memory");

void restartPoint() {
  throw p::Reentry{p::ReentryPoint::RestartPoint};
}

void restartInTextMode() {
  throw p::Reentry{p::ReentryPoint::RestartInTextMode};
}

void menuKeyLoop() {
  throw p::Reentry{p::ReentryPoint::MenuKeyLoop};
}

}  // namespace kelvarin
