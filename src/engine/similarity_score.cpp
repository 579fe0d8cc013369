#include "engine/similarity_score.hpp"

#include "base/constants.hpp"

namespace kelvarin::engine {

namespace {

// value x SCORE_SCALE / divisor, a half rounded up; the product needs 64 bits.
uint16_t scaledRatio(uint16_t value, uint32_t divisor) {
  const uint64_t product = static_cast<uint64_t>(value) * SCORE_SCALE;
  const uint64_t quotient = product / divisor;
  const uint64_t remainder = product % divisor;
  return static_cast<uint16_t>(2 * remainder >= divisor ? quotient + 1 : quotient);
}

}  // namespace

uint16_t similarityPercent(const SlotAccumulators& slot) {
  const uint32_t rest = slot.agreementSum - slot.agreementMax - slot.agreementMin;
  // Below 8 a quotient would not even fit 32 bits and the score means nothing; from
  // there on both ratios are taken modulo 2^16 like the differences below.
  if (rest < 8) return 0;
  const uint16_t lo = scaledRatio(slot.agreementMin, rest);
  const uint16_t hi = scaledRatio(slot.agreementMax, rest);
  const auto lowSide = static_cast<uint16_t>(100 - lo);
  const auto highSide = static_cast<uint16_t>(hi - 100);
  return static_cast<uint16_t>(static_cast<uint16_t>(lowSide + highSide) >> 1);
}

}  // namespace kelvarin::engine
