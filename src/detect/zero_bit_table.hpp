#pragma once

#include "engine/slope_bits.hpp"

namespace kelvarin::detect {

// The zero-bit table, built once for the whole process.
inline const ZeroBitTable& zeroBitTable() {
  static const ZeroBitTable table = [] {
    ZeroBitTable t{};
    buildZeroBitTable(t);
    return t;
  }();
  return table;
}

}  // namespace kelvarin::detect
