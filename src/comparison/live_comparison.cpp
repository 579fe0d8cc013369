#include "comparison/live_comparison.hpp"

#include <array>
#include <cstdint>

#include "audio/transfers.hpp"
#include "comparison/block_processing.hpp"
#include "comparison/comparison_keys.hpp"
#include "comparison/comparison_screen.hpp"
#include "comparison/detection_log.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "engine/slope_bits.hpp"
#include "patterns/pattern_files.hpp"
#include "perftest/block_timing.hpp"
#include "perftest/program_generator.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace {

using namespace platform;

constexpr std::array<const char*, 3> CHECK_DIRECTORIES{"check1", "check2", "check3"};

// Without MMX only the one-pattern kernel exists: the lowest selected
// pattern takes part, and savedSelection remembers the rest for the marks.
void restrictSelectionWithoutMmx() {
  SharedState& s = state();
  if (s.mmxPresent == 1) return;
  s.savedSelection = s.comparisonSelection;
  s.comparisonSelection = (s.comparisonSelection & 1) ? 1 : (s.comparisonSelection & 2) ? 2 : 4;
}

[[noreturn]] void refusePattern(uint8_t patternIndex, RefusalReason reason) {
  drawRefusal(patternIndex, reason);
  // The key stays waiting; the menu's redraw flushes it.
  while (!dosInputStatus()) {
  }
  clearScreen();
  restartPoint();
}

// The selected patterns take slots 1, 2, 3 in ascending pattern order. The
// patterns after a refused one are not read.
void preparePatterns() {
  SharedState& s = state();
  uint8_t slot = 0;
  for (uint8_t k = 0; k < 3; ++k) {
    if (!(s.comparisonSelection & (1u << k))) continue;
    // The file may have gone, or changed its size, since the menu was drawn.
    // The menu's own presence rule is applied again, and a read that does
    // not bring all samples refuses the pattern too: the slot is never built
    // from what sample buffer A held before.
    const char* name = PATTERN_FILE_NAMES[k];
    if (!checkPatternFile(name) || !readPatternFile(name))
      refusePattern(k, RefusalReason::FileUnreadable);
    engine::smoothSamples(s.sampleBufferA, PATTERN_SAMPLES - 2);
    engine::SlopeBits& area = s.bitAreas.patternBits[slot];
    engine::computeSlopeBits(s.sampleBufferA, area);
    if (engine::countZeroBits(area, s.zeroBitTable) >= ACCEPT_LIMIT)
      refusePattern(k, RefusalReason::TooLittleSignal);
    ++slot;
  }
}

// Failures are not reported: the directories normally exist already.
void makeCheckDirectories() {
  for (const char* name : CHECK_DIRECTORIES) dosMakeDirectory(name);
}

void startRecording() {
  SharedState& s = state();
  parkCursor();
  // The first block is compared against pseudo-random history.
  fillRandomWords(s.bitAreas.olderBlockBits.words.data(), SLOPE_WORDS);
  logComparisonStart();
  startComparisonCapture();
  s.blockReady = 0;
  installKeyHandler();
}

// Blocks and keys are served only at the waits of this loop (halt and the
// tick count), never while processBlock runs, so a block that completes
// during the work waits at the interrupt controller and is handled late;
// newestBlockBits never changes under a kernel.
[[noreturn]] void blockLoop() {
  SharedState& s = state();
  for (;;) {
    while ((s.blockReady & 1) == 0) halt();
    // The tick count is read before the flag is cleared: reading it may
    // serve a block that has only just completed, and clearing afterwards
    // makes that block the one processed now, instead of a second pass over
    // bits the kernel has already moved on.
    noteBlockStart();
    s.blockReady = 0;
    processBlock();
    showPerformance(performancePercent());
  }
}

}  // namespace

void runComparison() {
  engine::buildZeroBitTable(state().zeroBitTable);
  drawPreparingScreen();
  dosFlushKeyboard();
  restrictSelectionWithoutMmx();
  preparePatterns();
  makeCheckDirectories();
  drawComparisonScreen();
  startRecording();
  blockLoop();
}

}  // namespace kelvarin
