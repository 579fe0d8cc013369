#include "platform/sound_blaster16.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/machine.hpp"

namespace kelvarin::platform {

static_assert(SoundBlaster16::RESET_ANSWER_DELAY.count() == 60, "about 50 microseconds");

namespace {
using namespace dsp;

// The rates a DSP 4 takes; others are held at the nearest end.
constexpr uint32_t MIN_RATE_HZ = 5000;
constexpr uint32_t MAX_RATE_HZ = 45000;

// Parameter bytes that follow a command. Commands the model does not carry
// out still take theirs, so that the next command byte is read as one.
size_t parameterCount(uint8_t command) {
  if (command >= 0xB0 && command <= 0xCF) return 3;  // 16- and 8-bit transfers: mode, length
  switch (command) {
    case 0x10:  // direct output
    case 0x40:  // time constant
    case 0xE0:  // identification
    case 0xE4:  // test register write
      return 1;
    case 0x14:  // single-cycle 8-bit output, older form
    case 0x24:  // single-cycle 8-bit input, older form
    case SET_OUTPUT_RATE:
    case SET_INPUT_RATE:
    case 0x48:  // block size
    case 0x80:  // silence
      return 2;
    default:
      return 0;
  }
}

uint8_t interruptSetupBits(uint8_t irq) {
  switch (irq) {
    case 2:
      return 0x01;
    case 5:
      return 0x02;
    case 7:
      return 0x04;
    default:
      return 0x08;  // 10
  }
}

void require(bool ok, const std::string& what) {
  if (!ok) throw std::invalid_argument(what);
}

uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t c, bool roundUp) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(roundUp ? (p + c - 1) / c : p / c);
}
}  // namespace

// The mixer's index/data pair sits at sb_port::MIXER_INDEX. No FM or CD
// interface is there: the card's other ports read as unmapped ones.
const std::array<PortEntry<SoundBlaster16>, 5> SoundBlaster16::PORT_MAP{{
    {sb_port::DSP_RESET, nullptr, nullptr, &SoundBlaster16::writeReset},
    {sb_port::DSP_READ_DATA, &SoundBlaster16::dspData, &SoundBlaster16::takeDspData, nullptr},
    {sb_port::DSP_WRITE, &SoundBlaster16::writeStatus, nullptr, &SoundBlaster16::writeCommandByte},
    {sb_port::DSP_READ_STATUS, &SoundBlaster16::readStatus, &SoundBlaster16::acknowledgeInterrupt,
     nullptr},
    {sb_port::DSP_ACK_16BIT, &SoundBlaster16::status16, nullptr, nullptr},
}};

void validate(const SoundBlasterConfig& c) {
  require(
      std::ranges::find(SOUND_BLASTER_BASE_PORTS, c.basePort) != SOUND_BLASTER_BASE_PORTS.end(),
      "sound card base port must be 220, 240, 260 or 280 (hex), not " + std::to_string(c.basePort));
  require(c.irq == 2 || c.irq == 5 || c.irq == 7 || c.irq == 10,
          "sound card interrupt must be 2, 5, 7 or 10, not " + std::to_string(c.irq));
  require(c.dma8 == 0 || c.dma8 == 1 || c.dma8 == 3,
          "sound card 8-bit DMA channel must be 0, 1 or 3, not " + std::to_string(c.dma8));
  require(c.dma16 >= 5 && c.dma16 <= 7,
          "sound card 16-bit DMA channel must be 5, 6 or 7, not " + std::to_string(c.dma16));
}

SoundBlaster16::SoundBlaster16(PortBus& bus, DmaController& dma, LineCallback irqLine,
                               SoundBlasterConfig config)
    : config_((validate(config), config)),
      dma_(dma),
      irqLine_(std::move(irqLine)),
      mixer_(interruptSetupBits(config.irq),
             static_cast<uint8_t>((1u << config.dma8) | (1u << config.dma16))) {
  for (auto& samples : inputSamples_) samples.resize(CHUNK_SAMPLES);
  transferBytes_.resize(CHUNK_SAMPLES);
  outputBytes_.resize(CHUNK_SAMPLES);
  ports_ = bus.install(config_.basePort, *this, PORT_MAP);
  mixerMapping_ =
      mixerPorts_.install(bus, static_cast<uint16_t>(config_.basePort + sb_port::MIXER_INDEX));
}

void SoundBlaster16::reset() {
  stopDsp();
  resetAsserted_ = false;
  lastData_ = 0xFF;
  command_ = 0;
  parameters_ = {};
  parametersHave_ = 0;
  mixer_.reset();
  mixerPorts_.reset();
  setRate(DEFAULT_RATE_HZ);
}

void SoundBlaster16::setSource(CardInput input, AudioSource* source) {
  sources_[static_cast<size_t>(input)] = source;
}

