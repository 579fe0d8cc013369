/*
 * Holds the emulated address space as one owned block. Reads and writes by physical address go
 * through at(), which wraps them into range, while bytes() hands out the whole block directly.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kelvarin::platform {

// The 1 MiB real-mode address space.
class Memory {
 public:
  static constexpr uint32_t SIZE = 1u << 20;

  Memory();

  std::span<uint8_t> bytes() { return {data_.get(), SIZE}; }
  std::span<const uint8_t> bytes() const { return {data_.get(), SIZE}; }
  // The mask works because SIZE is a power of two: 0x100010 becomes 0x00010.
  uint8_t* at(uint32_t physical) { return data_.get() + (physical & (SIZE - 1)); }
  const uint8_t* at(uint32_t physical) const { return data_.get() + (physical & (SIZE - 1)); }

  uint8_t read8(uint32_t physical) const { return *at(physical); }
  void write8(uint32_t physical, uint8_t value) { *at(physical) = value; }
  uint16_t read16(uint32_t physical) const;
  void write16(uint32_t physical, uint16_t value);

  // Physical address of a host pointer into this memory.
  uint32_t physicalAddressOf(const void* p) const;
  bool contains(const void* p, std::size_t length) const;

 private:
  // Owns the block; the deleter is a function pointer because the storage does not come from
  // new[].
  std::unique_ptr<uint8_t[], void (*)(uint8_t*)> data_;
};

}  // namespace kelvarin::platform
