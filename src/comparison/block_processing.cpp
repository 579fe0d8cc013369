/*
 * Turns one block of bits into similarity values on the screen. The current selection decides
 * which kernel fills the accumulators and which slots are then scored.
 */
#include "comparison/block_processing.hpp"

#include "comparison/coincidence_display.hpp"
#include "comparison/comparison_screen.hpp"
#include "comparison/date_time_text.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "engine/block_dispatch.hpp"
#include "engine/similarity_score.hpp"

namespace kelvarin {

void processBlock() {
  SharedState& s = state();
  const engine::BlockDispatch dispatch =
      engine::blockDispatch(s.comparisonSelection, s.mmxPresent != 0);
  engine::runBlockKernel(dispatch.kernel, s.bitAreas, s.zeroBitTable, s.similarityAccumulators);

  // printCurrentTime only prints the stored text, so the text has to be renewed first.
  formatDateTime();
  printCurrentTime();

  // Each value is shown before the next one is computed.
  for (const engine::ScoredSlot& scored : dispatch.scoredSlots())
    showSimilarity(engine::similarityPercent(s.similarityAccumulators.slots[scored.slotIndex]),
                   scored.patternIndex);
}

}  // namespace kelvarin
