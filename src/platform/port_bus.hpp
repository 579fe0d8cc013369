#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelvarin::platform {

struct PortAccess {
  enum class Kind : uint8_t { In, Out };
  Kind kind;
  uint16_t port;
  uint8_t value;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// Logs every port access in order; tests compare the traffic with what the
// hardware programming must look like.
class PortRecorder {
 public:
  void record(PortAccess access) { accesses_.push_back(access); }
  const std::vector<PortAccess>& accesses() const { return accesses_; }
  std::vector<PortAccess> writes() const;
  std::vector<PortAccess> writesTo(std::initializer_list<uint16_t> ports) const;
  void clear() { accesses_.clear(); }

 private:
  std::vector<PortAccess> accesses_;
};

class PortBus;

// A mapping of a port range to a device; it removes itself when destroyed so
// that a device torn down in a test leaves the bus clean.
class PortMapping {
 public:
  PortMapping() = default;
  PortMapping(PortBus* bus, uint16_t first, uint16_t count)
      : bus_(bus), first_(first), count_(count) {}
  PortMapping(PortMapping&& other) noexcept;
  PortMapping& operator=(PortMapping&& other) noexcept;
  PortMapping(const PortMapping&) = delete;
  PortMapping& operator=(const PortMapping&) = delete;
  ~PortMapping();

 private:
  PortBus* bus_ = nullptr;
  uint16_t first_ = 0;
  uint16_t count_ = 0;
};

class PortBus {
 public:
  using ReadHandler = std::function<uint8_t(uint16_t port)>;
  using WriteHandler = std::function<void(uint16_t port, uint8_t value)>;

  PortBus();

  // Either handler may be empty: reads then give 0xFF, writes are dropped.
  [[nodiscard]] PortMapping map(uint16_t first, uint16_t count, ReadHandler read,
                                WriteHandler write);

  // An unmapped port reads 0xFF, as a floating ISA bus does.
  uint8_t in8(uint16_t port);
  void out8(uint16_t port, uint8_t value);

  void attachRecorder(PortRecorder* recorder) { recorder_ = recorder; }

 private:
  friend class PortMapping;
  void unmap(uint16_t first, uint16_t count);

  struct Handlers {
    ReadHandler read;
    WriteHandler write;
  };
  std::vector<Handlers> handlers_;    // one entry per mapping
  std::unique_ptr<int32_t[]> owner_;  // port -> index into handlers_, -1 when unmapped
  PortRecorder* recorder_ = nullptr;
};

}  // namespace kelvarin::platform
