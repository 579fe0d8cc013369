/*
 * Checks the DMA controller by programming channel 1 through its ports, as a driver would, and
 * then moving bytes between a buffer and memory. Each test calls program first, since it sets
 * address, length and mode and unmasks the channel. The result reports how many bytes moved and
 * how often the programmed length ran out.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "platform/dma_controller.hpp"

namespace kelvarin::platform {
namespace {

class DmaTest : public ::testing::Test {
 protected:
  // Channel 1 at `physical`, `length` bytes, the given mode byte.
  void program(uint32_t physical, uint16_t length, uint8_t mode) {
    // The channel is masked while its registers change and unmasked by the last write.
    bus.out8(0x0A, 0x05);
    // Resets the low/high byte order, so that the next write to an address or count port is taken
    // as the low byte. The value written does not matter.
    bus.out8(0x0C, 0);
    bus.out8(0x0B, mode | 1);
    bus.out8(0x02, static_cast<uint8_t>(physical));
    bus.out8(0x02, static_cast<uint8_t>(physical >> 8));
    bus.out8(0x83, static_cast<uint8_t>(physical >> 16));
    // The controller counts to length - 1. A length of 0 would thus program 0xFFFF, which is
    // 65,536 bytes.
    bus.out8(0x03, static_cast<uint8_t>(length - 1));
    bus.out8(0x03, static_cast<uint8_t>((length - 1) >> 8));
    bus.out8(0x0A, 0x01);
  }
  PortBus bus;
  Memory memory;
  // Declared last because it is built on the bus and the memory.
  DmaController dma{bus, memory};
};

TEST_F(DmaTest, SingleTransferStopsAndMasksAtTerminalCount) {
  program(0x12340, 8, 0x44);
  std::array<uint8_t, 12> data{};
  std::iota(data.begin(), data.end(), 1);
  // Twelve bytes are offered to a region of eight, so the last four must stay behind.
  const DmaProgress p = dma.writeToMemory(1, data);
  EXPECT_EQ(p.moved, 8u);
  EXPECT_EQ(p.terminalCounts, 1u);
  EXPECT_FALSE(dma.ready(1));
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(memory.read8(0x12340 + i), i + 1);
  EXPECT_EQ(memory.read8(0x12348), 0) << "nothing behind the region";
  EXPECT_EQ(bus.in8(0x08) & 0x02, 0x02) << "status shows channel 1's terminal count";
  EXPECT_EQ(bus.in8(0x08) & 0x02, 0x00) << "reading the status clears it";
}

TEST_F(DmaTest, AutoInitialisedTransferRunsRoundTheRegion) {
  program(0x20000, 4, 0x54);
  std::array<uint8_t, 10> data{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  // The region takes 10 to 13, then 14 to 17, then 18 and 19. The last two overwrite only the
  // first half, which leaves 18, 19, 16, 17.
  const DmaProgress p = dma.writeToMemory(1, data);
  EXPECT_EQ(p.moved, 10u);
  EXPECT_EQ(p.terminalCounts, 2u);
  EXPECT_TRUE(dma.ready(1));
  EXPECT_EQ(memory.read8(0x20000), 18);
  EXPECT_EQ(memory.read8(0x20001), 19);
  EXPECT_EQ(memory.read8(0x20002), 16);
  EXPECT_EQ(memory.read8(0x20003), 17);
}

TEST_F(DmaTest, ReadTransferTakesBytesFromMemory) {
  for (uint32_t i = 0; i < 4; ++i) memory.write8(0x30000 + i, static_cast<uint8_t>(0xA0 + i));
  program(0x30000, 4, 0x48);
  std::array<uint8_t, 6> out{};
  const DmaProgress p = dma.readFromMemory(1, out);
  EXPECT_EQ(p.moved, 4u);
  EXPECT_EQ(out[0], 0xA0);
  EXPECT_EQ(out[3], 0xA3);
}

TEST_F(DmaTest, AddressWrapsInsideItsPage) {
  // Only the low 16 address bits count up: 0xFFFE, 0xFFFF, 0x0000, 0x0001, all in page 1. The
  // third byte therefore lands at 0x10000.
  program(0x1FFFE, 4, 0x44);
  std::array<uint8_t, 4> data{1, 2, 3, 4};
  dma.writeToMemory(1, data);
  EXPECT_EQ(memory.read8(0x1FFFE), 1);
  EXPECT_EQ(memory.read8(0x1FFFF), 2);
  EXPECT_EQ(memory.read8(0x10000), 3) << "the page register does not carry";
  EXPECT_EQ(memory.read8(0x20000), 0);
}

TEST_F(DmaTest, MaskedChannelMovesNothing) {
  program(0x40000, 4, 0x44);
  // Masks the channel again after it was fully programmed, so the mask alone must stop the
  // transfer.
  bus.out8(0x0A, 0x05);
  std::array<uint8_t, 4> data{1, 2, 3, 4};
  EXPECT_EQ(dma.writeToMemory(1, data).moved, 0u);
}

}  // namespace
}  // namespace kelvarin::platform