void SoundBlaster16::setSink(AudioSink* sink) {
  sink_ = sink;
}

// ---- DSP ----

bool SoundBlaster16::dataAvailable() const {
  return !answers_.empty() && lastNow_ >= answerReadyAt_;
}

void SoundBlaster16::queueAnswer(uint8_t value, uint64_t readyAt) {
  if (answers_.empty()) answerReadyAt_ = readyAt;
  answers_.push_back(value);
}

// With nothing new the DSP's latch still holds the last byte.
uint8_t SoundBlaster16::dspData() const {
  return dataAvailable() ? answers_.front() : lastData_;
}

void SoundBlaster16::takeDspData() {
  if (!dataAvailable()) return;
  lastData_ = answers_.front();
  answers_.pop_front();
  if (lastData_ == RESET_ANSWER && config_.dspHangsAfterReset) hung_ = true;
}

// Bit 7 set: busy. This model is always ready, unless it hangs.
uint8_t SoundBlaster16::writeStatus() const {
  return hung_ ? 0xFF : STATUS_IDLE_BITS;
}

uint8_t SoundBlaster16::readStatus() const {
  return static_cast<uint8_t>((dataAvailable() ? STATUS_BIT : 0) | STATUS_IDLE_BITS);
}

// Whatever the DSP was doing ends.
void SoundBlaster16::stopDsp() {
  transfer_ = {};
  answers_.clear();
  parametersWanted_ = 0;
  hung_ = false;
  acknowledgeInterrupt();
}

void SoundBlaster16::writeReset(uint8_t value) {
  if (value & 1) {
    resetAsserted_ = true;
    stopDsp();
  } else if (resetAsserted_) {
    resetAsserted_ = false;
    queueAnswer(RESET_ANSWER, lastNow_ + RESET_ANSWER_DELAY.count());
  }
}

void SoundBlaster16::writeCommandByte(uint8_t value) {
  if (hung_ || resetAsserted_) return;
  if (parametersWanted_ > 0) {
    parameters_[parametersHave_++] = value;
    if (parametersHave_ == parametersWanted_) {
      parametersWanted_ = 0;
      executeCommand();
    }
    return;
  }
  command_ = value;
  parametersHave_ = 0;
  parametersWanted_ = parameterCount(value);
  if (parametersWanted_ == 0) executeCommand();
}

void SoundBlaster16::executeCommand() {
  const auto& p = parameters_;
  if (command_ >= TRANSFER_8BIT && command_ <= TRANSFER_8BIT_LAST) {
    if (command_ & 1) return;  // not a transfer command
    // p[0] is the mode byte (mono or stereo, signed or not): samples are
    // moved as unsigned mono whatever it says, which is what the program sends.
    const uint32_t length = (uint32_t{p[1]} | (uint32_t{p[2]} << 8)) + 1;
    startTransfer(command_ & TRANSFER_INPUT_BIT, command_ & TRANSFER_AUTO_INIT_BIT, length);
    return;
  }
  switch (command_) {
    case SET_OUTPUT_RATE:
    case SET_INPUT_RATE:  // a DSP 4 has one rate for both directions
      setRate((uint32_t{p[0]} << 8) | p[1]);
      break;
    case HALT_8BIT:
      if (transfer_.running) transfer_.halted = true;
      break;
    case CONTINUE_8BIT:
      transfer_.halted = false;
      break;
    case EXIT_AUTO_INIT_8BIT:
      if (transfer_.running && transfer_.autoInitialise) transfer_.exitAfterBlock = true;
      break;
    case GET_VERSION:
      queueAnswer(config_.dspMajor, lastNow_);
      queueAnswer(config_.dspMinor, lastNow_);
      break;
    default:
      break;
  }
}

void SoundBlaster16::startTransfer(bool input, bool autoInitialise, uint32_t length) {
  // A new transfer command replaces whatever transfer was running.
  transfer_ = DspTransferStatus{};
  transfer_.running = true;
  transfer_.input = input;
  transfer_.autoInitialise = autoInitialise;
  transfer_.blockLength = length;
  transfer_.firstSample = nextSample_;
}

void SoundBlaster16::setRate(uint32_t rateHz) {
  rateHz = std::clamp(rateHz, MIN_RATE_HZ, MAX_RATE_HZ);
  if (rateHz == rateHz_) return;
  rateHz_ = rateHz;
  // The grid of the new rate goes on from the present moment.
  nextSample_ = lastSampleDueBy(lastNow_) + 1;
  nextSampleAt_ = sampleDueAt(nextSample_);
}

void SoundBlaster16::raiseInterrupt() {
  ++interruptsRaised_;
  interruptPending_ = true;
  mixer_.setInterruptStatus(1);
  irqLine_(true);
}

