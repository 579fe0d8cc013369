#include "platform/directory_tree.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <array>
#include <cerrno>
#include <climits>
#include <vector>

#include "base/directory_entries.hpp"

namespace kelvarin::platform {

namespace {

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int MAX_LINKS = 40;

// The C library has no wrapper for openat2 yet.
int openBeneath(int top, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, top, path, &how, sizeof how));
}

// The components of `path` pushed so that the first one is at the back.
void pushComponents(std::vector<std::string>& pending, std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

char foldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

}  // namespace

DirectoryTree::DirectoryTree(const std::filesystem::path& top, PathResolution resolution)
    : top_(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), resolution_(resolution) {}

int DirectoryTree::open(std::string_view relative, int flags, mode_t mode) const {
  if (!top_.valid()) return -EBADF;
  flags |= O_CLOEXEC;
  if (resolution_ == PathResolution::Kernel) {
    const int fd = openBeneath(top_.get(), std::string(relative).c_str(), flags, mode);
    if (fd >= 0) return fd;
    // No openat2 in this kernel, or a sandbox that forbids it.
    if (errno != ENOSYS && errno != EPERM) return -errno;
    resolution_ = PathResolution::ComponentWalk;
  }
  return walk(relative, flags, mode);
}

base::UniqueFd DirectoryTree::openDirectory(std::string_view relative, int& error) const {
  const int fd = open(relative.empty() ? "." : relative, O_RDONLY | O_DIRECTORY);
  error = fd < 0 ? -fd : 0;
  return base::UniqueFd(fd < 0 ? -1 : fd);
}

// What openat2 does, by hand: every component is opened with O_NOFOLLOW
// beneath the directory held before it, so no link is ever followed by the
// kernel; a link is read and its text put in its place, and ".." steps back
// to the directory held before, never above the top.
int DirectoryTree::walk(std::string_view relative, int flags, mode_t mode) const {
  std::vector<std::string> pending;
  pushComponents(pending, relative);
  std::vector<base::UniqueFd> held;  // the directories below the top, the current one last
  auto current = [&] { return held.empty() ? top_.get() : held.back().get(); };
  int links = 0;
  auto followLink = [&](const std::string& name) -> int {
    auto text = readLink(current(), name);
    if (!text) return 0;
    if (++links > MAX_LINKS) return -ELOOP;
    if (text->empty()) return -ENOENT;
    if (text->front() == '/') return -EXDEV;
    pushComponents(pending, *text);
    return 1;
  };
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (held.empty()) return -EXDEV;
      held.pop_back();
      continue;
    }
    const bool last = pending.empty();
    const int stepFlags = last ? flags : (O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = ::openat(current(), part.c_str(), stepFlags | O_NOFOLLOW, mode);
    if (fd < 0) {
      const int e = errno;
      // O_NOFOLLOW answers a link with ELOOP, or ENOTDIR where a directory was asked for.
      if (e != ELOOP && e != ENOTDIR) return -e;
      const int followed = followLink(part);
      if (followed < 0) return followed;
      if (followed == 0) return -e;
      continue;
    }
    if (last) {
      // With O_PATH, O_NOFOLLOW opens the link itself instead of refusing it.
      struct stat st {};
      if ((flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        ::close(fd);
        const int followed = followLink(part);
        if (followed <= 0) return followed < 0 ? followed : -ELOOP;
        continue;
      }
      return fd;
    }
    held.emplace_back(fd);
  }
  // The path ended in "." or "..": the directory reached is what is opened.
  const int fd = ::openat(current(), ".", flags, mode);
  return fd >= 0 ? fd : -errno;
}

std::optional<std::string> readLink(int directory, const std::string& name) {
  std::array<char, PATH_MAX> text;
  const ssize_t n = ::readlinkat(directory, name.c_str(), text.data(), text.size());
  if (n < 0 || static_cast<size_t>(n) >= text.size()) return std::nullopt;
  return std::string(text.data(), static_cast<size_t>(n));
}

std::optional<std::string> findIgnoringCase(int directory, std::string_view name) {
  std::optional<std::string> best;
  for (std::string& candidate : base::directoryEntries(directory))
    if (equalIgnoringCase(candidate, name) && (!best || candidate < *best))
      best = std::move(candidate);
  return best;
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return joined;
}

}  // namespace kelvarin::platform
