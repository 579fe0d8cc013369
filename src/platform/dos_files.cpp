#include "platform/dos_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/directory_entries.hpp"
#include "base/temporary_files.hpp"

namespace kelvarin::platform {

namespace {

// As many links in a row as the kernel follows before it gives up.
constexpr int MAX_FINAL_LINKS = 40;

DosResult fromErrno(int e, DosError notFound) {
  switch (e) {
    case ENOENT:
      return DosResult::error(notFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case EXDEV:  // the path leads out of the working directory
    case ELOOP:
      return DosResult::error(DosError::PathNotFound);
    case EMFILE:
    case ENFILE:
      return DosResult::error(DosError::TooManyOpenFiles);
    default:
      return DosResult::error(DosError::AccessDenied);
  }
}

// The components of a DOS path; nothing for one that would leave the working
// directory or that no file can have.
std::optional<std::vector<std::string>> dosComponents(std::string_view dosName) {
  if (dosName.empty() || dosName.find(':') != std::string_view::npos) return std::nullopt;
  if (dosName.front() == '\\' || dosName.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= dosName.size()) {
    size_t end = dosName.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dosName.size();
    const std::string_view part = dosName.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    // The names of the temporary files are this layer's own (no DOS name
    // begins with "."), so the clean-up at start never meets a file of the program.
    if (base::isTemporaryFileName(part)) return std::nullopt;
    parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

bool exists(int directory, const std::string& name, struct stat& st) {
  return ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The host's spelling of a DOS name in `directory`: the name itself when it is
// there, else the one that differs only in case, else the name as given.
std::string spelling(int directory, const std::string& name) {
  struct stat st {};
  if (exists(directory, name, st)) return name;
  return findIgnoringCase(directory, name).value_or(name);
}

// The DOS read-only attribute is a file without any write permission; a file
// that this user may not write is just as protected.
bool writeProtected(int directory, const std::string& name, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0;
}

int openFlags(uint8_t accessMode) {
  switch (static_cast<DosAccess>(accessMode & 7)) {
    case DosAccess::Read:
      return O_RDONLY;
    case DosAccess::Write:
      return O_WRONLY;
    case DosAccess::ReadWrite:
      return O_RDWR;
    default:
      return -1;
  }
}

}  // namespace

// Where a DOS name lives on the host: its directory, open, and its name there.
struct DosFiles::Location {
  base::UniqueFd directory;
  std::string name;
  std::optional<struct stat> entry;  // the entry itself (never a link when links are followed)
};

DosFiles::DosFiles(std::filesystem::path workingDirectory, PathResolution resolution)
    : root_(std::move(workingDirectory)), tree_(root_, resolution), sync_(::fsync) {
  int error = 0;
  const base::UniqueFd top = tree_.openDirectory("", error);
  if (!top.valid()) return;
  base::removeStaleTemporaryFiles(top.get());
  // And in the directories right below: where the program keeps its check
  // files, and where a link to a file may lead. A link out is not followed.
  for (const std::string& name : base::directoryEntries(top.get())) {
    const base::UniqueFd below = tree_.openDirectory(name, error);
    if (below.valid()) base::removeStaleTemporaryFiles(below.get());
  }
}

// A created file still open was never closed whole: its replacement, going
// with it, does not replace its target.
DosFiles::~DosFiles() = default;

DosResult DosFiles::locate(std::string_view dosName, bool followLink, Location& found) const {
  auto parts = dosComponents(dosName);
  if (!parts) return DosResult::error(DosError::PathNotFound);
  int error = 0;
  std::string directory;  // relative to the working directory, in the host's spelling
  for (size_t i = 0; i + 1 < parts->size(); ++i) {
    const base::UniqueFd d = tree_.openDirectory(directory, error);
    if (!d.valid()) return fromErrno(error, DosError::PathNotFound);
    directory = joinPath(directory, spelling(d.get(), (*parts)[i]));
  }
  std::string name = parts->back();
  bool spelled = false;
  for (int links = 0; links <= MAX_FINAL_LINKS; ++links) {
    base::UniqueFd d = tree_.openDirectory(directory, error);
    if (!d.valid()) return fromErrno(error, DosError::PathNotFound);
    if (!spelled) name = spelling(d.get(), name);
    spelled = true;  // a link's text is the host's spelling already
    struct stat st {};
    if (!exists(d.get(), name, st)) {
      if (errno != ENOENT) return fromErrno(errno, DosError::FileNotFound);
      found = {std::move(d), std::move(name), std::nullopt};
      return DosResult::ok(0);
    }
    if (!S_ISLNK(st.st_mode) || !followLink) {
      found = {std::move(d), std::move(name), st};
      return DosResult::ok(0);
    }
    // A link to a file: its target is what is opened or replaced. The kernel
    // resolves the target's directory beneath the working directory, so a
    // link out of it is refused there.
    const auto text = readLink(d.get(), name);
    if (!text || text->empty()) return DosResult::error(DosError::FileNotFound);
    if (text->front() == '/') return DosResult::error(DosError::PathNotFound);
    std::string target = joinPath(directory, *text);
    while (!target.empty() && target.back() == '/') target.pop_back();
    const size_t slash = target.rfind('/');
    directory = slash == std::string::npos ? std::string() : target.substr(0, slash);
    name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
      return DosResult::error(DosError::AccessDenied);
  }
  return DosResult::error(DosError::PathNotFound);
}

DosResult DosFiles::adopt(OpenFile file) {
  for (uint16_t h = FIRST_FILE_HANDLE; h < HANDLE_COUNT; ++h) {
    if (!files_[h]) {
      files_[h] = std::move(file);
      return DosResult::ok(h);
    }
  }
  return DosResult::error(DosError::TooManyOpenFiles);  // a created file's temporary goes with it
}

DosFiles::OpenFile* DosFiles::openFile(uint16_t handle) {
  if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT || !files_[handle]) return nullptr;
  return &*files_[handle];
}

int DosFiles::openHandleCount() const {
  int n = 0;
  for (const auto& file : files_) n += file.has_value();
  return n;
}

DosResult DosFiles::create(std::string_view name, uint8_t attribute) {
  Location at;
  if (const DosResult r = locate(name, true, at); r.failed()) return r;
  mode_t mode = (attribute & DOS_READ_ONLY_FILE) ? 0444 : 0666;
  if (at.entry) {
    const struct stat& st = *at.entry;
    if (!S_ISREG(st.st_mode)) return DosResult::error(DosError::AccessDenied);
    if (writeProtected(at.directory.get(), at.name, st))
      return DosResult::error(DosError::AccessDenied);
    // The old file's permissions, without set-user-ID and the like, as a
    // write into a file would clear them.
    mode = st.st_mode & ((attribute & DOS_READ_ONLY_FILE) ? 0555 : 0777);
  }
  OpenFile file;
  try {
    file.replacement.emplace(std::move(at.directory), std::move(at.name), mode);
  } catch (const base::FileReplacementError& e) {
    return fromErrno(e.errorNumber(), DosError::PathNotFound);
  }
  if (at.entry) {
    // The new file keeps the old one's owner where this user may give it
    // (root may; anyone else keeps it as their own).
    const int fd = file.replacement->fd();
    const bool ownerKept = ::fchown(fd, at.entry->st_uid, at.entry->st_gid) == 0;
    static_cast<void>(ownerKept);
    ::fchmod(fd, mode);
  }
  return adopt(std::move(file));
}

DosResult DosFiles::open(std::string_view name, uint8_t accessMode) {
  const int flags = openFlags(accessMode);
  if (flags < 0) return DosResult::error(DosError::InvalidAccessMode);
  Location at;
  if (const DosResult r = locate(name, true, at); r.failed()) return r;
  if (!at.entry) return DosResult::error(DosError::FileNotFound);
  if (S_ISDIR(at.entry->st_mode)) return DosResult::error(DosError::AccessDenied);
  if (!S_ISREG(at.entry->st_mode)) return DosResult::error(DosError::FileNotFound);
  if (flags != O_RDONLY && writeProtected(at.directory.get(), at.name, *at.entry))
    return DosResult::error(DosError::AccessDenied);
  // O_NONBLOCK: should a FIFO have taken the file's place since, the open
  // does not wait for a writer; the check below then refuses it.
  base::UniqueFd fd(
      ::openat(at.directory.get(), at.name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fromErrno(errno == ELOOP ? ENOENT : errno, DosError::FileNotFound);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return DosResult::error(DosError::FileNotFound);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  OpenFile file;
  file.fd = std::move(fd);
  return adopt(std::move(file));
}

// A created file takes its target's place: synced, renamed over the target,
// the directory synced, so that after a power cut there is either the old
// file or the whole new one. Anything short of that keeps the old file.
DosResult DosFiles::commit(OpenFile& file) {
  base::FileReplacement& replacement = *file.replacement;
  if (file.failed) {
    replacement.discard();
    return DosResult::error(DosError::AccessDenied);
  }
  try {
    replacement.commit(base::FileReplacement::Existing::Replace, sync_);
  } catch (const base::FileReplacementError&) {
    // Also when only the directory's sync failed: the new file is in place
    // then, but might not be after a power cut, which the caller should know.
    return DosResult::error(DosError::AccessDenied);
  }
  return DosResult::ok(0);
}

DosResult DosFiles::close(uint16_t handle) {
  OpenFile* file = openFile(handle);
  if (!file) return DosResult::error(DosError::InvalidHandle);
  DosResult result = DosResult::ok(0);
  if (file->replacement) {
    result = commit(*file);
  } else if (file->written) {
    // Each log entry is opened, appended and closed: it lasts from its close on.
    const bool synced = sync_(file->fd.get()) == 0;
    if (!file->fd.close() || !synced) result = DosResult::error(DosError::AccessDenied);
  }
  files_[handle].reset();
  return result;
}

DosResult DosFiles::read(uint16_t handle, std::span<uint8_t> destination) {
  OpenFile* file = openFile(handle);
  if (!file) return DosResult::error(DosError::InvalidHandle);
  size_t done = 0;
  while (done < destination.size()) {
    const ssize_t n =
        ::read(file->descriptor(), destination.data() + done, destination.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fromErrno(errno, DosError::AccessDenied);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return DosResult::ok(static_cast<uint32_t>(done));
}

DosResult DosFiles::write(uint16_t handle, std::span<const uint8_t> source) {
  OpenFile* file = openFile(handle);
  if (!file) return DosResult::error(DosError::InvalidHandle);
  const int fd = file->descriptor();
  // A created file that misses bytes must not replace its target.
  auto fellShort = [&] { file->failed = true; };
  file->written = true;
  if (source.empty()) {  // DOS: a write of 0 bytes cuts the file at the pointer
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(fd, here) != 0) {
      fellShort();
      return fromErrno(errno, DosError::AccessDenied);
    }
    return DosResult::ok(0);
  }
  size_t done = 0;
  while (done < source.size()) {
    const ssize_t n = ::write(fd, source.data() + done, source.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fellShort();
      if (done > 0) break;  // a disk that fills up reports the bytes that made it
      return fromErrno(errno, DosError::AccessDenied);
    }
    done += static_cast<size_t>(n);
  }
  return DosResult::ok(static_cast<uint32_t>(done));
}

DosResult DosFiles::seek(uint16_t handle, uint8_t origin, int32_t offset) {
  OpenFile* file = openFile(handle);
  if (!file) return DosResult::error(DosError::InvalidHandle);
  int whence = SEEK_SET;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return DosResult::error(DosError::InvalidAccessMode);
  }
  const off_t position = ::lseek(file->descriptor(), offset, whence);
  if (position < 0) return fromErrno(errno, DosError::AccessDenied);
  return DosResult::ok(static_cast<uint32_t>(position));
}

DosResult DosFiles::makeDirectory(std::string_view name) {
  Location at;
  if (const DosResult r = locate(name, false, at); r.failed()) return r;
  if (at.entry) return DosResult::error(DosError::AccessDenied);
  if (::mkdirat(at.directory.get(), at.name.c_str(), 0777) != 0)
    return errno == EEXIST ? DosResult::error(DosError::AccessDenied)
                           : fromErrno(errno, DosError::PathNotFound);
  // Without this the new directory, and what is written into it, might be
  // gone after a power cut.
  sync_(at.directory.get());
  return DosResult::ok(0);
}

DosResult DosFiles::remove(std::string_view name) {
  Location at;
  if (const DosResult r = locate(name, false, at); r.failed()) return r;
  if (!at.entry) return DosResult::error(DosError::FileNotFound);
  if (S_ISDIR(at.entry->st_mode) || writeProtected(at.directory.get(), at.name, *at.entry))
    return DosResult::error(DosError::AccessDenied);
  if (::unlinkat(at.directory.get(), at.name.c_str(), 0) != 0)
    return fromErrno(errno, DosError::FileNotFound);
  return DosResult::ok(0);
}

DosResult DosFiles::rename(std::string_view from, std::string_view to) {
  Location source, target;
  if (const DosResult r = locate(from, false, source); r.failed()) return r;
  if (const DosResult r = locate(to, false, target); r.failed()) return r;
  if (!source.entry) return DosResult::error(DosError::FileNotFound);
  // Only a file that may be written is replaced, never a FIFO or a device.
  if (target.entry && (!S_ISREG(target.entry->st_mode) ||
                       writeProtected(target.directory.get(), target.name, *target.entry)))
    return DosResult::error(DosError::AccessDenied);
  if (::renameat(source.directory.get(), source.name.c_str(), target.directory.get(),
                 target.name.c_str()) != 0)
    return fromErrno(errno, DosError::FileNotFound);
  sync_(target.directory.get());
  return DosResult::ok(0);
}

}  // namespace kelvarin::platform
