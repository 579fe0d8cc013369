/*
 * Implements the program's processor, DOS and BIOS calls by forwarding each to a component of the
 * bound machine, so a machine must be bound before any of them is used. Most calls just convert
 * arguments and return. The polling services first let the machine deliver pending interrupts,
 * then look at the key buffer or tick count, and halt when nothing is new, which lets machine time
 * move on to the next event. Termination leaves by an exception.
 */
#include "platform/services.hpp"

#include <cstring>
#include <string_view>

#include "platform/reentry.hpp"

namespace kelvarin::platform {

namespace {
// DOS print string stops at "$"; a text without one stops here instead of
// running through memory.
constexpr size_t MAX_PRINT_LENGTH = 0x10000;

// The view borrows the caller's text and leaves out the terminating zero; the name must not be
// null.
std::string_view zeroTerminated(const char* name) {
  return {name, std::strlen(name)};
}

// A polling service that finds nothing new counts as waiting. An interrupt
// handler, though, asks once and goes on: waiting there for the next event
// would let time run inside the handler and the same interrupt nest in itself.
void waitAfterEmptyPoll(Machine& m) {
  // Depth 0 means that no interrupt handler is running, so this is the main program waiting.
  if (m.interruptDepth() == 0) m.halt();
}
}  // namespace

uint8_t in8(uint16_t port) {
  return machine().in8(port);
}
void out8(uint16_t port, uint8_t value) {
  machine().out8(port, value);
}
void disableInterrupts() {
  machine().cpu().setInterruptFlag(false);
}
void enableInterrupts() {
  machine().cpu().setInterruptFlag(true);
}
void halt() {
  machine().halt();
}
uint32_t readFlagsRegister() {
  return machine().cpu().readFlags();
}
void writeFlagsRegister(uint32_t flags) {
  machine().cpu().writeFlags(flags);
}
CpuidResult cpuid(uint32_t leaf) {
  return machine().cpu().cpuid(leaf);
}
// Throws std::out_of_range for a pointer that does not lie in the emulated memory.
uint32_t physicalAddress(const void* p) {
  return machine().memory().physicalAddressOf(p);
}
MachineDuration fineTime() {
  return MachineDuration{machine().now()};
}

void dosCharacterOutput(uint8_t ch) {
  machine().vga().teletype(ch);
}
void dosDirectConsoleOutput(uint8_t ch) {
  machine().vga().teletype(ch);
}

// The "$" itself is not printed, and a zero byte does not end the text: "AB$C" prints A and B.
void dosPrintString(const char* dollarText) {
  for (size_t i = 0; i < MAX_PRINT_LENGTH && dollarText[i] != '$'; ++i)
    machine().vga().teletype(static_cast<uint8_t>(dollarText[i]));
}

// Polls before looking, since a delivered interrupt may have added a key. After an empty look it
// waits at most once and looks again, so false is still possible.
bool dosInputStatus() {
  Machine& m = machine();
  m.poll();
  if (!m.biosKeyboard().empty()) return true;
  waitAfterEmptyPoll(m);
  return !m.biosKeyboard().empty();
}

void dosFlushKeyboard() {
  machine().biosKeyboard().flush();
}

FarPointer dosGetVector(uint8_t number) {
  return machine().vector(number);
}
void dosSetVector(uint8_t number, FarPointer handler) {
  machine().setVector(number, handler);
}
FarPointer handlerAddress(InterruptHandler handler) {
  return machine().codeAddress(handler);
}

DosDate dosGetDate() {
  const LocalDateTime t = machine().clock().localTime();
  return {static_cast<uint16_t>(t.year), static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
          static_cast<uint8_t>(t.dayOfWeek)};
}

DosTime dosGetTime() {
  const LocalDateTime t = machine().clock().localTime();
  return {static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute),
          static_cast<uint8_t>(t.second), static_cast<uint8_t>(t.hundredths)};
}

void dosTerminate(uint8_t returnCode) {
  // Unwinds to whoever catches ProgramExit, running destructors on the way, so nothing after the
  // call executes.
  throw ProgramExit{returnCode};
}

