/*
 * Checks the text forms of an 80 by 25 text screen: a full dump of glyph rows and hexadecimal
 * attribute rows, a plain text without trailing blanks, and the file that holds the dump. The
 * tests place bytes straight into the machine's text memory, bypassing the BIOS, so that control
 * codes arrive as characters to be drawn.
 */
#include "host/display/screen_dump.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.hpp"

namespace kelvarin::host {
namespace {

// getline() adds no empty entry for a final newline, so the count is that of the lines themselves.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ScreenDumpTest : public testing::MachineFixture {
 protected:
  // Each cell is two bytes, character then attribute. Row 24, column 79 is cell 1999, at offset
  // 3998, the last one; nothing here stops a longer list from running past it.
  void put(int row, int column, std::initializer_list<uint8_t> characters, uint8_t attribute) {
    auto text = machine().vga().textMemory();
    for (uint8_t c : characters) {
      const size_t at = 2 * static_cast<size_t>(row * 80 + column++);
      text[at] = c;
      text[at + 1] = attribute;
    }
  }
};

TEST_F(ScreenDumpTest, GlyphRowsThenASeparatorThenAttributeRowsInHex) {
  put(0, 0, {0x00, 0x01, 'A', 0x7F, 0xB0, 0xDA, 0xC4, 0xBF, 0xFF, 0x0D, 0x1B, 0xE1}, 0x07);
  // These three calls repeat the characters already there and change only the attributes, so that
  // neighbouring cells differ.
  put(0, 0, {0x00}, 0x00);
  put(0, 1, {0x01}, 0x1F);
  put(0, 2, {'A'}, 0x8C);
  put(24, 79, {0xDB}, 0xF0);

  const auto dump = lines(screenDump(machine().vga().textMemory()));
  // 25 glyph rows, the separator and 25 attribute rows.
  ASSERT_EQ(dump.size(), 51u);
  EXPECT_EQ(dump[0], " ☺A⌂░┌─┐\u00A0♪←ß" + std::string(68, ' '));
  EXPECT_EQ(dump[1], std::string(80, ' '));
  EXPECT_EQ(dump[24], std::string(79, ' ') + "█");
  EXPECT_EQ(dump[25], "--");
  EXPECT_EQ(dump[26].substr(0, 8), "001f8c07");
  std::string greyRow;
  for (int i = 0; i < 80; ++i) greyRow += "07";
  EXPECT_EQ(dump[27], greyRow) << "a mode set leaves light grey on black";
  // Two digits a cell put column 78 at offset 156: it keeps 07, and the corner cell has f0.
  EXPECT_EQ(dump[50].substr(156), "07f0");
  for (size_t i = 26; i < 51; ++i) EXPECT_EQ(dump[i].size(), 160u) << "row " << i - 26;
}

TEST_F(ScreenDumpTest, NoByteReachesTheDumpAsAControlCharacter) {
  auto text = machine().vga().textMemory();
  // The cast wraps at 256, so the 2000 cells take each byte value at least seven times.
  for (size_t cell = 0; cell < 2000; ++cell) text[2 * cell] = static_cast<uint8_t>(cell);
  const auto dump = lines(screenDump(text));
  for (int row = 0; row < 25; ++row) {
    SCOPED_TRACE(row);
    for (unsigned char c : dump[static_cast<size_t>(row)]) EXPECT_GE(c, 0x20);
    // 80 glyphs a row, however many bytes each takes in UTF-8.
    size_t glyphs = 0;
    // UTF-8 continuation bytes have 10 as their top bits; counting the others counts characters,
    // so the three bytes of a box-drawing character count once.
    for (unsigned char c : dump[static_cast<size_t>(row)]) glyphs += (c & 0xC0) != 0x80;
    EXPECT_EQ(glyphs, 80u);
  }
}

TEST_F(ScreenDumpTest, PlainTextLeavesOutTrailingBlanksAndTheEmptyRowsBelow) {
  put(0, 2, {0xDA, 0xC4, 0xBF}, 0x07);
  // 0xFF, a space and 0x00 all count as blank at a row's end. The empty row 1 stays because text
  // follows it, while rows 3 to 24 vanish.
  put(2, 0, {'o', 'k', 0xFF, ' ', 0x00}, 0x07);
  EXPECT_EQ(screenText(machine().vga().textMemory()), "  ┌─┐\n\nok\n");
  // Setting the mode clears the screen, and a blank screen gives no lines at all.
  machine().vga().setMode(3);
  EXPECT_EQ(screenText(machine().vga().textMemory()), "");
}

TEST_F(ScreenDumpTest, TheFileHoldsTheDumpAndAFailureNamesIt) {
  put(3, 5, {'o', 'k'}, 0x0F);
  const auto file = directory() / "screen.txt";
  writeScreenDump(machine().vga(), file);
  std::ifstream in(file);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), screenDump(machine().vga().textMemory()));

  try {
    writeScreenDump(machine().vga(), directory() / "no-such-directory" / "screen.txt");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-directory/screen.txt"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace kelvarin::host
