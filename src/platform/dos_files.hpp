#pragma once
// DOS file handles on host files. Paths are relative to the machine's working
// directory, with "\" between directory and name; a path that would leave
// that directory (a drive letter, a leading separator, "..") is refused.
// Every call reports as DOS does: carry set and an error code, or carry clear
// and the result. A failed call never yields a handle.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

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

  explicit DosFiles(std::filesystem::path workingDirectory);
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
  std::optional<std::filesystem::path> hostPath(std::string_view dosName) const;
  int openHandleCount() const;

 private:
  DosResult adopt(int fd);
  int* descriptor(uint16_t handle);

  std::filesystem::path root_;
  std::array<int, HANDLE_COUNT> fds_;
};

}  // namespace kelvarin::platform
