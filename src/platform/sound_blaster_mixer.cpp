#include "platform/sound_blaster_mixer.hpp"

#include <cmath>

namespace kelvarin::platform {

namespace {
using namespace mixer;

// The CT1745's values after power-on and after a write to register 0x00.
// Registers without a function keep whatever is written and start at 0.
constexpr std::array<uint8_t, 256> powerOnValues() {
  std::array<uint8_t, 256> r{};
  r[MASTER_LEFT] = r[MASTER_RIGHT] = 0xC0;
  r[VOICE_LEFT] = r[VOICE_RIGHT] = 0xC0;
  r[MIDI_LEFT] = r[MIDI_RIGHT] = 0xC0;
  r[OUTPUT_SWITCHES] = 0x1F;
  r[INPUT_LEFT_SWITCHES] = SWITCH_LINE_LEFT | SWITCH_CD_LEFT | SWITCH_MIC;
  r[INPUT_RIGHT_SWITCHES] = SWITCH_LINE_RIGHT | SWITCH_CD_RIGHT | SWITCH_MIC;
  r[TREBLE_LEFT] = r[TREBLE_RIGHT] = 0x80;
  r[BASS_LEFT] = r[BASS_RIGHT] = 0x80;
  return r;
}
constexpr std::array<uint8_t, 256> POWER_ON = powerOnValues();

// The older cards' registers hold 4-bit left and right levels of a register
// pair of the 16's map; reading and writing them goes to that pair.
struct ProAlias {
  uint8_t proRegister;
  uint8_t left;
};
constexpr std::array<ProAlias, 5> PRO_ALIASES{{{VOICE_PRO, VOICE_LEFT},
                                               {MASTER_PRO, MASTER_LEFT},
                                               {MIDI_PRO, MIDI_LEFT},
                                               {CD_PRO, CD_LEFT},
                                               {LINE_PRO, LINE_LEFT}}};

const ProAlias* proAlias(uint8_t index) {
  for (const ProAlias& a : PRO_ALIASES)
    if (a.proRegister == index) return &a;
  return nullptr;
}

// A 4-bit level written through an older register, as a 5-bit one.
uint8_t fromProLevel(unsigned nibble) {
  const unsigned level = nibble == 0 ? 0 : nibble * 2 + 1;
  return static_cast<uint8_t>(level << 3);
}

// Reference points of the calibration (see the header).
constexpr int REFERENCE_INPUT_LEVEL = 28;
constexpr int REFERENCE_OUTPUT_LEVEL = 24;
constexpr int REFERENCE_GAIN_STEP = 3;
constexpr int DB_PER_LEVEL = 2;
constexpr int DB_PER_GAIN_STEP = 6;

int levelDb(uint8_t reg, int reference) {
  return DB_PER_LEVEL * ((reg >> LEVEL_SHIFT) - reference);
}
int gainDb(uint8_t reg) {
  return DB_PER_GAIN_STEP * ((reg >> 6) - REFERENCE_GAIN_STEP);
}
double factor(int db) {
  return db == 0 ? 1.0 : std::pow(10.0, db / 20.0);
}

struct InputRegisters {
  uint8_t volumeLeft, volumeRight;
  uint8_t switchLeft, switchRight;  // the input's two switches (the same bit for the microphone)
};
constexpr std::array<InputRegisters, 3> INPUTS{{
    {LINE_LEFT, LINE_RIGHT, SWITCH_LINE_LEFT, SWITCH_LINE_RIGHT},  // CardInput::LineIn
    {CD_LEFT, CD_RIGHT, SWITCH_CD_LEFT, SWITCH_CD_RIGHT},          // CardInput::Cd
    {MIC, MIC, SWITCH_MIC, SWITCH_MIC},                            // CardInput::Microphone
}};
}  // namespace

SoundBlasterMixer::SoundBlasterMixer(uint8_t interruptSetup, uint8_t dmaSetup)
    : interruptSetup_(interruptSetup), dmaSetup_(dmaSetup) {
  reset();
}

void SoundBlasterMixer::reset() {
  registers_ = POWER_ON;
  updateLevels();
}

uint8_t SoundBlasterMixer::read(uint8_t index) const {
  if (const ProAlias* a = proAlias(index))
    return static_cast<uint8_t>((registers_[a->left] & 0xF0) | (registers_[a->left + 1] >> 4));
  switch (index) {
    case MIC_PRO:
      return static_cast<uint8_t>(registers_[MIC] >> 5);
    case INTERRUPT_SETUP:
      return interruptSetup_;
    case DMA_SETUP:
      return dmaSetup_;
    case INTERRUPT_STATUS:
      return interruptStatus_;
    default:
      return registers_[index];
  }
}

void SoundBlasterMixer::write(uint8_t index, uint8_t value) {
  if (const ProAlias* a = proAlias(index)) {
    registers_[a->left] = fromProLevel(value >> 4);
    registers_[a->left + 1] = fromProLevel(value & 0x0F);
  } else {
    switch (index) {
      case RESET:
        registers_ = POWER_ON;
        break;
      case MIC_PRO:
        registers_[MIC] = static_cast<uint8_t>((value & 0x07) << 5);
        break;
      case INTERRUPT_SETUP:  // the resources are set on the card itself and cannot be changed here
      case DMA_SETUP:
      case INTERRUPT_STATUS:
        return;
      default:
        registers_[index] = value;
    }
  }
  updateLevels();
}

void SoundBlasterMixer::updateLevels() {
  const uint8_t* r = registers_.data();
  const int masterLeft =
      levelDb(r[MASTER_LEFT], REFERENCE_OUTPUT_LEVEL) + gainDb(r[OUTPUT_GAIN_LEFT]);
  const int masterRight =
      levelDb(r[MASTER_RIGHT], REFERENCE_OUTPUT_LEVEL) + gainDb(r[OUTPUT_GAIN_RIGHT]);
  for (size_t i = 0; i < INPUTS.size(); ++i) {
    const InputRegisters& in = INPUTS[i];
    const uint8_t both = in.switchLeft | in.switchRight;
    const int volumeLeft = levelDb(r[in.volumeLeft], REFERENCE_INPUT_LEVEL);
    const int volumeRight = levelDb(r[in.volumeRight], REFERENCE_INPUT_LEVEL);

    double record = 0;
    if (r[INPUT_LEFT_SWITCHES] & both) record += factor(volumeLeft + gainDb(r[INPUT_GAIN_LEFT]));
    if (r[INPUT_RIGHT_SWITCHES] & both) record += factor(volumeRight + gainDb(r[INPUT_GAIN_RIGHT]));
    levels_.record[i] = record / 2;

    double through = 0;
    if (r[OUTPUT_SWITCHES] & in.switchLeft) through += factor(volumeLeft + masterLeft);
    if (r[OUTPUT_SWITCHES] & in.switchRight) through += factor(volumeRight + masterRight);
    levels_.passThrough[i] = through / 2;
  }
  levels_.playback = (factor(levelDb(r[VOICE_LEFT], REFERENCE_OUTPUT_LEVEL) + masterLeft) +
                      factor(levelDb(r[VOICE_RIGHT], REFERENCE_OUTPUT_LEVEL) + masterRight)) /
                     2;
}

uint8_t unsignedSample(double v) {
  if (std::isnan(v)) return 128;  // a broken host sample is heard as silence, not as a click
  const double u = std::floor(128.0 + v + 0.5);
  if (u <= 0) return 0;
  if (u >= 255) return 255;
  return static_cast<uint8_t>(u);
}

}  // namespace kelvarin::platform
