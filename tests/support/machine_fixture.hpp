#pragma once
// A whole emulated PC on the virtual clock, bound for the program's services,
// in a scratch working directory that is removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "platform/machine.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::testing {

struct MachineSetup {
  std::string startTime = "2001-03-07 09:05:00";
  platform::ProcessorModel processor = platform::ProcessorModel::Host;
  bool hideMmx = false;
};

class MachineFixture : public ::testing::Test {
 protected:
  explicit MachineFixture(MachineSetup setup = {})
      : machine_(std::make_unique<platform::VirtualClock>(platform::parseDateTime(setup.startTime)),
                 platform::MachineOptions{scratch_.path(), setup.processor, setup.hideMmx}),
        binding_(machine_) {}

  platform::Machine& machine() { return machine_; }
  const std::filesystem::path& directory() const { return scratch_.path(); }

  // The screen row as the characters in text memory, 80 of them.
  std::string screenRow(int row) const {
    std::string s;
    for (int c = 0; c < platform::TEXT_COLUMNS; ++c)
      s += static_cast<char>(machine_.vga().character(row, c));
    return s;
  }

 private:
  ScratchDirectory scratch_;
  platform::Machine machine_;
  platform::MachineBinding binding_;
};

}  // namespace kelvarin::testing
