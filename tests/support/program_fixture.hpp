#pragma once
// A machine with the program's record placed in its memory.
#include "core/shared_state.hpp"
#include "support/machine_fixture.hpp"
#include "support/state_values.hpp"

namespace kelvarin::testing {

class ProgramFixture : public MachineFixture {
 protected:
  explicit ProgramFixture(MachineSetup setup = {}) : MachineFixture(std::move(setup)) {
    initialiseSharedState();
  }

  uint8_t attributeAt(int row, int column) const { return vgaAttribute(row, column); }

 private:
  uint8_t vgaAttribute(int row, int column) const {
    return const_cast<ProgramFixture*>(this)->machine().vga().attribute(row, column);
  }
};

}  // namespace kelvarin::testing
