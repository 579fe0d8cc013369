#include "audio/transfers.hpp"

#include <algorithm>
#include <span>

#include "audio/dsp.hpp"
#include "core/card_registers.hpp"
#include "core/shared_state.hpp"
#include "engine/slope_bits.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;
using namespace card;

namespace {
// 8237 ports for channels 0..3.
constexpr uint16_t DMA_SINGLE_MASK_PORT = 0x0A;
constexpr uint16_t DMA_MODE_PORT = 0x0B;
constexpr uint16_t DMA_FLIP_FLOP_PORT = 0x0C;
constexpr uint8_t DMA_MASK_BIT = 0x04;

// Mode bytes (ORed with the channel): single mode, address increment.
constexpr uint8_t DMA_WRITE_SINGLE = 0x44;     // card to memory
constexpr uint8_t DMA_READ_SINGLE = 0x48;      // memory to card
constexpr uint8_t DMA_WRITE_AUTO_INIT = 0x54;  // card to memory, round the region

// 8259 ports.
constexpr uint16_t MASTER_COMMAND_PORT = 0x20;
constexpr uint16_t MASTER_MASK_PORT = 0x21;
constexpr uint16_t SLAVE_COMMAND_PORT = 0xA0;
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
constexpr uint16_t SLAVE_CARD_IRQ = 10;

constexpr uint16_t RATE_HZ = SAMPLE_RATE;
constexpr uint16_t RECORD_SAMPLES = RECORD_LEAD_IN + PATTERN_SAMPLES;  // 18,688
constexpr uint16_t CLIP_SAMPLES = 2 * PATTERN_SAMPLES;                 // 36,864
constexpr uint16_t MONITOR_HALF = MONITOR_SAMPLES / 2;
constexpr uint16_t SMOOTHED_INNER_SAMPLES = PATTERN_SAMPLES - 2;

uint16_t dmaPagePort(uint16_t channel) {
  switch (channel) {
    case 0:
      return 0x87;
    case 1:
      return 0x83;
    default:
      return 0x82;
  }
}

struct TransferPlan {
  uint8_t dmaMode;
  const void* region;
  uint16_t dmaLength;
  uint8_t rateCommand;
  uint8_t dspCommand;
  uint16_t dspLength;
  p::InterruptHandler handler;
};

// Steps 3..7 of every set-up; the caller has disabled interrupts and
// cleared the flags of its transfer.
void startTransfer(const TransferPlan& plan) {
  const SharedState& s = state();
  p::dosSetVector(s.cardConfig.irqVector, p::handlerAddress(plan.handler));
  programDmaChannel(plan.dmaMode, plan.region, plan.dmaLength);
  const auto dspCount = static_cast<uint16_t>(plan.dspLength - 1);
  writeDsp(plan.rateCommand);
  writeDsp(static_cast<uint8_t>(RATE_HZ >> 8));
  writeDsp(static_cast<uint8_t>(RATE_HZ & 0xFF));
  writeDsp(plan.dspCommand);
  writeDsp(DSP_MODE_MONO_UNSIGNED);
  writeDsp(static_cast<uint8_t>(dspCount & 0xFF));
  writeDsp(static_cast<uint8_t>(dspCount >> 8));
  // Every line of the first controller, not only the card's.
  p::out8(MASTER_MASK_PORT, 0x00);
  p::enableInterrupts();
}
}  // namespace

void programDmaChannel(uint8_t modeByte, const void* regionStart, uint16_t length) {
  const uint16_t channel = state().cardConfig.dma8;
  const uint32_t address = p::physicalAddress(regionStart);
  const auto count = static_cast<uint16_t>(length - 1);
  const auto mode = static_cast<uint8_t>(modeByte | channel);
  const auto addressPort = static_cast<uint16_t>(2 * channel);
  p::out8(DMA_SINGLE_MASK_PORT, static_cast<uint8_t>(channel | DMA_MASK_BIT));
  p::out8(DMA_FLIP_FLOP_PORT, mode);
  p::out8(DMA_MODE_PORT, mode);
  p::out8(addressPort, static_cast<uint8_t>(address & 0xFF));
  p::out8(addressPort, static_cast<uint8_t>((address >> 8) & 0xFF));
  p::out8(dmaPagePort(channel), static_cast<uint8_t>((address >> 16) & 0x0F));
  p::out8(static_cast<uint16_t>(addressPort + 1), static_cast<uint8_t>(count & 0xFF));
  p::out8(static_cast<uint16_t>(addressPort + 1), static_cast<uint8_t>(count >> 8));
  p::out8(DMA_SINGLE_MASK_PORT, static_cast<uint8_t>(channel));
}

