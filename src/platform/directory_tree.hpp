#pragma once
// One host directory and what lies beneath it, reached without ever leaving
// it. A path is resolved by the kernel beneath the directory (openat2 with
// RESOLVE_BENEATH); where the kernel has no openat2, one component at a time
// with O_NOFOLLOW, each symbolic link read and followed by hand. Either way a
// link that stays inside is followed, and a path that would climb out (an
// absolute link, a ".." above the top) fails with EXDEV; nothing outside is
// ever opened.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.hpp"

namespace kelvarin::platform {

enum class PathResolution : uint8_t {
  Kernel,         // openat2, and the walk where the kernel refuses it
  ComponentWalk,  // the walk only
};

class DirectoryTree {
 public:
  DirectoryTree(const std::filesystem::path& top, PathResolution resolution);

  bool isOpen() const { return top_.valid(); }
  // A descriptor, or -errno. `relative` separates with "/"; "." is the top.
  int open(std::string_view relative, int flags, mode_t mode = 0) const;
  // The directory `relative` ("" is the top), open for listing and syncing.
  base::UniqueFd openDirectory(std::string_view relative, int& error) const;

 private:
  int walk(std::string_view relative, int flags, mode_t mode) const;

  base::UniqueFd top_;
  mutable PathResolution resolution_;
};

// The text of the symbolic link `name` in `directory`; nothing when it is none.
std::optional<std::string> readLink(int directory, const std::string& name);

// The name in `directory` that equals `name` but for the case of its ASCII
// letters, as a DOS name is matched; the first in byte order when several
// do. Nothing when none does.
std::optional<std::string> findIgnoringCase(int directory, std::string_view name);

// "a" and "b" joined with "/", either may be empty.
std::string joinPath(std::string_view a, std::string_view b);

}  // namespace kelvarin::platform
