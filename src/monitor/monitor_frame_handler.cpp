#include "monitor/monitor_frame_handler.hpp"

#include <algorithm>

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "core/card_registers.hpp"
#include "core/keys.hpp"
#include "core/shared_state.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;

namespace {
constexpr uint16_t HALF_FRAME = MONITOR_SAMPLES / 2;

// Whether the key stops the capture; Up, Down, F and R have their effect
// here already.
bool applyKey(SharedState& s, uint8_t character, uint8_t scanCode) {
  if (character == keys::EXTENDED) {
    if (scanCode == keys::SCAN_UP && s.inputVolume < MAX_INPUT_VOLUME) {
      ++s.inputVolume;
      return true;
    }
    if (scanCode == keys::SCAN_DOWN && s.inputVolume > 0) {
      --s.inputVolume;
      return true;
    }
    return false;
  }
  switch (character) {
    case keys::ESC:
    case keys::CARRIAGE_RETURN:
      return true;
    case 'F':
    case 'f':
      ++s.monitorFilter;
      return true;
    case 'R':
    case 'r':
      ++s.monitorRedLine;
      return true;
    default:
      return false;
  }
}
}  // namespace

void monitorFrameHandler() {
  SharedState& s = state();
  p::enableInterrupts();
  endCardInterrupt();
  const auto half = (s.blockToggle & 1) ? HALF_FRAME : 0;
  std::copy_n(s.monitorDmaBuffer.begin() + half, HALF_FRAME, s.monitorFrame.begin() + half);
  if (half != 0) s.blockReady = 1;
  ++s.blockToggle;
  // Keys are looked at from the interrupt that completes a frame until the
  // foreground has drawn it and cleared the flag.
  if (s.blockReady == 0) return;
  s.monitorKey = 0;
  const auto key = p::biosKeyStatus();
  if (!key) return;
  p::dosFlushKeyboard();  // taken, whether it is handled or not
  if (!applyKey(s, key->character, key->scanCode)) return;
  s.monitorKey = static_cast<uint16_t>(key->scanCode << 8 | key->character);
  writeDsp(card::DSP_EXIT_AUTO_INIT_8BIT);
  maskCardDmaChannel();
}

}  // namespace kelvarin
