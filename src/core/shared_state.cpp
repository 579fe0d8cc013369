/*
 * Builds the shared record at a fixed physical address and works out its place, and the capture
 * buffer's, afresh on each call; initialiseSharedState must run before either accessor.
 */
#include "core/shared_state.hpp"

#include <algorithm>
#include <new>

#include "platform/machine.hpp"

namespace kelvarin {

SharedState& state() {
  return *std::launder(
      reinterpret_cast<SharedState*>(platform::machine().memory().at(STATE_PHYSICAL)));
}

void initialiseSharedState(std::span<const uint8_t> voiceClip) {
  static_assert(alignof(SharedState) <= 4096);
  auto* s = new (platform::machine().memory().at(STATE_PHYSICAL)) SharedState{};
  s->captureSegment = CAPTURE_SEGMENT;
  // The clip fills buffer A, then B: 20,000 bytes split into 18,432 and 1,568, and whatever
  // exceeds both buffers is dropped.
  const size_t inA = std::min<size_t>(voiceClip.size(), PATTERN_SAMPLES);
  std::copy_n(voiceClip.begin(), inA, s->sampleBufferA.begin());
  const size_t inB = std::min<size_t>(voiceClip.size() - inA, PATTERN_SAMPLES);
  std::copy_n(voiceClip.begin() + static_cast<std::ptrdiff_t>(inA), inB, s->sampleBufferB.begin());
}

std::span<uint8_t, PATTERN_SAMPLES> captureBuffer() {
  return std::span<uint8_t, PATTERN_SAMPLES>(
      platform::machine().memory().at(uint32_t{state().captureSegment} << 4), PATTERN_SAMPLES);
}

}  // namespace kelvarin
