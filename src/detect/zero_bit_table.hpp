#pragma once

#include "engine/slope_bits.hpp"

namespace kelvarin::detect {

// The zero-bit table, built once for the whole process.
inline const engine::ZeroBitTable& zeroBitTable() {
  static const engine::ZeroBitTable table = [] {
    engine::ZeroBitTable t{};
    engine::buildZeroBitTable(t);
    return t;
  }();
  return table;
}

}  // namespace kelvarin::detect
