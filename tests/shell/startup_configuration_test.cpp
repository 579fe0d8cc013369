// Decoding of the card's interrupt and DMA set-up registers, with a stand-in
// mixer that reports any bit pattern (the card model only reports one line).
#include <gtest/gtest.h>

#include <string>

#include "platform/services.hpp"
#include "shell/startup.hpp"
#include "support/program_fixture.hpp"

namespace kelvarin {
namespace {

class StartupConfigurationDecoding : public testing::ProgramFixture {
 protected:
  void mixerReports(uint8_t interruptSetup, uint8_t dmaSetup) {
    interruptSetup_ = interruptSetup;
    dmaSetup_ = dmaSetup;
  }
  platform::PortMapping mixer_ = machine().ports().map(
      0x224, 2,
      [this](uint16_t port) -> uint8_t {
        if (port != 0x225) return 0xFF;
        return index_ == 0x80 ? interruptSetup_ : index_ == 0x81 ? dmaSetup_ : 0;
      },
      [this](uint16_t port, uint8_t value) {
        if (port == 0x224) index_ = value;
      });

 private:
  uint8_t index_ = 0;
  uint8_t interruptSetup_ = 0;
  uint8_t dmaSetup_ = 0;
};

TEST_F(StartupConfigurationDecoding, FirstMatchingBitWins) {
  struct Case {
    uint8_t interruptSetup, dmaSetup;
    uint16_t irq;
    uint8_t vector;
    uint16_t dma8;
  };
  const Case cases[] = {
      {0x0F, 0xFF, 10, 0x72, 0},  // every bit: the highest line, the lowest channel
      {0x06, 0x0A, 7, 0x0F, 1},  {0x03, 0x08, 5, 0x0D, 3},
      {0x01, 0x20, 2, 0x0A, 3},  // bit 0 alone (irq 2) and a 16-bit channel only
      {0x00, 0x00, 2, 0x0A, 3},  {0xF0, 0xE0, 2, 0x0A, 3},  // no bit of interest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.interruptSetup));
    mixerReports(c.interruptSetup, c.dmaSetup);
    platform::biosSetVideoMode(3);
    showConfiguration();
    const CardConfig& config = state().cardConfig;
    EXPECT_EQ(config.irq, c.irq);
    EXPECT_EQ(config.irqVector, c.vector);
    EXPECT_EQ(config.dma8, c.dma8);
    const std::string irq = std::to_string(c.irq), dma = std::to_string(c.dma8);
    EXPECT_EQ(screenRow(3).substr(0, 20 + irq.size() + 1), "              IRQ = " + irq + " ");
    EXPECT_EQ(screenRow(4).substr(0, 22), "        DMA 8-bit = " + dma + " ");
  }
}

}  // namespace
}  // namespace kelvarin
