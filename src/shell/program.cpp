#include "shell/program.hpp"

#include "audio/dsp.hpp"
#include "core/shared_state.hpp"
#include "platform/reentry.hpp"
#include "platform/services.hpp"
#include "platform/vga.hpp"
#include "shell/main_menu.hpp"
#include "shell/startup.hpp"
#include "shell/voice_clip.hpp"

namespace kelvarin {

namespace p = platform;

namespace {

// Everything from here on runs from this frame, where the stack stood at
// entry (savedStack): a re-entry unwinds whatever the action had nested,
// interrupt handlers included, back to the loop of runProgram.
[[noreturn]] void continueAt(p::ReentryPoint point) {
  if (point == p::ReentryPoint::MenuKeyLoop) runMenuKeyLoop();
  if (point == p::ReentryPoint::RestartInTextMode) p::biosSetVideoMode(p::VIDEO_MODE_TEXT);
  runRestartPoint();
}

}  // namespace

void exitProgram() {
  SharedState& s = state();
  restoreMixerSnapshot();
  p::disableInterrupts();
  p::dosSetVector(s.cardConfig.irqVector, s.savedIrqVector);
  p::enableInterrupts();
  p::dosTerminate(PROGRAM_RETURN_CODE);
}

void runProgram() {
  initialiseSharedState(voiceClip());
  p::ReentryPoint next = p::ReentryPoint::RestartInTextMode;
  try {
    runStartup();
  } catch (const p::Reentry& reentry) {
    next = reentry.point;
  }
  for (;;) {
    try {
      continueAt(next);
    } catch (const p::Reentry& reentry) {
      next = reentry.point;
      // An action ended from inside an interrupt handler leaves the flag as
      // the handler had it; the stack switch is done with interrupts off and
      // ends with them on.
      p::disableInterrupts();
      p::enableInterrupts();
    }
  }
}

}  // namespace kelvarin
