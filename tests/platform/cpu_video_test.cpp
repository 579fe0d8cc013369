/*
 * Checks the simulated processor's feature detection and the text screen behind the BIOS and DOS
 * output calls. The processor tests use Cpu objects of their own. The screen tests write through
 * the services or straight into text memory and read the result back cell by cell, each cell being
 * a character byte followed by an attribute byte.
 */
#include <gtest/gtest.h>

#include "platform/services.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::platform {
namespace {

TEST(CpuTest, IdentificationFlagFlipsOnlyWhenTheProcessorHasIt) {
  Cpu host(ProcessorModel::Host, false);
  const uint32_t f = host.readFlags();
  // Programs detect CPUID by toggling this flag and looking whether the change stays. The old
  // model below must drop the change.
  host.writeFlags(f ^ FLAGS_IDENTIFICATION);
  EXPECT_NE(host.readFlags() & FLAGS_IDENTIFICATION, f & FLAGS_IDENTIFICATION);
  host.writeFlags(f);

  Cpu old(ProcessorModel::WithoutIdentification, false);
  const uint32_t g = old.readFlags();
  old.writeFlags(g ^ FLAGS_IDENTIFICATION);
  EXPECT_EQ(old.readFlags() & FLAGS_IDENTIFICATION, g & FLAGS_IDENTIFICATION);
}

TEST(CpuTest, HidingMmxClearsItsCpuidBit) {
  EXPECT_EQ(Cpu(ProcessorModel::Host, true).cpuid(1).edx & CPUID_EDX_MMX, 0u);
#if defined(__x86_64__)
  // MMX belongs to the x86-64 baseline, so only there is the bit certain to be set.
  EXPECT_NE(Cpu(ProcessorModel::Host, false).cpuid(1).edx & CPUID_EDX_MMX, 0u);
#endif
}

class VideoTest : public testing::MachineFixture {};

TEST_F(VideoTest, ModeSetClearsTheScreenToGreyBlanks) {
  // Offset 500 is the character byte of cell 250, which is row 3, column 10.
  machine().memory().write8(TEXT_MEMORY + 500, 'x');
  biosSetVideoMode(3);
  for (int r = 0; r < TEXT_ROWS; ++r)
    for (int c = 0; c < TEXT_COLUMNS; ++c) {
      ASSERT_EQ(machine().vga().character(r, c), ' ');
      ASSERT_EQ(machine().vga().attribute(r, c), 0x07);
    }
  EXPECT_EQ(machine().vga().cursor(), (CursorPosition{0, 0}));
}

TEST_F(VideoTest, ConsoleOutputKeepsAttributesAndScrollsAtTheBottom) {
  biosSetCursor(24, 78);
  // The odd offset, 2 * 1998 + 1 = 3997, is the attribute byte of the cell under the cursor.
  machine().memory().write8(TEXT_MEMORY + 2 * (24 * 80 + 78) + 1, 0x4E);
  // The "a" goes to column 78, the return and line feed lead to column 0 of a fresh last row, and
  // "$" ends the string unprinted.
  dosPrintString("a\r\nc$ignored");
  // "a" kept the painted attribute; the line feed on the last row scrolled
  // the screen up by one row.
  EXPECT_EQ(machine().vga().character(23, 78), 'a');
  EXPECT_EQ(machine().vga().attribute(23, 78), 0x4E);
  EXPECT_EQ(machine().vga().character(24, 0), 'c');
  EXPECT_EQ(machine().vga().character(24, 1), ' ');
  EXPECT_EQ(machine().vga().cursor(), (CursorPosition{24, 1}));
}

TEST_F(VideoTest, WriteCharacterAndAttributeRepeatsWithoutMovingTheCursor) {
  biosSetCursor(1, 79);
  // The three cells are (1, 79), (2, 0) and (2, 1): the repeat runs on into the next row.
  biosWriteCharacterAndAttribute('#', 0x1F, 3);
  EXPECT_EQ(machine().vga().character(1, 79), '#');
  EXPECT_EQ(machine().vga().character(2, 1), '#');
  EXPECT_EQ(machine().vga().attribute(2, 1), 0x1F);
  EXPECT_EQ(machine().vga().character(2, 2), ' ');
  EXPECT_EQ(machine().vga().cursor(), (CursorPosition{1, 79}));
}

}  // namespace
}  // namespace kelvarin::platform
