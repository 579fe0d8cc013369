#pragma once
// The Sound Blaster 16 as the program drives it: the DSP's reset handshake,
// version, rate, 8-bit transfer, halt and exit-auto-initialise commands, its
// data-available and busy bits and its 8-bit interrupt acknowledge, and the
// mixer. Samples move through the 8237 on the card's 8-bit channel at the
// programmed rate as machine time passes; the card raises its interrupt line
// after every block of the programmed DSP length. The port map is at the
// top of sound_blaster16.cpp, the port names in sound_blaster_ports.hpp.
//
// Sample clock. One grid of sample instants runs from the machine's start at
// the programmed rate: sample m is due at ceil(m * TIMER_HZ / rate). It
// carries the inputs' absolute sample index (so a recording on repeat plays
// from the machine's start), every transfer's samples (the first one is the
// next instant after the command) and the output stream. A sample for which
// the DMA channel is masked or the transfer is halted is lost to the
// transfer, as an overrun is on the card; the block count goes on only with
// samples that went through the channel.
//
// An input's source is read only while the input is heard: switched to an
// input channel or to the output. Otherwise the input is silent and its
// source is not called.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/audio_ports.hpp"
#include "platform/device.hpp"
#include "platform/dma_controller.hpp"
#include "platform/indexed_ports.hpp"
#include "platform/port_bus.hpp"
#include "platform/sound_blaster_mixer.hpp"
#include "platform/sound_blaster_ports.hpp"

namespace kelvarin::platform {

class Machine;

// The card's resources as set on the card.
struct SoundBlasterConfig {
  uint16_t basePort = 0x220;  // 0x220, 0x240, 0x260 or 0x280
  uint8_t irq = 5;            // 2, 5, 7 or 10
  uint8_t dma8 = 1;           // 0, 1 or 3
  uint8_t dma16 = 5;          // 5, 6 or 7 (only reported in mixer register 0x81)
  uint8_t dspMajor = 4;
  uint8_t dspMinor = 5;
  // A fault to test against: the DSP answers the reset, then is busy for
  // ever and never has a byte to read.
  bool dspHangsAfterReset = false;
};

// Throws std::invalid_argument naming the value that a card cannot have.
void validate(const SoundBlasterConfig& config);

// The transfer the DSP runs, as a test or a trace may look at it.
struct DspTransferStatus {
  bool running = false;  // started and not ended (halted counts as running)
  bool input = false;    // recording into memory
  bool autoInitialise = false;
  bool halted = false;          // 0xD0 until 0xD4
  bool exitAfterBlock = false;  // 0xDA given: the current block is the last
  uint32_t blockLength = 0;     // DSP length in samples
  uint32_t movedInBlock = 0;    // samples of the current block that went through the channel
  uint64_t firstSample = 0;     // sample-clock index of the transfer's first sample
};

class SoundBlaster16 final : public TimedDevice {
 public:
  using LineCallback = std::function<void(bool high)>;

  static constexpr uint32_t DEFAULT_RATE_HZ = 6144;
  // The reset answer becomes readable this long after the reset is released.
  static constexpr MachineDuration RESET_ANSWER_DELAY =
      machineDuration(std::chrono::microseconds(50));

  SoundBlaster16(PortBus& bus, DmaController& dma, LineCallback irqLine,
                 SoundBlasterConfig config = {});
  SoundBlaster16(const SoundBlaster16&) = delete;
  SoundBlaster16& operator=(const SoundBlaster16&) = delete;

  // Power-on: the DSP idle with nothing to read, the default rate, the
  // mixer at its power-on values, the interrupt line low. The sample clock
  // goes on, as it is the machine's time.
  void reset();

  // nullptr: that input is silent, the output goes nowhere. The objects must
  // outlive the card or be replaced first.
  void setSource(CardInput input, AudioSource* source);
  void setSink(AudioSink* sink);

  uint64_t nextEventAt() const override;
  void advanceTo(uint64_t now) override;

  // Side-effect-free views for tests and traces.
  const SoundBlasterConfig& config() const { return config_; }
  uint8_t mixerRegister(uint8_t index) const { return mixer_.read(index); }
  bool interruptPending() const { return interruptPending_; }
  bool dataAvailable() const;
  const DspTransferStatus& transfer() const { return transfer_; }
  uint32_t rateHz() const { return rateHz_; }
  uint64_t interruptsRaised() const { return interruptsRaised_; }
  // Sample-clock index of the next sample to be produced.
  uint64_t nextSample() const { return nextSample_; }

 private:
  static constexpr size_t CHUNK_SAMPLES = 4096;

  // Port handlers (the map is PORT_MAP).
  void writeReset(uint8_t value);
  uint8_t dspData() const;
  void takeDspData();
  uint8_t writeStatus() const;
  void writeCommandByte(uint8_t value);
  uint8_t readStatus() const;
  uint8_t status16() const { return dsp::STATUS_IDLE_BITS; }

  void stopDsp();
  void executeCommand();
  void startTransfer(bool input, bool autoInitialise, uint32_t length);
  void setRate(uint32_t rateHz);
  void queueAnswer(uint8_t value, uint64_t readyAt);

  uint64_t sampleDueAt(uint64_t index) const;
  uint64_t lastSampleDueBy(uint64_t now) const;
  void produceSamples(size_t count);
  void endOfBlock();
  void raiseInterrupt();
  void acknowledgeInterrupt();

  SoundBlasterConfig config_;
  DmaController& dma_;
  LineCallback irqLine_;
  SoundBlasterMixer mixer_;
  IndexedPorts<SoundBlasterMixer> mixerPorts_{mixer_};

  // DSP
  bool resetAsserted_ = false;
  bool hung_ = false;
  std::deque<uint8_t> answers_;
  uint64_t answerReadyAt_ = 0;
  uint8_t lastData_ = 0xFF;
  uint8_t command_ = 0;
  std::array<uint8_t, 3> parameters_{};
  size_t parametersWanted_ = 0;
  size_t parametersHave_ = 0;
  bool interruptPending_ = false;
  uint64_t interruptsRaised_ = 0;
  DspTransferStatus transfer_;

  // Sample clock and sound
  uint32_t rateHz_ = DEFAULT_RATE_HZ;
  uint64_t nextSample_ = 0;
  uint64_t nextSampleAt_ = 0;
  uint64_t lastNow_ = 0;
  std::array<AudioSource*, 3> sources_{};
  AudioSink* sink_ = nullptr;
  std::array<std::vector<float>, 3> inputSamples_;
  std::vector<uint8_t> transferBytes_;
  std::vector<uint8_t> outputBytes_;

  static const std::array<PortEntry<SoundBlaster16>, 5> PORT_MAP;
  PortMapping ports_;
  PortMapping mixerMapping_;
};

// A card plugged into a machine: on its port bus and DMA controller, its line
// at the machine's interrupt controllers (2 is the master's line 2, 10 the
// slave's line 2, which is enabled as a plug-and-play BIOS does), advanced
// with the machine's clock. Unplugged when destroyed; the machine must
// outlive it.
class SoundBlasterSlot {
 public:
  SoundBlasterSlot(Machine& machine, SoundBlasterConfig config = {});
  ~SoundBlasterSlot();
  SoundBlasterSlot(const SoundBlasterSlot&) = delete;
  SoundBlasterSlot& operator=(const SoundBlasterSlot&) = delete;

  SoundBlaster16& card() { return card_; }
  const SoundBlaster16& card() const { return card_; }

 private:
  Machine& machine_;
  SoundBlaster16 card_;
};

}  // namespace kelvarin::platform
