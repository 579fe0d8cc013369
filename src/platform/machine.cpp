/*
 * Ties devices, clock and interrupt handlers into one machine. Here time moves in halt, which
 * jumps a virtual clock or waits on a real one, and by one unit per port access on a virtual
 * clock; catchUp brings the devices to the new time. Devices raise lines at the interrupt
 * controllers, poll takes the vector from there, and raiseInterrupt looks up its address in the
 * table in emulated memory. That address stands for a host function, either a firmware routine or
 * a program handler, and is mapped back to it before the call.
 */
#include "platform/machine.hpp"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace kelvarin::platform {

namespace {
constexpr uint16_t FIRMWARE_SEGMENT = 0xF000;
// Program handler functions get addresses in a segment of their own, below
// the program's data, so that a saved vector is an ordinary far pointer.
constexpr uint16_t PROGRAM_CODE_SEGMENT = 0x0800;
// A real-clock wait is cut into slices so the front-ends redraw steadily.
constexpr uint64_t MAX_REAL_WAIT_NS = 20'000'000;

// Each thread has its own binding, so machine() throws on a thread where none was made.
thread_local Machine* boundMachine = nullptr;

// Compares segment and offset as written: 0800:0010 and 0801:0000 are the same physical address
// but different keys.
uint32_t key(FarPointer p) {
  return (uint32_t{p.segment} << 16) | p.offset;
}
}  // namespace

Machine::Machine(std::unique_ptr<Clock> clock, MachineOptions options)
    : options_(std::move(options)),
      clock_(std::move(clock)),
      cpu_(options_.processor, options_.hideMmx),
      pic_(ports_),
      dma_(ports_, memory_),
      keyboardController_(ports_, [this](bool high) { pic_.setLine(KEYBOARD_LINE, high); }),
      vga_(memory_, ports_),
      files_(options_.workingDirectory) {
  devices_.push_back(&keyboardController_);
  devices_.push_back(&vga_);
  if (!clock_->isVirtual())
    vga_.setIdleWait([this](uint64_t until) {
      const uint64_t t = clock_->now();
      if (until > t)
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanosecondsFromUnits(until - t)));
    });
  installFirmware();
}

Machine::~Machine() = default;

// The offset is the index times 16, which raiseInterrupt divides back: the fourth routine, index
// 3, sits at F000:0030.
FarPointer Machine::installRoutine(std::function<void()> routine) {
  const auto index = static_cast<uint16_t>(routines_.size());
  routines_.push_back(std::move(routine));
  return FarPointer{static_cast<uint16_t>(index * 16), FIRMWARE_SEGMENT};
}

void Machine::installFirmware() {
  const FarPointer iret = installRoutine([] {});
  const FarPointer masterEoi = installRoutine([this] { endOfInterrupt(PIC_MASTER_PORT); });
  // A slave interrupt is in service at both chips, so both are told of its end.
  const FarPointer slaveEoi = installRoutine([this] {
    endOfInterrupt(PIC_SLAVE_PORT);
    endOfInterrupt(PIC_MASTER_PORT);
  });
  const FarPointer keyboard = installRoutine([this] {
    // Reading the data port also frees the controller's buffer and lowers its line; without that
    // no further scan code would be delivered.
    biosKeyboard_.handleScanCode(in8(KEYBOARD_DATA_PORT));
    endOfInterrupt(PIC_MASTER_PORT);
  });
  auto servedBy = [](int vector, uint8_t base) {
    return vector >= base && vector < base + PIC_LINES;
  };
  for (int v = 0; v < 256; ++v) {
    FarPointer target = iret;
    if (servedBy(v, PIC_MASTER_VECTOR_BASE)) target = masterEoi;
    if (servedBy(v, PIC_SLAVE_VECTOR_BASE)) target = slaveEoi;
    // Vector 9 lies in the master's range too, so this test has to come after that one to win.
    if (v == KEYBOARD_VECTOR) target = keyboard;
    setVector(static_cast<uint8_t>(v), target);
  }
}

void Machine::endOfInterrupt(uint16_t picPort) {
  out8(static_cast<uint16_t>(picPort + PIC_COMMAND_OFFSET), PIC_NON_SPECIFIC_EOI);
}

void Machine::attachDevice(TimedDevice& device) {
  devices_.push_back(&device);
}
void Machine::detachDevice(TimedDevice& device) {
  std::erase(devices_, &device);
}
void Machine::attachPeer(HostPeer& peer) {
  peers_.push_back(&peer);
}
void Machine::detachPeer(HostPeer& peer) {
  std::erase(peers_, &peer);
}

uint8_t Machine::in8(uint16_t port) {
  if (clock_->isVirtual()) clock_->advanceTo(clock_->now() + 1);
  catchUp();
  return ports_.in8(port);
}

void Machine::out8(uint16_t port, uint8_t value) {
  if (clock_->isVirtual()) clock_->advanceTo(clock_->now() + 1);
  // The devices catch up first, so that the write meets them in their state at this moment.
  catchUp();
  ports_.out8(port, value);
}

