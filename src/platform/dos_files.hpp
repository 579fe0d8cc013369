#pragma once
// DOS file handles on host files. Every DOS path becomes a host file here and
// nowhere else, and safely:
// - Paths are relative to the machine's working directory, with "\" between
//   directory and name. A path that would leave that directory (a drive
//   letter, a leading separator, "..", a symbolic link that points outside) is
//   refused; a link that stays inside is followed.
// - Names are matched without regard to case, as DOS does, when the exact name
//   is not there.
// - Only regular files and directories are used: a FIFO, a device or a socket
//   under a DOS name is "file not found" and is never waited on.
// - A file without write permission is write-protected: it cannot be opened
//   for writing, created anew, replaced by a rename or deleted.
// - A created file is written beside its target as a temporary file of a
//   unique name and takes the target's place when it is closed: synced,
//   renamed over the target, the directory synced (base/file_replacement.hpp).
//   Until then the old file is untouched; a short or failed write, or a failed
//   sync, removes the temporary file and keeps the old one.
// - A file written through a handle opened for writing is synced when it is
//   closed.
// Every call reports as DOS does: carry set and an error code, or carry clear
// and the result. A failed call never yields a handle.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/file_replacement.hpp"
#include "base/unique_fd.hpp"
#include "platform/directory_tree.hpp"

namespace kelvarin::platform {

enum class DosError : uint16_t {
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  InvalidAccessMode = 12,
};

// AX and the carry flag after an INT 21h file call.
struct DosResult {
  uint32_t value = 0;  // handle, byte count or position; the error code when carry is set
  bool carry = false;

  static DosResult ok(uint32_t v) { return {v, false}; }
  static DosResult error(DosError e) { return {static_cast<uint32_t>(e), true}; }
  bool failed() const { return carry; }
};

// The access mode of open (3Dh, AL), the origin of a move of the file
// pointer (42h, AL) and the attribute of create (3Ch, CX) that the services
// take as their register values.
enum class DosAccess : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class DosSeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };
inline constexpr uint8_t DOS_NORMAL_FILE = 0x00;
inline constexpr uint8_t DOS_READ_ONLY_FILE = 0x01;

class DosFiles {
 public:
  static constexpr uint16_t FIRST_FILE_HANDLE = 5;  // 0..4 are the standard devices
  static constexpr uint16_t HANDLE_COUNT = 20;

  // Removes the temporary files that an earlier run, cut off before it could
  // close them, left in the working directory or in a directory right below it.
  explicit DosFiles(std::filesystem::path workingDirectory,
                    PathResolution resolution = PathResolution::Kernel);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  DosResult create(std::string_view name, uint8_t attribute);         // 3Ch
  DosResult open(std::string_view name, uint8_t accessMode);          // 3Dh
  DosResult close(uint16_t handle);                                   // 3Eh
  DosResult read(uint16_t handle, std::span<uint8_t> destination);    // 3Fh
  DosResult write(uint16_t handle, std::span<const uint8_t> source);  // 40h; 0 bytes truncates
  DosResult seek(uint16_t handle, uint8_t origin, int32_t offset);    // 42h
  DosResult makeDirectory(std::string_view name);                     // 39h
  DosResult remove(std::string_view name);                            // 41h
  // 56h. Unlike DOS, an existing file of the new name is replaced in one step
  // (the host's rename), so a file can be updated without a moment in which
  // neither the old nor the new one exists.
  DosResult rename(std::string_view from, std::string_view to);

  const std::filesystem::path& workingDirectory() const { return root_; }
  int openHandleCount() const;

  // How written data are made to last: fsync, unless a test puts its own in to
  // watch the syncs or to make one fail. Given a descriptor; 0 when done.
  using SyncFunction = base::FileReplacement::SyncFunction;
  void setSyncFunction(SyncFunction sync) { sync_ = std::move(sync); }

 private:
  struct OpenFile {
    base::UniqueFd fd;                                 // a file opened
    std::optional<base::FileReplacement> replacement;  // a created file, in its temporary file
    bool written = false;
    bool failed = false;  // a write fell short: a created file must not replace its target
    int descriptor() const { return replacement ? replacement->fd() : fd.get(); }
  };
  struct Location;

  DosResult locate(std::string_view dosName, bool followLink, Location& found) const;
  DosResult adopt(OpenFile file);
  OpenFile* openFile(uint16_t handle);
  DosResult commit(OpenFile& file);

  std::filesystem::path root_;
  DirectoryTree tree_;
  SyncFunction sync_;
  std::array<std::optional<OpenFile>, HANDLE_COUNT> files_;
};

}  // namespace kelvarin::platform
