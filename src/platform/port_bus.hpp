#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

// One line of a device's port map: the port's offset from the device's base
// port and its handlers, any of which may be left out. A read is split in
// two, as the chips behave: `value` is what the read gives and changes
// nothing, so that a peek can call it alone; `afterRead` is what reading
// the port does besides (acknowledging an interrupt, taking a byte, turning
// a flip-flop). Without `value` the port reads 0xFF; without `write`,
// writes are dropped.
template <typename Device>
struct PortEntry {
  uint16_t offset = 0;
  uint8_t (Device::*value)() const = nullptr;
  void (Device::*afterRead)() = nullptr;
  void (Device::*write)(uint8_t value) = nullptr;
};

class PortBus;

// The ports of a device on the bus; they are removed when this is
// destroyed, so that a device torn down in a test leaves the bus clean.
class PortMapping {
 public:
  PortMapping() = default;
  PortMapping(PortBus* bus, std::vector<uint16_t> ports) : bus_(bus), ports_(std::move(ports)) {}
  PortMapping(PortMapping&& other) noexcept;
  PortMapping& operator=(PortMapping&& other) noexcept;
  PortMapping(const PortMapping&) = delete;
  PortMapping& operator=(const PortMapping&) = delete;
  ~PortMapping();

 private:
  void release();

  PortBus* bus_ = nullptr;
  std::vector<uint16_t> ports_;
};

class PortBus {
 public:
  using ReadHandler = std::function<uint8_t(uint16_t port)>;
  using WriteHandler = std::function<void(uint16_t port, uint8_t value)>;

  PortBus();

  // A device's port map, installed at its base port.
  template <typename Device, size_t N>
  [[nodiscard]] PortMapping install(uint16_t base, Device& device,
                                    const std::array<PortEntry<Device>, N>& map);

  // A range of ports behind two plain handlers (a stand-in device in a test);
  // the read must change nothing, as it serves peeks too. Either handler may
  // be empty: reads then give 0xFF, writes are dropped.
  [[nodiscard]] PortMapping map(uint16_t first, uint16_t count, ReadHandler read,
                                WriteHandler write);

  // An unmapped port reads 0xFF, as a floating ISA bus does.
  uint8_t in8(uint16_t port);
  void out8(uint16_t port, uint8_t value);
  // What a read of the port would give, without any of its side effects and
  // without being recorded: for tests and traces.
  uint8_t peek(uint16_t port) const;

  void attachRecorder(PortRecorder* recorder) { recorder_ = recorder; }

 private:
  friend class PortMapping;
  struct Handlers {
    std::function<uint8_t()> value;
    std::function<void()> afterRead;
    std::function<void(uint8_t)> write;
  };
  // Throws std::logic_error when the port is taken already.
  void claim(uint16_t port) const;
  void attach(uint16_t port, Handlers handlers);
  void unmap(uint16_t port);
  const Handlers* handlers(uint16_t port) const;

  std::vector<Handlers> handlers_;    // one entry per mapped port
  std::unique_ptr<int32_t[]> owner_;  // port -> index into handlers_, -1 when unmapped
  PortRecorder* recorder_ = nullptr;
};

template <typename Device, size_t N>
PortMapping PortBus::install(uint16_t base, Device& device,
                             const std::array<PortEntry<Device>, N>& map) {
  std::vector<uint16_t> ports;
  for (const PortEntry<Device>& entry : map) {
    ports.push_back(static_cast<uint16_t>(base + entry.offset));
    claim(ports.back());
  }
  for (size_t i = 0; i < N; ++i) {
    const PortEntry<Device> e = map[i];
    Handlers h;
    if (e.value) h.value = [&device, f = e.value] { return (device.*f)(); };
    if (e.afterRead) h.afterRead = [&device, f = e.afterRead] { (device.*f)(); };
    if (e.write) h.write = [&device, f = e.write](uint8_t v) { (device.*f)(v); };
    attach(ports[i], std::move(h));
  }
  return PortMapping(this, std::move(ports));
}

}  // namespace kelvarin::platform
