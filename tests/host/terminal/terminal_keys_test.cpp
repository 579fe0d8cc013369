/*
 * Checks the way of a key press from terminal bytes to PC scan codes, and the choice of terminal
 * colours for VGA colours. Bytes go into a TerminalKeyDecoder, which hands out TerminalKey values,
 * and terminalKeyCodes turns each of these into press and release codes. The decoder takes the
 * time as an argument, so the tests set the clock themselves and never sleep.
 */
#include "host/terminal/terminal_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/terminal_colours.hpp"

namespace kelvarin::host {
namespace {

using Clock = TerminalKeyDecoder::Clock;
using platform::PcKey;
namespace keys = platform::keys;

// Shift belongs to the key stroke, while Ctrl is a flag of the TerminalKey around it.
TerminalKey key(PcKey k, bool shift = false, bool control = false) {
  TerminalKey t{platform::KeyStroke{k, shift}};
  t.control = control;
  return t;
}

TerminalKey quit() {
  TerminalKey t;
  t.quit = true;
  return t;
}

// Feeds all bytes at one moment, then flushes a full ESCAPE_PAUSE later. A trailing Esc comes out
// only in the flush, as it could still begin a sequence, so the late keys are appended to keep the
// typing order.
std::vector<TerminalKey> decodeAll(const std::string& bytes) {
  TerminalKeyDecoder decoder;
  const auto t0 = Clock::now();
  auto keys = decoder.feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, t0);
  const auto late = decoder.flush(t0 + TerminalKeyDecoder::ESCAPE_PAUSE);
  keys.insert(keys.end(), late.begin(), late.end());
  return keys;
}

TEST(TerminalKeys, BytesAndSequencesOfCommonTerminalsBecomePcKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<TerminalKey> expected;
  };
  // Expected values are scan codes, not characters: 'a' is 0x1E and '?' is 0x35 with Shift. In
  // "\x1b[1;2A" the second number is the modifier, 2 for Shift and 5 for Ctrl. The last case ends
  // in a plain x to show that decoding recovers after input that gives no key.
  const Case cases[] = {
      {"letters and shifted characters",
       "aZ?",
       {key({0x1E}), key({0x2C}, true), key({0x35}, true)}},
      {"Enter as CR or LF", "\r\n", {key(keys::ENTER), key(keys::ENTER)}},
      {"Backspace as DEL or BS", "\x7f\x08", {key(keys::BACKSPACE), key(keys::BACKSPACE)}},
      {"Tab and Shift+Tab", "\t\x1b[Z", {key(keys::TAB), key(keys::TAB, true)}},
      {"a lone Esc", "\x1b", {key(keys::ESC)}},
      {"two Esc", "\x1b\x1b", {key(keys::ESC), key(keys::ESC)}},
      {"Esc then a letter", "\x1bq", {key(keys::ESC), key({0x10})}},
      {"arrows, normal mode",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {key(keys::UP), key(keys::DOWN), key(keys::RIGHT), key(keys::LEFT)}},
      {"arrows, application mode", "\x1bOA\x1bOD", {key(keys::UP), key(keys::LEFT)}},
      {"arrows with Shift and Ctrl",
       "\x1b[1;2A\x1b[1;5C",
       {key(keys::UP, true), key(keys::RIGHT, false, true)}},
      {"Home and End, three ways",
       "\x1b[H\x1b[1~\x1bOF\x1b[4~\x1b[7~\x1b[8~",
       {key(keys::HOME), key(keys::HOME), key(keys::END), key(keys::END), key(keys::HOME),
        key(keys::END)}},
      {"Ins Del PgUp PgDn",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {key(keys::INSERT), key(keys::DELETE), key(keys::PAGE_UP), key(keys::PAGE_DOWN)}},
      {"F1..F4, xterm",
       "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {key(keys::function(1)), key(keys::function(2)), key(keys::function(3)),
        key(keys::function(4))}},
      {"F1 and F5, rxvt", "\x1b[11~\x1b[15~", {key(keys::function(1)), key(keys::function(5))}},
      {"F1 and F5, Linux console",
       "\x1b[[A\x1b[[E",
       {key(keys::function(1)), key(keys::function(5))}},
      {"F6..F12",
       "\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {key(keys::function(6)), key(keys::function(10)), key(keys::function(11)),
        key(keys::function(12))}},
      {"Ctrl+letters", "\x01\x1a", {key({0x1E}, false, true), key({0x2C}, false, true)}},
      {"the quit chord", "a\x1d", {key({0x1E}), quit()}},
      {"unknown sequences and non-ASCII give nothing",
       "\x1b[99~\x1b[?1;2c\xc3\xa9x",
       {key({0x2D})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeAll(c.bytes), c.expected);
  }
}

