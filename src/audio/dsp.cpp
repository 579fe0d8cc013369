#include "audio/dsp.hpp"

#include <atomic>

#include "core/card_registers.hpp"
#include "core/pc_ports.hpp"
#include "core/shared_state.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;
using namespace card;

namespace {
// The reset pulse: the DSP needs 1 held for a few microseconds; a card of the
// emulated PC takes any length.
constexpr int RESET_PULSE_STEPS = 256;

uint16_t cardPort(uint16_t offset) {
  return static_cast<uint16_t>(state().cardConfig.basePort + offset);
}

// Signal source -> the switches of that input in registers 0x3C..0x3E.
uint8_t sourceMask(SignalSource signalSource) {
  switch (signalSource) {
    case SignalSource::LineIn:
      return MIXER_SWITCHES_LINE_IN;
    case SignalSource::Cd:
      return MIXER_SWITCHES_CD;
    default:
      return MIXER_SWITCHES_MIC;
  }
}
}  // namespace

uint8_t resetDsp() {
  p::out8(cardPort(DSP_RESET_PORT), 1);
  // The pulse is a counting loop, with no port traffic of its own; the fence
  // keeps the optimiser from dropping it.
  for (int step = 0; step < RESET_PULSE_STEPS; ++step)
    std::atomic_signal_fence(std::memory_order_seq_cst);
  p::out8(cardPort(DSP_RESET_PORT), 0);
  for (uint32_t poll = 0; poll < DSP_POLL_LIMIT; ++poll) {
    if (!(p::in8(cardPort(DSP_READ_STATUS_PORT)) & DSP_STATUS_BIT)) continue;
    if (p::in8(cardPort(DSP_READ_DATA_PORT)) == DSP_RESET_ANSWER) return DSP_RESET_ANSWER;
  }
  return 0;
}

uint8_t readDsp() {
  for (uint32_t poll = 0; poll < DSP_POLL_LIMIT; ++poll)
    if (p::in8(cardPort(DSP_READ_STATUS_PORT)) & DSP_STATUS_BIT)
      return p::in8(cardPort(DSP_READ_DATA_PORT));
  return 0;
}

void writeDsp(uint8_t value) {
  for (uint32_t poll = 0; poll < DSP_POLL_LIMIT; ++poll) {
    if (!(p::in8(cardPort(DSP_WRITE_PORT)) & DSP_STATUS_BIT)) {
      p::out8(cardPort(DSP_WRITE_PORT), value);
      return;
    }
  }
}

uint8_t readMixer(uint8_t index) {
  p::out8(cardPort(MIXER_INDEX_PORT), index);
  return p::in8(cardPort(MIXER_DATA_PORT));
}

void writeMixer(uint8_t index, uint8_t value) {
  pc::writeIndexed(cardPort(MIXER_INDEX_PORT), cardPort(MIXER_DATA_PORT), index, value);
}

void programInput() {
  const SharedState& s = state();
  const uint8_t mask = sourceMask(s.signalSource);
  writeMixer(MIXER_RESET, mask);
  writeMixer(MIXER_OUTPUT_SWITCHES, mask);
  writeMixer(MIXER_INPUT_LEFT_SWITCHES, mask);
  writeMixer(MIXER_INPUT_RIGHT_SWITCHES, mask);
  // Every input gets the level, whichever is selected.
  const auto level = static_cast<uint8_t>((s.inputVolume & MIXER_LEVEL_MAX) << MIXER_LEVEL_SHIFT);
  for (uint8_t reg : {MIXER_CD_LEFT, MIXER_CD_RIGHT, MIXER_LINE_LEFT, MIXER_LINE_RIGHT, MIXER_MIC})
    writeMixer(reg, level);
  for (uint8_t reg : {MIXER_INPUT_GAIN_LEFT, MIXER_INPUT_GAIN_RIGHT, MIXER_OUTPUT_GAIN_LEFT,
                      MIXER_OUTPUT_GAIN_RIGHT})
    writeMixer(reg, MIXER_GAIN_LARGEST);
  writeMixer(MIXER_MIC_AGC, 0);
}

void saveMixerSnapshot() {
  SharedState& s = state();
  for (unsigned reg = MIXER_SNAPSHOT_FIRST; reg <= MIXER_SNAPSHOT_LAST; ++reg)
    s.mixerSnapshot[reg - MIXER_SNAPSHOT_FIRST] = readMixer(static_cast<uint8_t>(reg));
}

void restoreMixerSnapshot() {
  const SharedState& s = state();
  for (unsigned reg = MIXER_SNAPSHOT_FIRST; reg <= MIXER_SNAPSHOT_LAST; ++reg)
    writeMixer(static_cast<uint8_t>(reg), s.mixerSnapshot[reg - MIXER_SNAPSHOT_FIRST]);
}

}  // namespace kelvarin
