/*
 * Turns the levels of device lines into interrupt vectors. A rising edge latches a request,
 * pendingLine weighs the requests against the mask and the lines in service, and acknowledge moves
 * the winner into service and gives its vector. The line then blocks itself and lower priorities
 * until an end of interrupt reaches the command port. The slave's pending state is handed to the
 * master as a request at the cascade line and is not latched there.
 */
#include "platform/interrupt_controller.hpp"

namespace kelvarin::platform {

namespace {
// An empty byte gives 8, which ranks behind every real line, so pendingLine needs no special case
// when nothing is in service.
int lowestSetBit(uint8_t v) {
  for (int i = 0; i < PIC_LINES; ++i)
    if (v & (1u << i)) return i;
  return PIC_LINES;
}
}  // namespace

const std::array<PortEntry<Pic8259>, 2> Pic8259::PORT_MAP{{
    {PIC_COMMAND_OFFSET, &Pic8259::readCommand, nullptr, &Pic8259::writeCommand},
    {PIC_DATA_OFFSET, &Pic8259::readData, nullptr, &Pic8259::writeData},
}};

void Pic8259::reset() {
  vectorBase_ = initialVectorBase_;
  imr_ = initialMask_;
  irr_ = 0;
  isr_ = 0;
  lineLevels_ = 0;
  readIsr_ = false;
  initStep_ = 0;
  expectIcw4_ = false;
}

void Pic8259::setLine(int line, bool high) {
  const auto bit = static_cast<uint8_t>(1u << line);
  const bool wasHigh = lineLevels_ & bit;
  if (high) {
    lineLevels_ |= bit;
    if (!wasHigh) irr_ |= bit;  // edge-triggered
  } else {
    // Only the level falls here; a request already latched in irr_ stays.
    lineLevels_ &= static_cast<uint8_t>(~bit);
  }
}

std::optional<int> Pic8259::pendingLine(bool cascadeRequest, int cascadeLine) const {
  uint8_t requests = irr_;
  if (cascadeRequest) requests |= static_cast<uint8_t>(1u << cascadeLine);
  requests &= static_cast<uint8_t>(~imr_);
  const int request = lowestSetBit(requests);
  if (request == PIC_LINES) return std::nullopt;
  if (request >= lowestSetBit(isr_)) return std::nullopt;  // same or higher priority in service
  return request;
}

void Pic8259::acknowledge(int line) {
  const auto bit = static_cast<uint8_t>(1u << line);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
}

void Pic8259::endOfInterrupt() {
  const int line = lowestSetBit(isr_);
  if (line < PIC_LINES) isr_ &= static_cast<uint8_t>(~(1u << line));
}

void Pic8259::writeCommand(uint8_t value) {
  // ICW1 leaves lineLevels_ alone, so a line that is still high must fall and rise again before it
  // requests anew.
  if (value & PIC_ICW1) {
    initStep_ = 2;
    expectIcw4_ = value & PIC_ICW1_NEEDS_ICW4;
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    readIsr_ = false;
    return;
  }
  if ((value & PIC_OCW3_MASK) == PIC_OCW3) {
    if (value & PIC_OCW3_READ_REGISTER) readIsr_ = value & 0x01;
    return;
  }
  // OCW2
  switch (value & PIC_OCW2_COMMAND_MASK) {
    case PIC_NON_SPECIFIC_EOI:
      endOfInterrupt();
      break;
    case PIC_SPECIFIC_EOI:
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
    : master_(PIC_MASTER_VECTOR_BASE, masterMask),
      slave_(PIC_SLAVE_VECTOR_BASE, slaveMask),
      masterPorts_(master_.install(bus, PIC_MASTER_PORT)),
      slavePorts_(slave_.install(bus, PIC_SLAVE_PORT)) {}

void InterruptControllers::reset() {
  master_.reset();
  slave_.reset();
}

void InterruptControllers::setLine(int line, bool high) {
  if (line < PIC_LINES)
    master_.setLine(line, high);
  else
    slave_.setLine(line - PIC_LINES, high);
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
