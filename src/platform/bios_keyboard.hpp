#pragma once
// The platform's own BIOS keyboard handler (interrupt 9): it turns scan codes
// into the BIOS key buffer of character and scan code that INT 16h and the
// DOS console calls read, keeping the shift states of a US keyboard.
#include <array>
#include <cstdint>
#include <optional>

namespace kelvarin::platform {

struct BiosKey {
  uint8_t character = 0;
  uint8_t scanCode = 0;
  friend constexpr bool operator==(BiosKey, BiosKey) = default;
};

class BiosKeyboard {
 public:
  static constexpr size_t CAPACITY = 15;  // the BIOS ring holds 16 words, one always free

  void handleScanCode(uint8_t code);

  std::optional<BiosKey> peek() const;
  std::optional<BiosKey> take();
  void flush() { head_ = tail_; }
  bool empty() const { return head_ == tail_; }
  size_t size() const { return (tail_ + RING - head_) % RING; }

  bool shift() const { return leftShift_ || rightShift_; }
  bool control() const { return control_; }
  bool alt() const { return alt_; }

 private:
  static constexpr size_t RING = CAPACITY + 1;
  void push(BiosKey key);
  std::optional<BiosKey> translate(uint8_t make, bool extended) const;

  std::array<BiosKey, RING> ring_{};
  size_t head_ = 0;
  size_t tail_ = 0;
  bool extendedPrefix_ = false;
  bool leftShift_ = false;
  bool rightShift_ = false;
  bool control_ = false;
  bool alt_ = false;
  bool capsLock_ = false;
};

}  // namespace kelvarin::platform
