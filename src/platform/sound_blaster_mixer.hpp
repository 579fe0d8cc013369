#pragma once
// The Sound Blaster 16 mixer (CT1745): a register file reached through an
// index port and a data port, with the card's power-on values, the read-only
// configuration registers 0x80/0x81, the interrupt status 0x82, and the
// levels that its volume, switch and gain registers give the sound.
//
// Levels. Every 5-bit volume (bits 7..3) is 2 dB a step and every gain
// register (bits 7..6) is 6 dB a step, as on the card. The model places its
// reference points at the settings the program runs with, so that there a
// sample passes every path at exactly unity gain:
//   recording:    input level 28 (0xE0), input gain 0xC0
//   pass-through: input level 28, master level 24 (0xC0, power-on), output gain 0xC0
//   playback:     voice level 24 (power-on), master level 24, output gain 0xC0
// Level 31 is therefore 6 dB louder than unity and level 0 is 56 dB quieter.
//
// The card's inputs carry mono signals here. An input switched to an input
// channel (0x3D left, 0x3E right) by either of its switches is heard once
// there; the recording is the mean of the two channels. The output switches
// (0x3C) send an input's left half to the left and its right half to the
// right output; the output stream is the mean of the two.
#include <array>
#include <cstdint>
#include <span>

#include "platform/audio_ports.hpp"

namespace kelvarin::platform {

namespace mixer {
// Register map (the ones the model or the program gives a meaning to).
inline constexpr uint8_t RESET = 0x00;  // any write: power-on values
inline constexpr uint8_t VOICE_PRO = 0x04;
inline constexpr uint8_t MIC_PRO = 0x0A;
inline constexpr uint8_t MASTER_PRO = 0x22;
inline constexpr uint8_t MIDI_PRO = 0x26;
inline constexpr uint8_t CD_PRO = 0x28;
inline constexpr uint8_t LINE_PRO = 0x2E;
inline constexpr uint8_t MASTER_LEFT = 0x30;
inline constexpr uint8_t MASTER_RIGHT = 0x31;
inline constexpr uint8_t VOICE_LEFT = 0x32;
inline constexpr uint8_t VOICE_RIGHT = 0x33;
inline constexpr uint8_t MIDI_LEFT = 0x34;
inline constexpr uint8_t MIDI_RIGHT = 0x35;
inline constexpr uint8_t CD_LEFT = 0x36;
inline constexpr uint8_t CD_RIGHT = 0x37;
inline constexpr uint8_t LINE_LEFT = 0x38;
inline constexpr uint8_t LINE_RIGHT = 0x39;
inline constexpr uint8_t MIC = 0x3A;
inline constexpr uint8_t OUTPUT_SWITCHES = 0x3C;
inline constexpr uint8_t INPUT_LEFT_SWITCHES = 0x3D;
inline constexpr uint8_t INPUT_RIGHT_SWITCHES = 0x3E;
inline constexpr uint8_t INPUT_GAIN_LEFT = 0x3F;
inline constexpr uint8_t INPUT_GAIN_RIGHT = 0x40;
inline constexpr uint8_t OUTPUT_GAIN_LEFT = 0x41;
inline constexpr uint8_t OUTPUT_GAIN_RIGHT = 0x42;
inline constexpr uint8_t MIC_AGC = 0x43;  // kept, without effect on the sound
inline constexpr uint8_t TREBLE_LEFT = 0x44;
inline constexpr uint8_t TREBLE_RIGHT = 0x45;
inline constexpr uint8_t BASS_LEFT = 0x46;
inline constexpr uint8_t BASS_RIGHT = 0x47;
inline constexpr uint8_t INTERRUPT_SETUP = 0x80;   // bit 0 irq 2, 1 irq 5, 2 irq 7, 3 irq 10
inline constexpr uint8_t DMA_SETUP = 0x81;         // bit 0/1/3 dma 0/1/3, bit 5/6/7 dma 5/6/7
inline constexpr uint8_t INTERRUPT_STATUS = 0x82;  // bit 0 8-bit DMA, bit 1 16-bit DMA

// Switch bits of 0x3C, 0x3D and 0x3E.
inline constexpr uint8_t SWITCH_LINE_LEFT = 0x10;
inline constexpr uint8_t SWITCH_LINE_RIGHT = 0x08;
inline constexpr uint8_t SWITCH_CD_LEFT = 0x04;
inline constexpr uint8_t SWITCH_CD_RIGHT = 0x02;
inline constexpr uint8_t SWITCH_MIC = 0x01;

// A volume is 5 bits, in bits 7..3 of its register; a gain 2 bits, in 7..6.
inline constexpr uint8_t LEVEL_MAX = 31;
inline constexpr uint8_t LEVEL_SHIFT = 3;
inline constexpr uint8_t GAIN_LARGEST = 0xC0;
}  // namespace mixer

// Linear factors that the registers give each path at the moment.
struct MixerLevels {
  std::array<double, 3> record{};       // by CardInput, into the mono recording
  std::array<double, 3> passThrough{};  // by CardInput, into the mono output
  double playback = 0;                  // the DSP's samples into the mono output
};

class SoundBlasterMixer {
 public:
  // The configuration registers report these bits (see the register map).
  SoundBlasterMixer(uint8_t interruptSetup, uint8_t dmaSetup);

  void reset();
  uint8_t read(uint8_t index) const;
  void write(uint8_t index, uint8_t value);
  // Bit 0: an 8-bit DMA interrupt waits to be acknowledged at the DSP.
  void setInterruptStatus(uint8_t bits) { interruptStatus_ = bits; }

  const MixerLevels& levels() const { return levels_; }

 private:
  void updateLevels();

  std::array<uint8_t, 256> registers_{};
  uint8_t interruptSetup_;
  uint8_t dmaSetup_;
  uint8_t interruptStatus_ = 0;
  MixerLevels levels_;
};

// The 8-bit sample for a signal level in steps of the 8-bit scale around the
// zero line: 128 + v rounded, clipped to 0..255.
uint8_t unsignedSample(double v);

}  // namespace kelvarin::platform