void startSingleTransfer() {
  p::disableInterrupts();
  SharedState& s = state();
  s.transferDone = 0;
  if (s.transferDirection == 0) {
    startTransfer({DMA_WRITE_SINGLE, s.recordLeadIn.data(), RECORD_SAMPLES, DSP_SET_INPUT_RATE,
                   DSP_INPUT_SINGLE, RECORD_SAMPLES, &transferDoneHandler});
  } else {
    startTransfer({DMA_READ_SINGLE, s.sampleBufferA.data(), PATTERN_SAMPLES, DSP_SET_OUTPUT_RATE,
                   DSP_OUTPUT_SINGLE, PATTERN_SAMPLES, &transferDoneHandler});
  }
}

void startVoicePlayback() {
  p::disableInterrupts();
  SharedState& s = state();
  s.transferDone = 0;
  // Buffers A and B lie back to back and are played as one clip.
  startTransfer({DMA_READ_SINGLE, s.sampleBufferA.data(), CLIP_SAMPLES, DSP_SET_OUTPUT_RATE,
                 DSP_OUTPUT_SINGLE, CLIP_SAMPLES, &transferDoneHandler});
}

void startMonitorCapture(p::InterruptHandler frameHandler) {
  p::disableInterrupts();
  SharedState& s = state();
  s.monitorKey = 0;
  s.blockToggle = 0;
  s.blockReady = 0;
  startTransfer({DMA_WRITE_AUTO_INIT, s.monitorDmaBuffer.data(), MONITOR_SAMPLES,
                 DSP_SET_INPUT_RATE, DSP_INPUT_AUTO_INIT, MONITOR_HALF, frameHandler});
}

void startComparisonCapture() {
  p::disableInterrupts();
  SharedState& s = state();
  s.blockToggle = 0;
  s.blockReady = 0;
  s.monitorKey = 0;
  s.coincidenceCounts = {0, 0, 0};
  startTransfer({DMA_WRITE_AUTO_INIT, s.sampleBufferA.data(), CLIP_SAMPLES, DSP_SET_INPUT_RATE,
                 DSP_INPUT_AUTO_INIT, PATTERN_SAMPLES, &comparisonBlockHandler});
}

void endCardInterrupt() {
  const CardConfig& card = state().cardConfig;
  p::out8(MASTER_COMMAND_PORT, NON_SPECIFIC_EOI);
  if (card.irq == SLAVE_CARD_IRQ) p::out8(SLAVE_COMMAND_PORT, NON_SPECIFIC_EOI);
  p::in8(static_cast<uint16_t>(card.basePort + DSP_READ_STATUS_PORT));  // acknowledges the DSP
}

void transferDoneHandler() {
  p::enableInterrupts();
  SharedState& s = state();
  s.transferDone = 1;
  endCardInterrupt();
  p::out8(DMA_SINGLE_MASK_PORT, static_cast<uint8_t>(s.cardConfig.dma8 | DMA_MASK_BIT));
}

void comparisonBlockHandler() {
  p::enableInterrupts();
  endCardInterrupt();
  SharedState& s = state();
  // The DMA controller is filling the other half meanwhile.
  auto& half = (s.blockToggle & 1) ? s.sampleBufferB : s.sampleBufferA;
  std::ranges::copy(half, captureBuffer().begin());  // the raw samples, for a check file
  smoothSamples(half, SMOOTHED_INNER_SAMPLES);
  computeSlopeBits(half, SLOPE_WORDS, &s.bitAreas.newestBlockBits.words[SLOPE_WORDS - 1]);
  ++s.blockToggle;
  s.blockReady = 1;
}

}  // namespace kelvarin
