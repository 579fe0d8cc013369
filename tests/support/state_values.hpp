#pragma once
// The record's typed fields next to the plain numbers that tests state their
// expectations in (menu item 2, source 1), and printed as those numbers when
// an expectation fails.
#include <ostream>

#include "core/shared_state.hpp"

namespace kelvarin {

constexpr bool operator==(MenuItem item, int number) {
  return static_cast<int>(item) == number;
}
constexpr bool operator==(SignalSource source, int number) {
  return static_cast<int>(source) == number;
}
inline void PrintTo(MenuItem item, std::ostream* out) {
  *out << static_cast<int>(item);
}
inline void PrintTo(SignalSource source, std::ostream* out) {
  *out << static_cast<int>(source);
}

}  // namespace kelvarin