void SoundBlaster16::acknowledgeInterrupt() {
  if (!interruptPending_) return;
  interruptPending_ = false;
  mixer_.setInterruptStatus(0);
  irqLine_(false);
}

// ---- sample clock ----

uint64_t SoundBlaster16::sampleDueAt(uint64_t index) const {
  return mulDiv(index, TIMER_HZ, rateHz_, true);
}

uint64_t SoundBlaster16::lastSampleDueBy(uint64_t now) const {
  return mulDiv(now, rateHz_, TIMER_HZ, false);
}

uint64_t SoundBlaster16::nextEventAt() const {
  if (!transfer_.running || transfer_.halted || !dma_.ready(config_.dma8)) return NEVER;
  const uint64_t left = transfer_.blockLength - transfer_.movedInBlock;
  return sampleDueAt(nextSample_ + left - 1);
}

void SoundBlaster16::advanceTo(uint64_t now) {
  lastNow_ = now;
  if (now < nextSampleAt_) return;
  const uint64_t last = lastSampleDueBy(now);
  while (nextSample_ <= last) {
    uint64_t count = std::min<uint64_t>(last + 1 - nextSample_, CHUNK_SAMPLES);
    if (transfer_.running)
      count = std::min<uint64_t>(count, transfer_.blockLength - transfer_.movedInBlock);
    produceSamples(static_cast<size_t>(count));
  }
  nextSampleAt_ = sampleDueAt(nextSample_);
}

void SoundBlaster16::produceSamples(size_t count) {
  const MixerLevels& levels = mixer_.levels();
  std::array<std::span<float>, 3> in;
  for (size_t i = 0; i < in.size(); ++i) {
    in[i] = std::span<float>(inputSamples_[i].data(), count);
    // An input nothing listens to is not read: behind it may be a live
    // device, which is then left closed. A recording is read by index and
    // so goes on where it would have been.
    const bool heard = levels.record[i] != 0 || levels.passThrough[i] != 0;
    if (sources_[i] && heard)
      sources_[i]->read(nextSample_, in[i], rateHz_);
    else
      std::fill(in[i].begin(), in[i].end(), 0.0f);
  }

  const std::span<uint8_t> bytes(transferBytes_.data(), count);
  const bool moving = transfer_.running && !transfer_.halted;
  const bool playing = moving && !transfer_.input;
  size_t moved = 0;
  if (moving && transfer_.input) {
    for (size_t k = 0; k < count; ++k)
      bytes[k] = unsignedSample(in[0][k] * levels.record[0] + in[1][k] * levels.record[1] +
                                in[2][k] * levels.record[2]);
    moved = dma_.writeToMemory(config_.dma8, bytes).moved;
  } else if (playing) {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0x80});  // what the DAC gives without data
    moved = dma_.readFromMemory(config_.dma8, bytes).moved;
  }

  if (sink_) {
    const std::span<uint8_t> out(outputBytes_.data(), count);
    for (size_t k = 0; k < count; ++k) {
      double v = in[0][k] * levels.passThrough[0] + in[1][k] * levels.passThrough[1] +
                 in[2][k] * levels.passThrough[2];
      if (playing) v += (bytes[k] - 128.0) * levels.playback;
      out[k] = unsignedSample(v);
    }
    sink_->write(out, rateHz_);
  }

  nextSample_ += count;
  if (moving) {
    transfer_.movedInBlock += static_cast<uint32_t>(moved);
    if (transfer_.movedInBlock == transfer_.blockLength) endOfBlock();
  }
}

void SoundBlaster16::endOfBlock() {
  transfer_.movedInBlock = 0;
  if (!transfer_.autoInitialise) {
    transfer_.running = false;
    raiseInterrupt();
  } else if (transfer_.exitAfterBlock) {
    // The monitor stops its capture from the block interrupt and starts the
    // next one later: a further interrupt of the old capture would reach the
    // handler of the new one, so the last block ends silently.
    transfer_.running = false;
  } else {
    raiseInterrupt();
  }
}

// ---- slot ----

SoundBlasterSlot::SoundBlasterSlot(Machine& machine, SoundBlasterConfig config)
    : machine_(machine),
      card_(
          machine.ports(), machine.dma(),
          [&machine, line = config.irq](bool high) { machine.pic().setLine(line, high); }, config) {
  if (config.irq >= 8) {
    Pic8259& slave = machine.pic().slave();
    slave.writeData(static_cast<uint8_t>(slave.mask() & ~(1u << (config.irq - 8))));
  }
  machine.attachDevice(card_);
}

SoundBlasterSlot::~SoundBlasterSlot() {
  machine_.detachDevice(card_);
}

}  // namespace kelvarin::platform
