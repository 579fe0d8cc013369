/*
 * Runs each of the 256 byte values through comparisonKeyFor and checks it against a small map of
 * acting codes, so that a code absent from the map must give ComparisonKey::None.
 */
#include "comparison/comparison_keys.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kelvarin {
namespace {

TEST(ComparisonKeyTable, OnlyTheSixCodesActAndReleasesOtherThanEscDoNothing) {
  const std::map<uint8_t, ComparisonKey> acting{
      {0x48, ComparisonKey::VolumeUp},         {0x50, ComparisonKey::VolumeDown},
      {0x49, ComparisonKey::ThresholdUp},      {0x51, ComparisonKey::ThresholdDown},
      {0x2E, ComparisonKey::ToggleCheckFiles}, {0x81, ComparisonKey::Stop},
  };
  // The counter is an int because a uint8_t would wrap from 255 back to 0 and the loop would never
  // end.
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto it = acting.find(static_cast<uint8_t>(code));
    EXPECT_EQ(comparisonKeyFor(static_cast<uint8_t>(code)),
              it == acting.end() ? ComparisonKey::None : it->second);
  }
  // Named out: the Esc press, the grey-key prefix, the modifiers.
  for (uint8_t code : {0x01, 0xE0, 0xE1, 0x2A, 0x36, 0x1D, 0x38, 0xC8, 0xAE})
    EXPECT_EQ(comparisonKeyFor(code), ComparisonKey::None) << int{code};
}

}  // namespace
}  // namespace kelvarin
