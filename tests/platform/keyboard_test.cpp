/*
 * Follows keystrokes from scan codes queued at the keyboard controller, through interrupt 0x09, to
 * the BIOS key buffer. Queuing alone delivers nothing: the machine has to run, either in
 * `settle()` or inside a read that waits. One test puts its own handler in the vector and then
 * restores the BIOS one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc_keys.hpp"
#include "platform/services.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::platform {
namespace {

using testing::MachineFixture;

std::vector<uint8_t> codesSeenByReplacement;

void replacementKeyboardHandler() {
  codesSeenByReplacement.push_back(in8(0x60));
  const uint8_t p = in8(0x61);
  // Bit 7 of port 0x61 goes high and then low to acknowledge the code; the other bits are written
  // back as read.
  out8(0x61, p | 0x80);
  out8(0x61, p & 0x7F);
  out8(0x20, 0x20);
}

class KeyboardTest : public MachineFixture {
 protected:
  void type(KeyStroke stroke) {
    const auto codes = strokeCodes(stroke);
    machine().pushScanCodes(codes);
  }
  // Let the controller hand over everything queued.
  void settle() {
    while (!machine().keyboardController().idle()) halt();
  }
};

TEST_F(KeyboardTest, KeysReachTheBiosBufferWithCharacterAndScanCode) {
  struct Case {
    const char* name;
    BiosKey expected;
  };
  // Each pair is character, then scan code. Keys without a character give 0, and Shift changes
  // only the character: a and A share 0x1E.
  const Case cases[] = {
      {"Enter", {0x0D, 0x1C}}, {"Esc", {0x1B, 0x01}},       {"Up", {0x00, 0x48}},
      {"PgDn", {0x00, 0x51}},  {"Backspace", {0x08, 0x0E}}, {"a", {'a', 0x1E}},
      {"A", {'A', 0x1E}},      {"?", {'?', 0x35}},          {"F1", {0x00, 0x3B}},
      {"1", {'1', 0x02}},      {"C", {'C', 0x2E}},          {" ", {' ', 0x39}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type(*keyStrokeFromName(c.name));
    settle();
    ASSERT_TRUE(dosInputStatus());
    EXPECT_EQ(biosKeyStatus(), c.expected) << "status leaves the key in the buffer";
    EXPECT_EQ(biosReadKey(), c.expected);
    EXPECT_FALSE(machine().biosKeyboard().peek().has_value());
  }
}

TEST_F(KeyboardTest, FlushDiscardsEveryWaitingKey) {
  for (char c : std::string("abc")) type(*keyStrokeFor(c));
  settle();
  // Releases send scan codes too but add no entry, so three strokes leave three keys.
  EXPECT_EQ(machine().biosKeyboard().size(), 3u);
  dosFlushKeyboard();
  EXPECT_FALSE(dosInputStatus());
}

TEST_F(KeyboardTest, ReplacedVectorGetsEveryScanCodeAndNothingReachesTheBuffer) {
  codesSeenByReplacement.clear();
  const FarPointer bios = dosGetVector(0x09);
  dosSetVector(0x09, handlerAddress(&replacementKeyboardHandler));
  type({keys::UP});
  type(*keyStrokeFor('C'));  // with Shift around it
  settle();
  // A release is the press code plus 0x80, so 0x48 becomes 0xC8. Up has the prefix 0xE0 before
  // both; Shift (0x2A, 0xAA) encloses C (0x2E, 0xAE).
  EXPECT_EQ(codesSeenByReplacement,
            (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8, 0x2A, 0x2E, 0xAE, 0xAA}));
  EXPECT_FALSE(dosInputStatus());
  dosSetVector(0x09, bios);
  type(*keyStrokeFor('x'));
  settle();
  EXPECT_EQ(biosReadKey(), (BiosKey{'x', 0x2D}));
}

TEST_F(KeyboardTest, ReadKeyWaitsForTheNextKey) {
  // A key queued "later" on the virtual clock is what the wait ends on.
  type({keys::ENTER});
  // There is no `settle()` before this, so the read itself must let the interrupt deliver the key.
  EXPECT_EQ(biosReadKey(), (BiosKey{0x0D, 0x1C}));
}

}  // namespace
}  // namespace kelvarin::platform
