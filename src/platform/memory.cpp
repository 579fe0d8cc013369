/*
 * Allocates the zeroed, page-aligned block behind the emulated memory and turns host pointers back
 * into physical addresses. The 16-bit accessors go through the byte accessors, so address wrapping
 * happens per byte.
 */
#include "platform/memory.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

namespace kelvarin::platform {

namespace {
// Page alignment lets records placed in this memory use aligned vector loads.
constexpr std::align_val_t MEMORY_ALIGNMENT{4096};
uint8_t* allocate() {
  auto* p = static_cast<uint8_t*>(::operator new(Memory::SIZE, MEMORY_ALIGNMENT));
  std::memset(p, 0, Memory::SIZE);
  return p;
}
// Memory from the aligned operator new must go back through the matching aligned delete, so data_
// carries this function as its deleter.
void release(uint8_t* p) {
  ::operator delete(p, MEMORY_ALIGNMENT);
}
}  // namespace

Memory::Memory() : data_(allocate(), &release) {}

uint16_t Memory::read16(uint32_t physical) const {
  // Low byte first; a read at 0xFFFFF takes its high byte from address 0.
  return static_cast<uint16_t>(read8(physical) | (read8(physical + 1) << 8));
}

void Memory::write16(uint32_t physical, uint16_t value) {
  write8(physical, static_cast<uint8_t>(value));
  write8(physical + 1, static_cast<uint8_t>(value >> 8));
}

uint32_t Memory::physicalAddressOf(const void* p) const {
  // Asking for one byte also rejects the pointer just past the end.
  if (!contains(p, 1)) throw std::out_of_range("pointer outside the emulated memory");
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - data_.get());
}

bool Memory::contains(const void* p, std::size_t length) const {
  auto* b = static_cast<const uint8_t*>(p);
  return b >= data_.get() && length <= SIZE && b + length <= data_.get() + SIZE;
}

}  // namespace kelvarin::platform
