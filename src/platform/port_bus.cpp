/*
 * Routes port reads and writes to the handlers mapped for each port. A table with one entry per
 * port holds an index into the handler list, and the PortMapping returned by map() owns the range:
 * destroying or overwriting it unmaps the ports. An attached recorder also sees accesses to
 * unmapped ports.
 */
#include "platform/port_bus.hpp"

#include <stdexcept>
#include <utility>

namespace kelvarin::platform {

std::vector<PortAccess> PortRecorder::writes() const {
  std::vector<PortAccess> result;
  for (const auto& a : accesses_)
    if (a.kind == PortAccess::Kind::Out) result.push_back(a);
  return result;
}

std::vector<PortAccess> PortRecorder::writesTo(std::initializer_list<uint16_t> ports) const {
  std::vector<PortAccess> result;
  for (const auto& a : accesses_) {
    if (a.kind != PortAccess::Kind::Out) continue;
    for (uint16_t p : ports)
      if (a.port == p) result.push_back(a);
  }
  return result;
}

// Clearing the source's bus pointer leaves just one object that will unmap the range.
PortMapping::PortMapping(PortMapping&& other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)), first_(other.first_), count_(other.count_) {}

PortMapping& PortMapping::operator=(PortMapping&& other) noexcept {
  if (this != &other) {
    // The range held so far is released before the new one is taken over.
    if (bus_) bus_->unmap(first_, count_);
    bus_ = std::exchange(other.bus_, nullptr);
    first_ = other.first_;
    count_ = other.count_;
  }
  return *this;
}

PortMapping::~PortMapping() {
  if (bus_) bus_->unmap(first_, count_);
}

PortBus::PortBus() : owner_(new int32_t[0x10000]) {
  for (uint32_t p = 0; p < 0x10000; ++p) owner_[p] = -1;
}

PortMapping PortBus::map(uint16_t first, uint16_t count, ReadHandler read, WriteHandler write) {
  // The whole range is checked before anything is claimed, so a conflict throws with the bus
  // unchanged. The 32-bit counter lets the loop end for a range reaching port 0xFFFF.
  for (uint32_t p = first; p < uint32_t{first} + count; ++p)
    if (owner_[p & 0xFFFF] >= 0) throw std::logic_error("port already mapped");
  handlers_.push_back({std::move(read), std::move(write)});
  auto index = static_cast<int32_t>(handlers_.size() - 1);
  for (uint32_t p = first; p < uint32_t{first} + count; ++p) owner_[p & 0xFFFF] = index;
  return PortMapping(this, first, count);
}

void PortBus::unmap(uint16_t first, uint16_t count) {
  for (uint32_t p = first; p < uint32_t{first} + count; ++p) {
    int32_t& o = owner_[p & 0xFFFF];
    // The slot is emptied, not erased, because the other ports' entries are indexes that must stay
    // valid.
    if (o >= 0) handlers_[static_cast<size_t>(o)] = {};
    o = -1;
  }
}

uint8_t PortBus::in8(uint16_t port) {
  uint8_t value = 0xFF;
  int32_t o = owner_[port];
  if (o >= 0) {
    auto& h = handlers_[static_cast<size_t>(o)];
    if (h.read) value = h.read(port);
  }
  if (recorder_) recorder_->record({PortAccess::Kind::In, port, value});
  return value;
}

void PortBus::out8(uint16_t port, uint8_t value) {
  // Writes are logged before the handler runs, so port traffic the handler causes itself appears
  // after them; reads are logged afterwards, once their value is known.
  if (recorder_) recorder_->record({PortAccess::Kind::Out, port, value});
  int32_t o = owner_[port];
  if (o >= 0) {
    auto& h = handlers_[static_cast<size_t>(o)];
    if (h.write) h.write(port, value);
  }
}

}  // namespace kelvarin::platform
