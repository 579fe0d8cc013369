/*
 * Gives a test a randomly named directory under the system's temporary path, which exists for as
 * long as the object does.
 */
#pragma once
// A fresh directory for one test, removed with everything in it afterwards.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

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
    // Errors go into ec because an exception leaving a destructor would end the test program.
    std::error_code ec;
    // A test may have taken away the owner's rights to the directory; without them its entries
    // could not be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the directory while the other object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvarin::testing