void Machine::catchUp() {
  const uint64_t t = clock_->now();
  for (TimedDevice* d : devices_) d->advanceTo(t);
}

bool Machine::poll() {
  // The loop runs over a copy, so a peer may attach or detach peers while it is served.
  for (HostPeer* p : std::vector<HostPeer*>(peers_)) p->service(*this);
  catchUp();
  bool delivered = false;
  // The flag is tested before acknowledge, because acknowledging already marks the line in service
  // and uses up the request.
  while (cpu_.interruptFlag()) {
    const auto v = pic_.acknowledge();
    if (!v) break;
    raiseInterrupt(*v);
    delivered = true;
  }
  return delivered;
}

uint64_t Machine::nextEventAt() const {
  uint64_t next = clock_->nextTickAt();
  for (const TimedDevice* d : devices_) next = std::min(next, d->nextEventAt());
  for (const HostPeer* p : peers_) next = std::min(next, p->nextEventAt());
  return next;
}

void Machine::waitReal(uint64_t until) {
  const uint64_t t = clock_->now();
  if (until <= t) return;
  const auto ns =
      std::chrono::nanoseconds(std::min(nanosecondsFromUnits(until - t), MAX_REAL_WAIT_NS));
  // The first peer that can wait for input does the waiting for all; the plain sleep is for when
  // none can.
  for (HostPeer* p : peers_)
    if (p->waitForInput(ns)) return;
  std::this_thread::sleep_for(ns);
}

void Machine::halt(uint64_t notAfter) {
  if (poll()) return;
  // An event that is overdue must not turn the clock back: with the clock at 500 and an event at
  // 480, the target is 500.
  const uint64_t next = std::max(std::min(nextEventAt(), notAfter), clock_->now());
  if (clock_->isVirtual())
    clock_->advanceTo(next);
  else
    waitReal(next);
  poll();
}

// One halt may end early, after an interrupt or a slice of real waiting, hence the loop.
void Machine::waitUntil(uint64_t deadline) {
  while (clock_->now() < deadline) halt(deadline);
}

FarPointer Machine::vector(uint8_t number) const {
  const uint32_t at = uint32_t{number} * 4;
  return FarPointer{memory_.read16(at), memory_.read16(at + 2)};
}

void Machine::setVector(uint8_t number, FarPointer address) {
  const uint32_t at = uint32_t{number} * 4;
  memory_.write16(at, address.offset);
  memory_.write16(at + 2, address.segment);
}

// A handler gets its address at the first request and keeps it. Only handlers registered here can
// be found by raiseInterrupt, so a vector must be set from this address.
FarPointer Machine::codeAddress(InterruptHandler handler) {
  auto it = programCode_.find(handler);
  if (it != programCode_.end()) return it->second;
  const auto index = static_cast<uint16_t>(programCode_.size());
  const FarPointer address{static_cast<uint16_t>(index * 16), PROGRAM_CODE_SEGMENT};
  programCode_.emplace(handler, address);
  return address;
}

void Machine::raiseInterrupt(uint8_t number) {
  const FarPointer address = vector(number);
  const std::function<void()>* firmware = nullptr;
  InterruptHandler program = nullptr;
  if (address.segment == FIRMWARE_SEGMENT && address.offset % 16 == 0 &&
      address.offset / 16 < routines_.size()) {
    firmware = &routines_[address.offset / 16];
  } else {
    for (const auto& [handler, at] : programCode_)
      if (key(at) == key(address)) program = handler;
  }
  if (!firmware && !program) throw std::logic_error("interrupt vector points at no code");

  // INT clears the interrupt flag; IRET gives back the one it found.
  struct Frame {
    Machine& m;
    bool interruptFlag;
    ~Frame() {
      m.cpu_.setInterruptFlag(interruptFlag);
      --m.interruptDepth_;
    }
  } frame{*this, cpu_.interruptFlag()};
  ++interruptDepth_;
  // The frame has saved the flag by now; cleared any earlier, it would come back as off.
  cpu_.setInterruptFlag(false);
  if (firmware)
    (*firmware)();
  else
    program();
}

void Machine::pushScanCodes(std::span<const uint8_t> codes) {
  keyboardController_.pushScanCodes(codes, clock_->now());
}

void Machine::stopped() {
  if (stoppedCalled_) return;
  // Set before the peers are told, so that a peer calling stopped() again does not start a second
  // round.
  stoppedCalled_ = true;
  for (HostPeer* p : peers_) p->machineStopped(*this);
}

Machine& machine() {
  if (!boundMachine) throw std::logic_error("no machine is bound");
  return *boundMachine;
}

// Bindings nest: each gives back the one before it, so they must end in reverse order and on the
// thread that made them.
MachineBinding::MachineBinding(Machine& m) : previous_(boundMachine) {
  boundMachine = &m;
}
MachineBinding::~MachineBinding() {
  boundMachine = previous_;
}

}  // namespace kelvarin::platform
