#pragma once
// The pseudo-random generator as the program uses it: one sequence for the
// whole run, kept in lfsrState, so every fill continues where the last ended.
#include <cstdint>

namespace kelvarin {

// The next generator value; lfsrState holds it afterwards.
uint16_t nextRandomWord();
// `count` successive values into `area`, lowest address first.
void fillRandomWords(uint16_t* area, uint16_t count);

}  // namespace kelvarin
