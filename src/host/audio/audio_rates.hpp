#pragma once
// The host side of the audio runs at the card's own rate. The card of this
// machine only ever asks for 6144 Hz; any other rate is met by taking the
// sample that is current at each moment (a zero-order hold, no filtering),
// which keeps the timing right without a resampler for a case that does not
// arise in practice.
#include <cstdint>

#include "base/constants.hpp"

namespace kelvarin::host {

inline constexpr uint32_t CARD_RATE_HZ = SAMPLE_RATE;
// The zero line of unsigned 8-bit sound: what silence is made of.
inline constexpr uint8_t SILENT_SAMPLE = 0x80;

// The index, in a stream at `toRateHz`, of the sample that is current when
// sample `index` of a stream at `fromRateHz` begins (both start together). A
// rate of 0, which no card programs, counts as the other rate.
constexpr uint64_t heldIndex(uint64_t index, uint32_t fromRateHz, uint32_t toRateHz) {
  if (fromRateHz == toRateHz || fromRateHz == 0 || toRateHz == 0) return index;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(index) * toRateHz / fromRateHz);
}

}  // namespace kelvarin::host
