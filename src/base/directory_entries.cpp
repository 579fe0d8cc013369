/*
 * Lists an open directory through a second descriptor, which a DIR stream takes over and closes,
 * so the caller's own stays open; an empty result can mean an empty directory or a failed open.
 */
#include "base/directory_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace kelvarin::base {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::vector<std::string> directoryEntries(int directory) {
  std::vector<std::string> names;
  // A descriptor of its own: reading a directory moves the descriptor's position.
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd));
  // fdopendir owns the descriptor only when it succeeds, so on failure it must be closed here;
  // afterwards closedir closes it.
  if (!listing) {
    ::close(fd);
    return names;
  }
  // readdir gives null at the end and on an error alike, so a failure midway returns the names
  // read so far.
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

}  // namespace kelvarin::base
