/*
 * Latches rising edges on the request lines and picks the one to serve by fixed priority. The
 * slave is settled first, and its result enters the master as a request on the cascade line.
 * pendingVector only looks, while acknowledge moves the chosen line from requested to in service.
 * An end-of-interrupt command through the command port clears the in-service bit, and until then
 * that line and lower priorities wait. The port handlers hold this object's address, so it must
 * not move while they are mapped.
 */
#include "platform/interrupt_controller.hpp"

namespace kelvarin::platform {

namespace {
// Gives 8 for an empty byte, so in pendingLine "nothing in service" ranks below every real line.
int lowestSetBit(uint8_t v) {
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) return i;
  return 8;
}
}  // namespace

void Pic8259::setLine(int line, bool high) {
  const auto bit = static_cast<uint8_t>(1u << line);
  const bool wasHigh = lineLevels_ & bit;
  if (high) {
    lineLevels_ |= bit;
    // A line that stays high requests once; it must fall and rise again for the next request.
    // Lowering it does not withdraw a request already latched.
    if (!wasHigh) irr_ |= bit;  // edge-triggered
  } else {
    lineLevels_ &= static_cast<uint8_t>(~bit);
  }
}

std::optional<int> Pic8259::pendingLine(bool cascadeRequest, int cascadeLine) const {
  uint8_t requests = irr_;
  if (cascadeRequest) requests |= static_cast<uint8_t>(1u << cascadeLine);
  requests &= static_cast<uint8_t>(~imr_);
  const int request = lowestSetBit(requests);
  if (request == 8) return std::nullopt;
  if (request >= lowestSetBit(isr_)) return std::nullopt;  // same or higher priority in service
  return request;
}

void Pic8259::acknowledge(int line) {
  const auto bit = static_cast<uint8_t>(1u << line);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
}

void Pic8259::endOfInterrupt() {
  // Only a higher priority can interrupt a handler, so with nested handlers the lowest set bit
  // belongs to the innermost one.
  const int line = lowestSetBit(isr_);
  if (line < 8) isr_ &= static_cast<uint8_t>(~(1u << line));
}

void Pic8259::writeCommand(uint8_t value) {
  if (value & 0x10) {  // ICW1: start of initialisation
    initStep_ = 2;
    expectIcw4_ = value & 0x01;
    // Unmasks all lines until a mask is written after the last ICW. The line levels are kept, so a
    // line already high makes no new request.
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    readIsr_ = false;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) readIsr_ = value & 0x01;
    return;
  }
  // OCW2
  switch (value & 0xE0) {
    case 0x20:  // non-specific end of interrupt
      endOfInterrupt();
      break;
    case 0x60:  // specific end of interrupt
      isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
      break;
    default:
      break;  // rotation modes are not used on a PC
  }
}

void Pic8259::writeData(uint8_t value) {
  switch (initStep_) {
    case 2:
      vectorBase_ = value & 0xF8;
      initStep_ = 3;
      return;
    case 3:
      initStep_ = expectIcw4_ ? 4 : 0;
      return;
    case 4:
      initStep_ = 0;
      return;
    default:
      imr_ = value;  // OCW1
  }
}

InterruptControllers::InterruptControllers(PortBus& bus, uint8_t masterMask, uint8_t slaveMask)
    : master_(0x08, masterMask), slave_(0x70, slaveMask) {
  auto read = [this](Pic8259& pic, uint16_t port) {
    return (port & 1) ? pic.readData() : pic.readCommand();
  };
  auto write = [](Pic8259& pic, uint16_t port, uint8_t value) {
    (port & 1) ? pic.writeData(value) : pic.writeCommand(value);
  };
  masterPorts_ = bus.map(
      0x20, 2, [this, read](uint16_t p) { return read(master_, p); },
      [this, write](uint16_t p, uint8_t v) { write(master_, p, v); });
  slavePorts_ = bus.map(
      0xA0, 2, [this, read](uint16_t p) { return read(slave_, p); },
      [this, write](uint16_t p, uint8_t v) { write(slave_, p, v); });
}

void InterruptControllers::setLine(int line, bool high) {
  if (line < 8)
    master_.setLine(line, high);
  else
    slave_.setLine(line - 8, high);
}

std::optional<uint8_t> InterruptControllers::pendingVector() const {
  const bool slaveRequest = slave_.pendingLine(false, 0).has_value();
  auto line = master_.pendingLine(slaveRequest, CASCADE_LINE);
  if (!line) return std::nullopt;
  if (*line == CASCADE_LINE && slaveRequest && !(master_.requests() & (1u << CASCADE_LINE))) {
    return static_cast<uint8_t>(slave_.vectorBase() + *slave_.pendingLine(false, 0));
  }
  return static_cast<uint8_t>(master_.vectorBase() + *line);
}

std::optional<uint8_t> InterruptControllers::acknowledge() {
  const auto slaveLine = slave_.pendingLine(false, 0);
  auto line = master_.pendingLine(slaveLine.has_value(), CASCADE_LINE);
  if (!line) return std::nullopt;
  if (*line == CASCADE_LINE && slaveLine && !(master_.requests() & (1u << CASCADE_LINE))) {
    master_.acknowledge(CASCADE_LINE);
    slave_.acknowledge(*slaveLine);
    return static_cast<uint8_t>(slave_.vectorBase() + *slaveLine);
  }
  master_.acknowledge(*line);
  return static_cast<uint8_t>(master_.vectorBase() + *line);
}

}  // namespace kelvarin::platform
