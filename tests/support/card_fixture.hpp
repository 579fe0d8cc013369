#pragma once
// A machine with a Sound Blaster 16 plugged in and the program's record
// placed, its CardConfig filled in as the start-up would find this card; and
// stand-ins for the host's audio: a source that plays a table of 8-bit
// samples on repeat from the machine's start, and a sink that keeps all it gets.
#include <cstdint>
#include <span>
#include <vector>

#include "core/shared_state.hpp"
#include "platform/audio_ports.hpp"
#include "platform/services.hpp"
#include "platform/sound_blaster16.hpp"
#include "support/program_fixture.hpp"

namespace kelvarin::testing {

// Unsigned 8-bit samples by absolute index, as a 6144 Hz WAV file on repeat.
class SampleTableSource final : public platform::AudioSource {
 public:
  explicit SampleTableSource(std::vector<uint8_t> samples) : samples_(std::move(samples)) {}
  void read(uint64_t first, std::span<float> out, uint32_t) override {
    for (size_t k = 0; k < out.size(); ++k) out[k] = static_cast<float>(at(first + k)) - 128.0f;
  }
  uint8_t at(uint64_t index) const { return samples_[index % samples_.size()]; }

 private:
  std::vector<uint8_t> samples_;
};

// A signal given in steps of the 8-bit scale around the zero line, the same
// value for every sample.
class ConstantSource final : public platform::AudioSource {
 public:
  explicit ConstantSource(float value) : value_(value) {}
  void read(uint64_t, std::span<float> out, uint32_t) override {
    for (float& v : out) v = value_;
  }

 private:
  float value_;
};

class CollectingSink final : public platform::AudioSink {
 public:
  void write(std::span<const uint8_t> samples, uint32_t) override {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
  }
  const std::vector<uint8_t>& samples() const { return samples_; }

 private:
  std::vector<uint8_t> samples_;
};

constexpr uint8_t irqVectorOf(uint8_t irq) {
  switch (irq) {
    case 2:
      return 0x0A;
    case 5:
      return 0x0D;
    case 7:
      return 0x0F;
    default:
      return 0x72;
  }
}

class CardFixture : public ProgramFixture {
 protected:
  explicit CardFixture(platform::SoundBlasterConfig card = {}, MachineSetup setup = {})
      : ProgramFixture(std::move(setup)), slot_(machine(), card) {
    CardConfig& c = state().cardConfig;
    c.basePort = card.basePort;
    c.dspMajor = card.dspMajor;
    c.dspMinor = card.dspMinor;
    c.irq = card.irq;
    c.irqVector = irqVectorOf(card.irq);
    c.dma8 = card.dma8;
  }

  platform::SoundBlaster16& card() { return slot_.card(); }

  // Waits as the program does (halt) until `flag` is non-zero; false when
  // that has not happened within `seconds` of machine time.
  bool waitForFlag(const uint8_t& flag, double seconds) {
    const uint64_t deadline = machine().now() + platform::unitsFromSeconds(seconds);
    while (flag == 0 && machine().now() < deadline) machine().halt(deadline);
    return flag != 0;
  }

 private:
  platform::SoundBlasterSlot slot_;
};

}  // namespace kelvarin::testing
