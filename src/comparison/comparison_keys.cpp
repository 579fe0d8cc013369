#include "comparison/comparison_keys.hpp"

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "comparison/comparison_screen.hpp"
#include "comparison/detection_log.hpp"
#include "core/card_registers.hpp"
#include "core/pc_ports.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace {

using namespace platform;

using namespace pc;

void showVolume() {
  programInput();
  printVolume();
  parkCursor();
}

void showThreshold() {
  printThreshold();
  parkCursor();
}

void showCheckFiles() {
  printCheckFiles();
  parkCursor();
}

// One step of a setting within 0..most, shown again when it moved.
void step(uint8_t& setting, bool up, uint8_t most, void (*show)()) {
  if (up ? setting >= most : setting == 0) return;
  setting = static_cast<uint8_t>(up ? setting + 1 : setting - 1);
  show();
}

void act(ComparisonKey key) {
  SharedState& s = state();
  switch (key) {
    case ComparisonKey::VolumeUp:
    case ComparisonKey::VolumeDown:
      step(s.inputVolume, key == ComparisonKey::VolumeUp, MAX_INPUT_VOLUME, showVolume);
      return;
    case ComparisonKey::ThresholdUp:
    case ComparisonKey::ThresholdDown:
      step(s.threshold, key == ComparisonKey::ThresholdUp, MAX_THRESHOLD, showThreshold);
      return;
    case ComparisonKey::ToggleCheckFiles:
      s.checkFilesEnabled ^= 1;
      showCheckFiles();
      return;
    case ComparisonKey::None:
      return;
    case ComparisonKey::Stop:
      stopComparison();  // unwinds this interrupt as well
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
  out8(PIC_MASTER_COMMAND_PORT, PIC_NON_SPECIFIC_EOI);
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
  writeDsp(card::DSP_HALT_8BIT);
  maskCardDmaChannel();
  removeKeyHandler();
  out8(PIC_MASTER_COMMAND_PORT, PIC_NON_SPECIFIC_EOI);
  enableInterrupts();
  logComparisonFinish();
  dosFlushKeyboard();
  // Unwinds the interrupted block loop and this interrupt together.
  restartPoint();
}

}  // namespace kelvarin
