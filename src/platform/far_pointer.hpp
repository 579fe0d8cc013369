#pragma once
#include <cstdint>

namespace kelvarin::platform {

// A real-mode address as the interrupt vector table and DOS hold it.
struct FarPointer {
  uint16_t offset = 0;
  uint16_t segment = 0;

  constexpr uint32_t physical() const { return (uint32_t{segment} << 4) + offset; }
  friend constexpr bool operator==(FarPointer, FarPointer) = default;
};
static_assert(sizeof(FarPointer) == 4);

}  // namespace kelvarin::platform
