#pragma once
// A whole emulated PC on the virtual clock, bound for the program's services,
// in a scratch working directory that is removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/clock.hpp"
#include "platform/machine.hpp"

namespace kelvarin::testing {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("kelvarin-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
