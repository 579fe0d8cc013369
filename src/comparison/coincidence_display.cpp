#include "comparison/coincidence_display.hpp"

#include <cstring>

#include "base/threshold.hpp"
#include "comparison/comparison_screen.hpp"
#include "comparison/date_time_text.hpp"
#include "comparison/detection_log.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "patterns/pattern_files.hpp"
#include "platform/services.hpp"
#include "platform/vga.hpp"

namespace kelvarin {

namespace {

uint32_t cellOffset(uint8_t row, uint8_t column) {
  return 2 * (uint32_t{row} * platform::TEXT_COLUMNS + column);
}

// One move of the cells in text memory; a coincidence keeps its blinking
// attribute on the way to the left.
void scrollStrip(const CoincidenceStrip& strip) {
  platform::Memory& memory = platform::machine().memory();
  std::memmove(memory.at(platform::TEXT_MEMORY + cellOffset(strip.row, strip.toColumn)),
               memory.at(platform::TEXT_MEMORY + cellOffset(strip.row, strip.fromColumn)),
               2 * size_t{strip.movedCells});
}

}  // namespace

void showSimilarity(uint16_t value, uint8_t patternIndex) {
  SharedState& s = state();
  const CoincidenceStrip& strip = coincidenceStrips[patternIndex];
  scrollStrip(strip);
  setCursor(strip.row, strip.valueColumn);
  printNumber(value, 2);
  const bool coincidence = reachesThreshold(value, s.threshold);
  paintCells(strip.row, strip.valueColumn, 2,
             coincidence ? ATTRIBUTE_BLINKING_BRIGHT_WHITE : ATTRIBUTE_LIGHT_GREY);
  if (!coincidence) return;

  setCursor(strip.countRow, strip.countColumn);
  const uint16_t count = ++s.coincidenceCounts[patternIndex];
  printNumber(count, 3);
  logCoincidence(patternIndex);
  if (s.checkFilesEnabled == 1) {
    s.checkFilePath[CHECK_PATH_PATTERN_AT] = static_cast<char>('1' + patternIndex);
    makeCheckFileName();
    // The coincidence is counted and logged whether or not its file is.
    if (!writeCheckFile()) showCheckFileNote();
  }
}

}  // namespace kelvarin