TEST(TerminalKeys, AnEscWaitsForTheRestOfItsSequence) {
  TerminalKeyDecoder decoder;
  const auto t0 = Clock::now();
  const uint8_t esc[] = {0x1B}, bracket[] = {'['}, up[] = {'A'};
  EXPECT_TRUE(decoder.feed(esc, t0).empty());
  // Half the pause is too short to give up on the sequence, so the Esc stays held and the next two
  // bytes still complete an Up.
  EXPECT_TRUE(decoder.flush(t0 + TerminalKeyDecoder::ESCAPE_PAUSE / 2).empty());
  EXPECT_TRUE(decoder.feed(bracket, t0 + std::chrono::milliseconds(1)).empty());
  EXPECT_EQ(decoder.feed(up, t0 + std::chrono::milliseconds(2)),
            std::vector<TerminalKey>{key(keys::UP)});
  EXPECT_FALSE(decoder.waiting());

  EXPECT_TRUE(decoder.feed(esc, t0).empty());
  EXPECT_TRUE(decoder.waiting());
  // With nothing following, the Esc is released at exactly ESCAPE_PAUSE, so the limit itself
  // counts as elapsed.
  EXPECT_EQ(decoder.flush(t0 + TerminalKeyDecoder::ESCAPE_PAUSE),
            std::vector<TerminalKey>{key(keys::ESC)});
  EXPECT_FALSE(decoder.waiting());
}

// A release is the press code with bit 7 set, so 0x1E becomes 0x9E. Extended keys repeat the 0xE0
// prefix before both codes, and Ctrl is pressed first and released last. The quit chord sends no
// codes to the machine.
TEST(TerminalKeys, PressAndReleaseFollowEachOtherWithCtrlAround) {
  EXPECT_EQ(terminalKeyCodes(key({0x1E})), (std::vector<uint8_t>{0x1E, 0x9E}));
  EXPECT_EQ(terminalKeyCodes(key(keys::UP)), (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_EQ(terminalKeyCodes(key({0x2E}, false, true)),
            (std::vector<uint8_t>{0x1D, 0x2E, 0xAE, 0x9D}));
  EXPECT_TRUE(terminalKeyCodes(quit()).empty());
}

// No result is below 16, since terminals may redefine the first sixteen colours. Colour 7 has 170
// in each channel: grey n = 16 is 168, closer than cube level 175, and greys start at 232, which
// gives 248.
TEST(TerminalColours, EachVgaColourFindsItsNearestInTheFixedPartOf256) {
  // Expected by hand from the cube levels 0, 95, 135, 175, 215, 255 and the
  // greys 8 + 10 n.
  const int expected[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                            240, 63, 83, 87, 203, 207, 227, 231};
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nearestOf256(VGA_PALETTE[static_cast<size_t>(i)]), expected[i]);
  }
}

// VGA has blue in bit 0 and red in bit 2, ANSI the reverse. So 0x0C keeps its brightness but its
// low bits change from 4 to 1, giving 9 with sixteen colours, or 1 in bold with eight.
TEST(TerminalColours, EightColourTerminalsShowBrightForegroundsInBold) {
  EXPECT_EQ(foregroundColour(ColourDepth::Ansi8, 0x0C).colour, 1);  // light red: red, bold
  EXPECT_TRUE(foregroundColour(ColourDepth::Ansi8, 0x0C).bold);
  EXPECT_EQ(foregroundColour(ColourDepth::Ansi16, 0x0C).colour, 9);
  EXPECT_EQ(foregroundColour(ColourDepth::Ansi16, 0x01).colour, 4);  // VGA blue is ANSI 4
  EXPECT_EQ(backgroundColour(ColourDepth::Ansi8, 0x06), 3);          // brown: ANSI yellow
  EXPECT_EQ(foregroundColour(ColourDepth::Exact, 0x0E).colour, FIRST_REDEFINED_COLOUR + 14);
}

}  // namespace
}  // namespace kelvarin::host
