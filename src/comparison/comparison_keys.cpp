#include "comparison/comparison_keys.hpp"

#include "audio/dsp.hpp"
#include "comparison/detection_log.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace {

using namespace platform;

constexpr uint8_t KEYBOARD_VECTOR = 0x09;
constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
constexpr uint16_t KEYBOARD_SYSTEM_PORT = 0x61;
constexpr uint8_t KEYBOARD_ACKNOWLEDGE = 0x80;
constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;
constexpr uint16_t DMA_SINGLE_MASK_PORT = 0x0A;
constexpr uint8_t DMA_MASK_CHANNEL = 0x04;
constexpr uint8_t DSP_HALT_8BIT_DMA = 0xD0;

constexpr uint8_t MAX_VOLUME = 31;
constexpr uint8_t MAX_THRESHOLD = 99;

void showVolume() {
  programInput();
  setCursor(5, 39);
  printNumber(state().inputVolume, 2);
  parkCursor();
}

void showThreshold() {
  setCursor(7, 39);
  printNumber(state().threshold, 2);
  parkCursor();
}

void showCheckFiles() {
  setCursor(6, 39);
  printText(state().checkFilesEnabled == 1 ? "Yes$" : "No $");
  parkCursor();
}

void act(ComparisonKey key) {
  SharedState& s = state();
  switch (key) {
    case ComparisonKey::VolumeUp:
      if (s.inputVolume < MAX_VOLUME) {
        ++s.inputVolume;
        showVolume();
      }
      return;
    case ComparisonKey::VolumeDown:
      if (s.inputVolume > 0) {
        --s.inputVolume;
        showVolume();
      }
      return;
    case ComparisonKey::ThresholdUp:
      if (s.threshold < MAX_THRESHOLD) {
        ++s.threshold;
        showThreshold();
      }
      return;
    case ComparisonKey::ThresholdDown:
      if (s.threshold > 0) {
        --s.threshold;
        showThreshold();
      }
      return;
    case ComparisonKey::ToggleCheckFiles:
      s.checkFilesEnabled ^= 1;
      showCheckFiles();
      return;
    case ComparisonKey::Stop:
      stopComparison();
    case ComparisonKey::None:
      return;
  }
}

}  // namespace

void comparisonKeyHandler() {
  const uint8_t scanCode = in8(KEYBOARD_DATA_PORT);
  const uint8_t system = in8(KEYBOARD_SYSTEM_PORT);
  out8(KEYBOARD_SYSTEM_PORT, system | KEYBOARD_ACKNOWLEDGE);
  out8(KEYBOARD_SYSTEM_PORT, system & static_cast<uint8_t>(~KEYBOARD_ACKNOWLEDGE));
  // The BIOS handler is not chained: the key ends here.
  act(comparisonKeyFor(scanCode));
  out8(PIC_COMMAND_PORT, END_OF_INTERRUPT);
}

void installKeyHandler() {
  state().savedKeyboardVector = dosGetVector(KEYBOARD_VECTOR);
  dosSetVector(KEYBOARD_VECTOR, handlerAddress(&comparisonKeyHandler));
}

void removeKeyHandler() {
  dosSetVector(KEYBOARD_VECTOR, state().savedKeyboardVector);
}

// Interrupts are only served where the foreground waits (its halt and the
// polling services), never inside a DOS file call, so whatever the
// foreground was writing is complete when this runs: the Finish entry
// follows whole entries and check files.
void stopComparison() {
  clearScreen();
  writeDsp(DSP_HALT_8BIT_DMA);
  out8(DMA_SINGLE_MASK_PORT, static_cast<uint8_t>(state().cardConfig.dma8 | DMA_MASK_CHANNEL));
  removeKeyHandler();
  out8(PIC_COMMAND_PORT, END_OF_INTERRUPT);
  enableInterrupts();
  logComparisonFinish();
  dosFlushKeyboard();
  // Unwinds the interrupted block loop and this interrupt together.
  restartPoint();
}

}  // namespace kelvarin
