/*
 * Binds the generator to the shared lfsrState, so single values and whole fills advance the same
 * sequence.
 */
#include "perftest/program_generator.hpp"

#include <span>

#include "base/random_words.hpp"
#include "core/shared_state.hpp"

namespace kelvarin {

uint16_t nextRandomWord() {
  return nextRandomWord(state().lfsrState);
}

void fillRandomWords(uint16_t* area, uint16_t count) {
  fillRandomWords(std::span<uint16_t>(area, count), state().lfsrState);
}

}  // namespace kelvarin
