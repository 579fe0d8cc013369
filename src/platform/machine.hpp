#pragma once
// The emulated PC: memory, port bus, processor state, interrupt and DMA
// controllers, keyboard controller, VGA, the BIOS and DOS services on top, and
// the clock that drives them. Interrupts are delivered cooperatively, only
// where the program waits: in halt() and in the polling services.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/bios_keyboard.hpp"
#include "platform/clock.hpp"
#include "platform/cpu.hpp"
#include "platform/device.hpp"
#include "platform/dma_controller.hpp"
#include "platform/dos_files.hpp"
#include "platform/far_pointer.hpp"
#include "platform/host_peer.hpp"
#include "platform/interrupt_controller.hpp"
#include "platform/keyboard_controller.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "platform/vga.hpp"

namespace kelvarin::platform {

using InterruptHandler = void (*)();

// What the BIOS keeps between calls besides the key buffer.
struct BiosData {
  uint32_t lastReportedTicks = 0xFFFFFFFF;  // the tick count the last poll gave
};

struct MachineOptions {
  std::filesystem::path workingDirectory = ".";
  ProcessorModel processor = ProcessorModel::Host;
  bool hideMmx = false;
};

class Machine {
 public:
  static constexpr uint8_t KEYBOARD_LINE = 1;
  static constexpr uint8_t KEYBOARD_VECTOR = PIC_MASTER_VECTOR_BASE + KEYBOARD_LINE;

  Machine(std::unique_ptr<Clock> clock, MachineOptions options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  PortBus& ports() { return ports_; }
  Cpu& cpu() { return cpu_; }
  InterruptControllers& pic() { return pic_; }
  DmaController& dma() { return dma_; }
  KeyboardController& keyboardController() { return keyboardController_; }
  BiosKeyboard& biosKeyboard() { return biosKeyboard_; }
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  DosFiles& files() { return files_; }
  Clock& clock() { return *clock_; }
  const Clock& clock() const { return *clock_; }
  const MachineOptions& options() const { return options_; }
  BiosData& biosData() { return biosData_; }

  void attachDevice(TimedDevice& device);
  void detachDevice(TimedDevice& device);
  void attachPeer(HostPeer& peer);
  void detachPeer(HostPeer& peer);

  // Port I/O takes about a microsecond of machine time, as on the ISA bus, so
  // a program that polls a port sees the device move on. It never delivers
  // an interrupt.
  uint8_t in8(uint16_t port);
  void out8(uint16_t port, uint8_t value);

  uint64_t now() const { return clock_->now(); }
  // Bring every device up to the clock.
  void catchUp();
  // Serve the host peers and deliver pending interrupts; true when an
  // interrupt was delivered.
  bool poll();
  // The HLT instruction: deliver what is pending, or else wait for the next
  // event (the virtual clock jumps there) and deliver what it brings. Never
  // waits past `notAfter`.
  void halt(uint64_t notAfter = NEVER);
  // Wait with interrupts served until the clock reaches `deadline`.
  void waitUntil(uint64_t deadline);

  // Interrupt vector table at physical 0, as DOS functions 25h and 35h see it.
  FarPointer vector(uint8_t number) const;
  void setVector(uint8_t number, FarPointer address);
  // The address at which a handler function of the program is found.
  FarPointer codeAddress(InterruptHandler handler);
  // Runs the interrupt `number` as the hardware would: interrupt flag off
  // during the handler and back as it was afterwards, also when the handler
  // leaves by an exception.
  void raiseInterrupt(uint8_t number);
  int interruptDepth() const { return interruptDepth_; }

  // Host key events, as scan codes at the keyboard controller.
  void pushScanCodes(std::span<const uint8_t> codes);

  // Called once by the runner when the program has ended or the machine quits.
  void stopped();

 private:
  FarPointer installRoutine(std::function<void()> routine);
  void installFirmware();
  // The BIOS's handlers end their interrupt at the controller of `picPort`.
  void endOfInterrupt(uint16_t picPort);
  uint64_t nextEventAt() const;
  void waitReal(uint64_t until);

  MachineOptions options_;
  std::unique_ptr<Clock> clock_;
  Memory memory_;
  PortBus ports_;
  Cpu cpu_;
  InterruptControllers pic_;
  DmaController dma_;
  KeyboardController keyboardController_;
  BiosKeyboard biosKeyboard_;
  Vga vga_;
  DosFiles files_;
  BiosData biosData_;

  std::vector<TimedDevice*> devices_;
  std::vector<HostPeer*> peers_;
  std::vector<std::function<void()>> routines_;  // code at FIRMWARE_SEGMENT:index*16
  std::map<InterruptHandler, FarPointer> programCode_;
  int interruptDepth_ = 0;
  bool stoppedCalled_ = false;
};

// The machine the program runs on. Program code reaches the platform through
// the services, which act on the machine bound here.
Machine& machine();

class MachineBinding {
 public:
  explicit MachineBinding(Machine& m);
  ~MachineBinding();
  MachineBinding(const MachineBinding&) = delete;
  MachineBinding& operator=(const MachineBinding&) = delete;

 private:
  Machine* previous_;
};

}  // namespace kelvarin::platform
