/*
 * Three of the four functions end an action by throwing the re-entry point it leaves for.
 * runProgram catches it outside the action's frames and goes on there, so nothing after such a
 * call runs.
 */
#include "shell/reentry_points.hpp"

#include "audio/dsp.hpp"
#include "platform/reentry.hpp"
#include "platform/services.hpp"
#include "shell/shared_state.hpp"

namespace kelvarin {

namespace p = platform;

static_assert(PROGRAM_STACK_TOP.segment * 16u >= uint32_t{CAPTURE_SEGMENT} * 16 + PATTERN_SAMPLES,
              "the stack lies behind the capture buffer");
static_assert(PROGRAM_STACK_TOP.physical() < 0xA0000, "the stack lies in conventional memory");

void restartPoint() {
  throw p::Reentry{p::ReentryPoint::RestartPoint};
}

void restartInTextMode() {
  throw p::Reentry{p::ReentryPoint::RestartInTextMode};
}

void menuKeyLoop() {
  throw p::Reentry{p::ReentryPoint::MenuKeyLoop};
}

void exitProgram() {
  SharedState& s = state();
  restoreMixerSnapshot();
  // No card interrupt may arrive while its vector is being exchanged.
  p::disableInterrupts();
  p::dosSetVector(s.cardConfig.irqVector, s.savedIrqVector);
  p::enableInterrupts();
  p::dosTerminate(1);
}

}  // namespace kelvarin