DosResult dosMakeDirectory(const char* name) {
  return machine().files().makeDirectory(zeroTerminated(name));
}
DosResult dosCreateFile(const char* name, uint8_t attribute) {
  return machine().files().create(zeroTerminated(name), attribute);
}
DosResult dosOpenFile(const char* name, uint8_t accessMode) {
  return machine().files().open(zeroTerminated(name), accessMode);
}
DosResult dosCloseFile(uint16_t handle) {
  return machine().files().close(handle);
}
DosResult dosReadFile(uint16_t handle, void* destination, uint16_t count) {
  // The pointer and count are joined into a span, so the destination must have room for count
  // bytes.
  return machine().files().read(handle, {static_cast<uint8_t*>(destination), count});
}
DosResult dosWriteFile(uint16_t handle, const void* source, uint16_t count) {
  return machine().files().write(handle, {static_cast<const uint8_t*>(source), count});
}
DosResult dosDeleteFile(const char* name) {
  return machine().files().remove(zeroTerminated(name));
}
DosResult dosMoveFilePointer(uint16_t handle, uint8_t origin, int32_t offset) {
  return machine().files().seek(handle, origin, offset);
}
DosResult dosRenameFile(const char* from, const char* to) {
  return machine().files().rename(zeroTerminated(from), zeroTerminated(to));
}

void biosSetVideoMode(uint8_t mode) {
  machine().vga().setMode(mode);
}
void biosSetCursor(uint8_t row, uint8_t column) {
  machine().vga().setCursor({row, column});
}
void biosWriteCharacterAndAttribute(uint8_t ch, uint8_t attribute, uint16_t count) {
  machine().vga().writeCharacterAndAttribute(ch, attribute, count);
}
void biosTeletype(uint8_t ch, uint8_t colour) {
  machine().vga().teletype(ch, colour);
}
CharacterAndAttribute biosReadCharacter() {
  return machine().vga().readCharacter();
}
void biosWritePixel(uint8_t colour, uint16_t x, uint16_t y) {
  // The service takes the colour first, the VGA takes it last.
  machine().vga().writePixel(x, y, colour);
}
uint8_t biosReadPixel(uint16_t x, uint16_t y) {
  return machine().vga().pixel(x, y);
}

// Returns only with a key, which it removes from the buffer. The loop is needed because halt() can
// return after an interrupt that brought no key.
BiosKey biosReadKey() {
  Machine& m = machine();
  for (;;) {
    m.poll();
    if (auto key = m.biosKeyboard().take()) return *key;
    m.halt();
  }
}

// Peeks, so the key stays in the buffer for biosReadKey() to take. Without a key it waits once,
// outside interrupt handlers, and may still return nothing.
std::optional<BiosKey> biosKeyStatus() {
  Machine& m = machine();
  m.poll();
  if (auto key = m.biosKeyboard().peek()) return key;
  waitAfterEmptyPoll(m);
  return m.biosKeyboard().peek();
}

uint32_t biosTickCount() {
  // A loop that reads the same count again is waiting for the next tick.
  Machine& m = machine();
  m.poll();
  uint32_t ticks = m.clock().biosTicks();
  // If the last call gave 100 and the clock still says 100, the program halts until the next event
  // and the count is read again. That event need not be a tick, so 100 can be returned once more.
  if (ticks == m.biosData().lastReportedTicks) {
    waitAfterEmptyPoll(m);
    ticks = m.clock().biosTicks();
  }
  // Kept in the machine, so calls from interrupt handlers and from the main program share one last
  // count.
  m.biosData().lastReportedTicks = ticks;
  return ticks;
}

void biosWait(uint32_t microseconds) {
  Machine& m = machine();
  // The deadline is fixed once, in machine time units, so time spent in interrupts served during
  // the wait counts towards it.
  m.waitUntil(m.now() + unitsFromMicroseconds(microseconds));
}

}  // namespace kelvarin::platform
