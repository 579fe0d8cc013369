#pragma once
// Registers reached through an index/data port pair, as the VGA's sequencer
// and graphics controller and the sound card's mixer have them: a write of
// the index port selects a register, the data port then reads and writes
// the selected one, and the index port reads back the index.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/port_bus.hpp"
#include "platform/port_numbers.hpp"

namespace kelvarin::platform {

// A plain file of registers. An index past its end reads 0xFF and takes no
// writes, as an unimplemented register of the chips does.
template <size_t N>
class RegisterFile {
 public:
  static constexpr size_t SIZE = N;
  uint8_t read(uint8_t index) const { return index < N ? registers_[index] : 0xFF; }
  void write(uint8_t index, uint8_t value) {
    if (index < N) registers_[index] = value;
  }
  uint8_t operator[](size_t index) const { return registers_[index]; }
  void load(const std::array<uint8_t, N>& values) { registers_ = values; }

 private:
  std::array<uint8_t, N> registers_{};
};

// The pair in front of `Registers`, anything with read(index) const and
// write(index, value).
template <typename Registers>
class IndexedPorts {
 public:
  static constexpr uint16_t INDEX_OFFSET = 0;
  static constexpr uint16_t DATA_OFFSET = INDEXED_DATA_OFFSET;

  explicit IndexedPorts(Registers& registers) : registers_(registers) {}

  // Installed with the index port at `base` and the data port behind it.
  [[nodiscard]] PortMapping install(PortBus& bus, uint16_t base) {
    return bus.install(base, *this, portMap());
  }
  void reset() { index_ = 0; }
  uint8_t index() const { return index_; }

 private:
  void select(uint8_t index) { index_ = index; }
  uint8_t data() const { return registers_.read(index_); }
  void writeData(uint8_t value) { registers_.write(index_, value); }

  static constexpr std::array<PortEntry<IndexedPorts>, 2> portMap() {
    return {{
        {INDEX_OFFSET, &IndexedPorts::index, nullptr, &IndexedPorts::select},
        {DATA_OFFSET, &IndexedPorts::data, nullptr, &IndexedPorts::writeData},
    }};
  }

  Registers& registers_;
  uint8_t index_ = 0;
};

}  // namespace kelvarin::platform
