#include "audio/transfers.hpp"

#include <algorithm>
#include <span>

#include "audio/dsp.hpp"
#include "core/card_registers.hpp"
#include "core/pc_ports.hpp"
#include "core/shared_state.hpp"
#include "engine/slope_bits.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;
using namespace card;
using namespace pc;

namespace {
// The one line of the card on the second interrupt controller.
constexpr uint16_t SLAVE_CARD_IRQ = 10;

constexpr uint16_t RATE_HZ = SAMPLE_RATE;
constexpr uint16_t RECORD_SAMPLES = RECORD_LEAD_IN + PATTERN_SAMPLES;  // 18,688
constexpr uint16_t CLIP_SAMPLES = 2 * PATTERN_SAMPLES;                 // 36,864
constexpr uint16_t MONITOR_HALF = MONITOR_SAMPLES / 2;
constexpr uint16_t SMOOTHED_INNER_SAMPLES = PATTERN_SAMPLES - 2;

struct TransferPlan {
  uint8_t dmaMode;
  const void* region;
  uint16_t dmaLength;
  uint8_t rateCommand;
  uint8_t dspCommand;
  uint16_t dspLength;
  p::InterruptHandler handler;
};

// What every set-up does once the caller has disabled interrupts and
// cleared the flags of its transfer: installs the handler on the card's
// vector, programs the DMA channel, gives the DSP the rate, the command and
// the length, unmasks the first interrupt controller and enables interrupts.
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
  p::out8(PIC_MASTER_MASK_PORT, 0x00);
  p::enableInterrupts();
}
}  // namespace

void programDmaChannel(uint8_t modeByte, const void* regionStart, uint16_t length) {
  const uint16_t channel = state().cardConfig.dma8;
  const uint32_t address = p::physicalAddress(regionStart);
  const auto count = static_cast<uint16_t>(length - 1);
  const auto mode = static_cast<uint8_t>(modeByte | channel);
  const uint16_t addressPort = dmaAddressPort(channel);
  const uint16_t countPort = dmaCountPort(channel);
  maskCardDmaChannel();
  p::out8(DMA_FLIP_FLOP_PORT, mode);
  p::out8(DMA_MODE_PORT, mode);
  p::out8(addressPort, static_cast<uint8_t>(address & 0xFF));
  p::out8(addressPort, static_cast<uint8_t>((address >> 8) & 0xFF));
  p::out8(dmaPagePort(channel), static_cast<uint8_t>((address >> 16) & 0x0F));
  p::out8(countPort, static_cast<uint8_t>(count & 0xFF));
  p::out8(countPort, static_cast<uint8_t>(count >> 8));
  p::out8(DMA_SINGLE_MASK_PORT, static_cast<uint8_t>(channel));
}

void startSingleTransfer() {
  p::disableInterrupts();
  SharedState& s = state();
  s.transferDone = 0;
  if (s.transferDirection == TransferDirection::Record) {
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
  p::out8(PIC_MASTER_COMMAND_PORT, PIC_NON_SPECIFIC_EOI);
  if (card.irq == SLAVE_CARD_IRQ) p::out8(PIC_SLAVE_COMMAND_PORT, PIC_NON_SPECIFIC_EOI);
  p::in8(static_cast<uint16_t>(card.basePort + DSP_READ_STATUS_PORT));  // acknowledges the DSP
}

void maskCardDmaChannel() {
  p::out8(DMA_SINGLE_MASK_PORT, static_cast<uint8_t>(state().cardConfig.dma8 | DMA_MASK_BIT));
}

void transferDoneHandler() {
  p::enableInterrupts();
  state().transferDone = 1;
  endCardInterrupt();
  maskCardDmaChannel();
}

void comparisonBlockHandler() {
  p::enableInterrupts();
  endCardInterrupt();
  SharedState& s = state();
  // The DMA controller is filling the other half meanwhile.
  auto& half = (s.blockToggle & 1) ? s.sampleBufferB : s.sampleBufferA;
  std::ranges::copy(half, captureBuffer().begin());  // the raw samples, for a check file
  engine::smoothSamples(half, SMOOTHED_INNER_SAMPLES);
  engine::computeSlopeBits(half, SLOPE_WORDS, &s.bitAreas.newestBlockBits.words[SLOPE_WORDS - 1]);
  ++s.blockToggle;
  s.blockReady = 1;
}

}  // namespace kelvarin
