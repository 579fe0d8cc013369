// The devices' port maps as a trace sees them: a peek gives what a read
// would without its side effects, and every device's reset brings back what
// its ports showed at power-on.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/port_numbers.hpp"
#include "platform/services.hpp"
#include "platform/sound_blaster16.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::platform {
namespace {

using testing::MachineFixture;

class Gadget {
 public:
  uint8_t counter() const { return counter_; }
  void count() { ++counter_; }
  void set(uint8_t value) { counter_ = value; }
  static constexpr std::array<PortEntry<Gadget>, 2> PORT_MAP{{
      {0, &Gadget::counter, &Gadget::count, &Gadget::set},
      {3, &Gadget::counter, nullptr, nullptr},
  }};

 private:
  uint8_t counter_ = 0;
};

TEST(PortMapTest, EntriesAtTheBasePortAndPeeksWithoutSideEffects) {
  PortBus bus;
  PortRecorder recorder;
  bus.attachRecorder(&recorder);
  Gadget gadget;
  {
    const PortMapping mapping = bus.install(0x300, gadget, Gadget::PORT_MAP);
    EXPECT_EQ(bus.in8(0x300), 0) << "the value is taken before the read's side effect";
    EXPECT_EQ(bus.peek(0x300), 1);
    EXPECT_EQ(bus.peek(0x303), 1);
    EXPECT_EQ(bus.in8(0x303), 1) << "a port without a side effect";
    EXPECT_EQ(bus.in8(0x301), 0xFF) << "a port the map leaves out is not the device's";
    bus.out8(0x303, 9);  // no write handler: dropped
    bus.out8(0x300, 7);
    EXPECT_EQ(gadget.counter(), 7);
    EXPECT_THROW((void)bus.map(0x303, 1, {}, {}), std::logic_error);
    EXPECT_EQ(recorder.accesses().size(), 5u) << "peeks are not traffic";
  }
  EXPECT_EQ(bus.peek(0x300), 0xFF) << "the mapping removed itself";
  const PortMapping again = bus.map(0x300, 4, {}, {});
}

// Every port of the machine as a peek sees it, but the VGA's input status,
// which follows the clock.
std::vector<uint8_t> allPorts(const PortBus& bus) {
  std::vector<uint8_t> values(0x10000);
  for (uint32_t port = 0; port < 0x10000; ++port)
    values[port] = bus.peek(static_cast<uint16_t>(port));
  values[VGA_INPUT_STATUS_PORT] = 0;
  return values;
}

class DeviceResetTest : public MachineFixture {
 protected:
  SoundBlasterSlot slot{machine()};
  SoundBlaster16& card() { return slot.card(); }
};

TEST_F(DeviceResetTest, EveryDeviceComesBackAsAtPowerOn) {
  const std::vector<uint8_t> powerOn = allPorts(machine().ports());
  std::array<uint8_t, 256> mixerAtPowerOn{};
  for (int r = 0; r < 256; ++r) mixerAtPowerOn[r] = card().mixerRegister(static_cast<uint8_t>(r));

  // Each device programmed away from its power-on state.
  out8(PIC_MASTER_PORT + PIC_DATA_OFFSET, 0x5A);
  out8(PIC_SLAVE_PORT + PIC_COMMAND_OFFSET, 0x0B);  // read the in-service register
  out8(DMA_MODE_PORT, 0x45);
  out8(dmaAddressPort(1), 0x34);
  out8(DMA_PAGE_PORTS[1], 0x12);
  out8(DMA_SINGLE_MASK_PORT, 0x01);
  out8(KEYBOARD_SYSTEM_PORT, 0x80);
  const std::array<uint8_t, 2> key{0x1E, 0x9E};
  machine().pushScanCodes(key);
  machine().waitUntil(machine().now() + unitsFromSeconds(0.0005));
  out8(VGA_SEQUENCER_PORT, 2);
  out8(VGA_SEQUENCER_PORT + INDEXED_DATA_OFFSET, 0x05);
  out8(VGA_GRAPHICS_PORT, 5);
  out8(0x224, 0x3C);
  out8(0x225, 0x00);
  out8(0x22C, 0xE1);  // the version, two bytes to read
  out8(0x22C, 0x41);  // and a rate
  out8(0x22C, 0x2B);
  out8(0x22C, 0x11);
  ASSERT_NE(allPorts(machine().ports()), powerOn);

  machine().pic().reset();
  machine().dma().reset();
  machine().keyboardController().reset();
  machine().vga().reset();
  card().reset();
  EXPECT_EQ(allPorts(machine().ports()), powerOn);
  for (int r = 0; r < 256; ++r)
    EXPECT_EQ(card().mixerRegister(static_cast<uint8_t>(r)), mixerAtPowerOn[r]) << r;
  EXPECT_EQ(card().rateHz(), SoundBlaster16::DEFAULT_RATE_HZ);
  EXPECT_FALSE(machine().pic().master().requests() & 2) << "the keyboard's line is low";
}

}  // namespace
}  // namespace kelvarin::platform
