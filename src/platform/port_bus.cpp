/*
 * Routes byte-wide port reads and writes to device handlers through a table that gives each port
 * an index into a handler list, or -1. Mapping ports returns a PortMapping that removes them when
 * it is destroyed or assigned over, so the bus must outlive it. An attached recorder sees reads
 * and writes, but not peeks.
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

PortMapping::PortMapping(PortMapping&& other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)), ports_(std::move(other.ports_)) {}

PortMapping& PortMapping::operator=(PortMapping&& other) noexcept {
  if (this != &other) {
    release();
    bus_ = std::exchange(other.bus_, nullptr);
    ports_ = std::move(other.ports_);
  }
  return *this;
}

PortMapping::~PortMapping() {
  release();
}

void PortMapping::release() {
  // Null after a move or an earlier release, so ports are given back only once.
  if (bus_)
    for (uint16_t port : ports_) bus_->unmap(port);
  bus_ = nullptr;
  ports_.clear();
}

PortBus::PortBus() : owner_(new int32_t[0x10000]) {
  for (uint32_t p = 0; p < 0x10000; ++p) owner_[p] = -1;
}

void PortBus::claim(uint16_t port) const {
  if (owner_[port] >= 0) throw std::logic_error("port already mapped");
}

void PortBus::attach(uint16_t port, Handlers handlers) {
  handlers_.push_back(std::move(handlers));
  owner_[port] = static_cast<int32_t>(handlers_.size() - 1);
}

void PortBus::unmap(uint16_t port) {
  int32_t& o = owner_[port];
  // The entry is emptied but kept, since erasing it would shift the indices owner_ holds for later
  // ports.
  if (o >= 0) handlers_[static_cast<size_t>(o)] = {};
  o = -1;
}

const PortBus::Handlers* PortBus::handlers(uint16_t port) const {
  const int32_t o = owner_[port];
  return o >= 0 ? &handlers_[static_cast<size_t>(o)] : nullptr;
}

PortMapping PortBus::map(uint16_t first, uint16_t count, ReadHandler read, WriteHandler write) {
  std::vector<uint16_t> ports;
  // Claiming the whole range before attaching leaves the bus unchanged if a port is taken. The
  // 32-bit counter lets a range end at 0xFFFF: first 0xFFFF, count 1 stops at 0x10000, which 16
  // bits would wrap to 0.
  for (uint32_t p = first; p < uint32_t{first} + count; ++p) {
    ports.push_back(static_cast<uint16_t>(p));
    claim(ports.back());
  }
  for (uint16_t port : ports) {
    Handlers h;
    if (read) h.value = [read, port] { return read(port); };
    if (write) h.write = [write, port](uint8_t v) { write(port, v); };
    attach(port, std::move(h));
  }
  return PortMapping(this, std::move(ports));
}

uint8_t PortBus::in8(uint16_t port) {
  uint8_t value = 0xFF;
  if (const Handlers* h = handlers(port)) {
    // Fetched before afterRead, which may remove the very byte being read.
    if (h->value) value = h->value();
    if (h->afterRead) h->afterRead();
  }
  if (recorder_) recorder_->record({PortAccess::Kind::In, port, value});
  return value;
}

uint8_t PortBus::peek(uint16_t port) const {
  const Handlers* h = handlers(port);
  return h && h->value ? h->value() : 0xFF;
}

void PortBus::out8(uint16_t port, uint8_t value) {
  // Logged before the handler runs, so accesses the handler makes in turn follow this one.
  if (recorder_) recorder_->record({PortAccess::Kind::Out, port, value});
  if (const Handlers* h = handlers(port))
    if (h->write) h->write(value);
}

}  // namespace kelvarin::platform
