#pragma once
// The two 8259A programmable interrupt controllers of an AT: the master
// serves lines 0..7 at vectors 0x08..0x0F, the slave lines 8..15 at
// 0x70..0x77, cascaded on the master's line 2. Fixed priorities (line 0
// highest), edge-triggered requests, non-specific and specific end of
// interrupt. A line whose in-service bit is never cleared blocks itself and
// every line of lower priority, as on the real chips.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/port_bus.hpp"
#include "platform/port_numbers.hpp"

namespace kelvarin::platform {

// Where the BIOS puts the two controllers' vectors.
inline constexpr uint8_t PIC_MASTER_VECTOR_BASE = 0x08;
inline constexpr uint8_t PIC_SLAVE_VECTOR_BASE = 0x70;
inline constexpr int PIC_LINES = 8;
// Command words written to the command port.
inline constexpr uint8_t PIC_ICW1 = 0x10;  // starts the initialisation
inline constexpr uint8_t PIC_ICW1_NEEDS_ICW4 = 0x01;
inline constexpr uint8_t PIC_OCW3_MASK = 0x18;  // these bits 01: an OCW3
inline constexpr uint8_t PIC_OCW3 = 0x08;
inline constexpr uint8_t PIC_OCW3_READ_REGISTER = 0x02;  // with bit 0: 1 ISR, 0 IRR
inline constexpr uint8_t PIC_OCW2_COMMAND_MASK = 0xE0;
inline constexpr uint8_t PIC_NON_SPECIFIC_EOI = 0x20;
inline constexpr uint8_t PIC_SPECIFIC_EOI = 0x60;  // with the line in bits 0..2

class Pic8259 {
 public:
  explicit Pic8259(uint8_t vectorBase, uint8_t initialMask)
      : initialVectorBase_(vectorBase), initialMask_(initialMask) {
    reset();
  }

  // As the BIOS left the chip: its vectors, its mask, nothing requested or
  // in service.
  void reset();
  [[nodiscard]] PortMapping install(PortBus& bus, uint16_t base) {
    return bus.install(base, *this, PORT_MAP);
  }

  void setLine(int line, bool high);
  // Highest-priority request that the mask and the in-service lines allow.
  std::optional<int> pendingLine(bool cascadeRequest, int cascadeLine) const;
  void acknowledge(int line);

  void writeCommand(uint8_t value);  // port base+0
  void writeData(uint8_t value);     // port base+1
  uint8_t readCommand() const { return readIsr_ ? isr_ : irr_; }
  uint8_t readData() const { return imr_; }

  uint8_t vectorBase() const { return vectorBase_; }
  uint8_t requests() const { return irr_; }
  uint8_t inService() const { return isr_; }
  uint8_t mask() const { return imr_; }

 private:
  void endOfInterrupt();

  static const std::array<PortEntry<Pic8259>, 2> PORT_MAP;

  uint8_t initialVectorBase_;
  uint8_t initialMask_;
  uint8_t vectorBase_ = 0;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0;
  uint8_t lineLevels_ = 0;
  bool readIsr_ = false;
  int initStep_ = 0;  // >0 while ICW2..ICW4 are expected
  bool expectIcw4_ = false;
};

class InterruptControllers {
 public:
  // The BIOS leaves the timer, the keyboard and the cascade enabled; a device
  // on the slave gets its line enabled at boot, as a plug-and-play BIOS does.
  InterruptControllers(PortBus& bus, uint8_t masterMask = 0xF8, uint8_t slaveMask = 0xFF);

  // Lines 0..15; line 2 may also be raised directly (an 8-bit card on IRQ 2).
  void raise(int line) { setLine(line, true); }
  void lower(int line) { setLine(line, false); }
  void setLine(int line, bool high);
  void reset();

  // The interrupt-acknowledge cycle: marks the line in service, gives the vector.
  std::optional<uint8_t> acknowledge();

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }
  const Pic8259& master() const { return master_; }
  const Pic8259& slave() const { return slave_; }

 private:
  static constexpr int CASCADE_LINE = 2;
  Pic8259 master_;
  Pic8259 slave_;
  PortMapping masterPorts_;
  PortMapping slavePorts_;
};

}  // namespace kelvarin::platform
