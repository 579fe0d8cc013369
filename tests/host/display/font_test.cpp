/*
 * Tests the console font loader from two sides. A fixture loads the installed font once per test
 * and skips when there is none; its tests inspect the glyph table, then print with it in graphics
 * mode and read the characters back from the screen. The other tests write small files of their
 * own into a scratch directory, one that is no font and one built byte by byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "host/display/font_psf.hpp"
#include "platform/services.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::host {
namespace {

namespace p = platform;

class InstalledFontTest : public testing::MachineFixture {
 protected:
  void SetUp() override {
    // The skip returns from here, so the loader isn't called with an empty path and the test body
    // doesn't run.
    if (findConsoleFont().empty()) GTEST_SKIP() << "no Terminus console font installed";
    glyphs_ = loadConsoleFont(findConsoleFont());
  }
  p::GlyphTable glyphs_{};
};

TEST_F(InstalledFontTest, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  std::set<p::Glyph> seen;
  for (int c = 0x21; c < 0x7F; ++c) {
    const p::Glyph& g = glyphs_[static_cast<size_t>(c)];
    EXPECT_NE(g, p::Glyph{}) << "blank glyph for " << char(c);
    // insert() reports false for a bitmap already in the set. Reading characters back from pixels
    // depends on this: two equal glyphs could not be told apart.
    EXPECT_TRUE(seen.insert(g).second) << "glyph of " << char(c) << " repeats";
  }
  // The monitor's up-down arrow, the screens' box drawing and shades.
  for (int c : {0x12, 0xB0, 0xB3, 0xC4, 0xC5, 0xDB}) EXPECT_NE(glyphs_[c], p::Glyph{}) << c;
  for (int c : {0x00, 0x20, 0xFF}) EXPECT_EQ(glyphs_[c], p::Glyph{}) << c;
}

TEST_F(InstalledFontTest, TextPrintedInGraphicsModeReadsBackThroughTheFont) {
  machine().vga().setFont(glyphs_);
  p::biosSetVideoMode(p::VIDEO_MODE_640X480X16);
  std::string all;
  // DOS ends a printed string at '$', so that character can't be part of the text; the one
  // appended below is the terminator.
  for (int c = 0x21; c < 0x7F; ++c)
    if (c != '$') all += static_cast<char>(c);
  all += "\x12$";
  p::biosSetCursor(10, 0);
  p::dosPrintString(all.c_str());
  // The bound leaves out the closing '$'. The 94 printed characters wrap at column 80: index 93 is
  // read at row 11, column 13.
  for (size_t i = 0; i + 1 < all.size(); ++i)
    EXPECT_EQ(machine().vga().graphicsCharacterAt(10 + static_cast<int>(i) / 80,
                                                  static_cast<int>(i) % 80),
              static_cast<uint8_t>(all[i]));
}

TEST(FontFileTest, AFileThatIsNoFontIsRefusedWithItsName) {
  testing::ScratchDirectory dir;
  const auto file = dir.path() / "not-a-font.psf";
  std::ofstream(file) << "hello, this is text";
  try {
    loadConsoleFont(file);
    FAIL() << "no error";
  } catch (const FontError& e) {
    EXPECT_NE(std::string(e.what()).find("not-a-font.psf"), std::string::npos) << e.what();
  }
  EXPECT_THROW(loadConsoleFont(dir.path() / "missing.psf.gz"), FontError);
}

// A PSF 2 font of two glyphs whose table gives one of them to "A" (and a
// combining sequence to the other, which a cell cannot show).
TEST(FontFileTest, Psf2TablesAreReadAndGapsStayBlank) {
  testing::ScratchDirectory dir;
  const auto file = dir.path() / "tiny.psfu";
  std::vector<uint8_t> d;
  const auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The header is eight 32-bit fields, hence its stated size of 32; then come two glyphs of 16
  // bytes, 8 pixels wide and 16 high.
  for (uint32_t v : {0x864AB572u, 0u, 32u, 1u, 2u, 16u, 16u, 8u}) le32(v);
  for (int g = 0; g < 2; ++g)
    for (int r = 0; r < 16; ++r) d.push_back(static_cast<uint8_t>(g == 0 ? 0x18 : 0x81));
  // 0xFF ends a glyph's entry and 0xFE opens a sequence. 'B' occurs only inside a sequence, so its
  // cell must stay blank.
  for (uint8_t b : {uint8_t{'A'}, uint8_t{0xFF}, uint8_t{0xFE}, uint8_t{'B'}, uint8_t{0xCC},
                    uint8_t{0x81}, uint8_t{0xFF}})
    d.push_back(b);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  const p::GlyphTable t = loadConsoleFont(file);
  EXPECT_EQ(t['A'][0], 0x18);
  EXPECT_EQ(t['B'], p::Glyph{});
  EXPECT_EQ(t[0xDF][0], 0xFF) << "the upper half block is drawn when the font lacks it";
  EXPECT_EQ(t[0xDF][15], 0x00);
}

}  // namespace
}  // namespace kelvarin::host
