#include "platform/dos_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kelvarin::platform {

namespace {

DosResult fromErrno(int e, DosError notFound) {
  switch (e) {
    case ENOENT:
      return DosResult::error(notFound);
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosResult::error(DosError::PathNotFound);
    case EMFILE:
    case ENFILE:
      return DosResult::error(DosError::TooManyOpenFiles);
    default:
      return DosResult::error(DosError::AccessDenied);
  }
}

}  // namespace

DosFiles::DosFiles(std::filesystem::path workingDirectory) : root_(std::move(workingDirectory)) {
  fds_.fill(-1);
}

DosFiles::~DosFiles() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

std::optional<std::filesystem::path> DosFiles::hostPath(std::string_view dosName) const {
  if (dosName.empty() || dosName.find(':') != std::string_view::npos) return std::nullopt;
  if (dosName.front() == '\\' || dosName.front() == '/') return std::nullopt;
  std::filesystem::path relative;
  size_t start = 0;
  while (start <= dosName.size()) {
    size_t end = dosName.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dosName.size();
    const std::string_view part = dosName.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    relative /= std::string(part);
    start = end + 1;
  }
  return root_ / relative;
}

int* DosFiles::descriptor(uint16_t handle) {
  if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT) return nullptr;
  int& fd = fds_[handle];
  return fd >= 0 ? &fd : nullptr;
}

int DosFiles::openHandleCount() const {
  int n = 0;
  for (int fd : fds_) n += fd >= 0;
  return n;
}

DosResult DosFiles::adopt(int fd) {
  for (uint16_t h = FIRST_FILE_HANDLE; h < HANDLE_COUNT; ++h) {
    if (fds_[h] < 0) {
      fds_[h] = fd;
      return DosResult::ok(h);
    }
  }
  ::close(fd);
  return DosResult::error(DosError::TooManyOpenFiles);
}

DosResult DosFiles::create(std::string_view name, uint8_t attribute) {
  auto path = hostPath(name);
  if (!path) return DosResult::error(DosError::PathNotFound);
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return DosResult::error(DosError::AccessDenied);
  const mode_t mode = (attribute & DOS_READ_ONLY_FILE) ? 0444 : 0666;
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fromErrno(errno, DosError::PathNotFound);
  return adopt(fd);
}

DosResult DosFiles::open(std::string_view name, uint8_t accessMode) {
  int flags = 0;
  switch (static_cast<DosAccess>(accessMode & 7)) {
    case DosAccess::Read:
      flags = O_RDONLY;
      break;
    case DosAccess::Write:
      flags = O_WRONLY;
      break;
    case DosAccess::ReadWrite:
      flags = O_RDWR;
      break;
    default:
      return DosResult::error(DosError::InvalidAccessMode);
  }
  auto path = hostPath(name);
  if (!path) return DosResult::error(DosError::PathNotFound);
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return DosResult::error(DosError::AccessDenied);
  const int fd = ::open(path->c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fromErrno(errno, DosError::FileNotFound);
  return adopt(fd);
}

DosResult DosFiles::close(uint16_t handle) {
  int* fd = descriptor(handle);
  if (!fd) return DosResult::error(DosError::InvalidHandle);
  ::close(*fd);
  *fd = -1;
  return DosResult::ok(0);
}

DosResult DosFiles::read(uint16_t handle, std::span<uint8_t> destination) {
  int* fd = descriptor(handle);
  if (!fd) return DosResult::error(DosError::InvalidHandle);
  size_t done = 0;
  while (done < destination.size()) {
    const ssize_t n = ::read(*fd, destination.data() + done, destination.size() - done);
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
  int* fd = descriptor(handle);
  if (!fd) return DosResult::error(DosError::InvalidHandle);
  if (source.empty()) {  // DOS: a write of 0 bytes cuts the file at the pointer
    const off_t here = ::lseek(*fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(*fd, here) != 0) return fromErrno(errno, DosError::AccessDenied);
    return DosResult::ok(0);
  }
  size_t done = 0;
  while (done < source.size()) {
    const ssize_t n = ::write(*fd, source.data() + done, source.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;  // a disk that fills up reports the bytes that made it
      return fromErrno(errno, DosError::AccessDenied);
    }
    done += static_cast<size_t>(n);
  }
  return DosResult::ok(static_cast<uint32_t>(done));
}

DosResult DosFiles::seek(uint16_t handle, uint8_t origin, int32_t offset) {
  int* fd = descriptor(handle);
  if (!fd) return DosResult::error(DosError::InvalidHandle);
  int whence = SEEK_SET;
  switch (static_cast<DosSeekOrigin>(origin)) {
    case DosSeekOrigin::Start:
      whence = SEEK_SET;
      break;
    case DosSeekOrigin::Current:
      whence = SEEK_CUR;
      break;
    case DosSeekOrigin::End:
      whence = SEEK_END;
      break;
    default:
      return DosResult::error(DosError::InvalidAccessMode);
  }
  const off_t position = ::lseek(*fd, offset, whence);
  if (position < 0) return fromErrno(errno, DosError::AccessDenied);
  return DosResult::ok(static_cast<uint32_t>(position));
}

DosResult DosFiles::makeDirectory(std::string_view name) {
  auto path = hostPath(name);
  if (!path) return DosResult::error(DosError::PathNotFound);
  if (::mkdir(path->c_str(), 0777) != 0)
    return errno == EEXIST ? DosResult::error(DosError::AccessDenied)
                           : fromErrno(errno, DosError::PathNotFound);
  return DosResult::ok(0);
}

DosResult DosFiles::remove(std::string_view name) {
  auto path = hostPath(name);
  if (!path) return DosResult::error(DosError::PathNotFound);
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return DosResult::error(DosError::AccessDenied);
  if (::unlink(path->c_str()) != 0) return fromErrno(errno, DosError::FileNotFound);
  return DosResult::ok(0);
}

DosResult DosFiles::rename(std::string_view from, std::string_view to) {
  auto source = hostPath(from);
  auto target = hostPath(to);
  if (!source || !target) return DosResult::error(DosError::PathNotFound);
  if (std::rename(source->c_str(), target->c_str()) != 0)
    return fromErrno(errno, DosError::FileNotFound);
  return DosResult::ok(0);
}

}  // namespace kelvarin::platform
