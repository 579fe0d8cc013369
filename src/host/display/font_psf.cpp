/*
 * Turns a gzipped or plain PSF console font into glyphs for the 256 codes of code page 437.
 * loadConsoleFont drives the path: readGzip yields the unpacked bytes, parsePsf checks them and
 * builds a glyph list with a map from code point to glyph, and each code is then looked up as
 * itself, as a similar symbol and last as a drawn shape. An unreadable or unsuitable file ends in
 * a FontError, which installedGlyphs turns into a note and the platform's fallback glyphs.
 */
#include "host/display/font_psf.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/display/cp437.hpp"

namespace kelvarin::host {

using platform::Glyph;
using platform::GLYPH_HEIGHT;
using platform::GlyphTable;

namespace {

// Counts unpacked bytes (4 MiB), so a small gzip file that expands enormously is stopped while it
// is being read.
constexpr size_t MAX_FONT_BYTES = 1 << 22;

// The handle is closed on each way out, the throws included; unique_ptr does not call gzclose for
// a null one.
std::vector<uint8_t> readGzip(const std::filesystem::path& file) {
  // gzread passes a file that is not compressed through unchanged.
  std::unique_ptr<gzFile_s, int (*)(gzFile)> in(gzopen(file.c_str(), "rb"), gzclose);
  if (!in) throw FontError("cannot open the font file " + file.string());
  std::vector<uint8_t> data;
  std::array<uint8_t, 16384> chunk{};
  for (;;) {
    const int n = gzread(in.get(), chunk.data(), static_cast<unsigned>(chunk.size()));
    // A negative count is a read or unpacking error, 0 the end of the data.
    if (n < 0) throw FontError("cannot read the font file " + file.string());
    if (n == 0) break;
    data.insert(data.end(), chunk.begin(), chunk.begin() + n);
    // Checked after each chunk, so the vector passes the limit by at most 16384 bytes.
    if (data.size() > MAX_FONT_BYTES) throw FontError(file.string() + " is too large for a font");
  }
  return data;
}

// Lowest byte first: 72 B5 4A 86 gives 0x864AB572. The caller ensures that at + 3 lies inside d.
// Each byte is widened to uint32_t before the shift, since a promoted int shifted by 24 could
// reach its sign bit.
uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 |
         uint32_t{d[at + 3]} << 24;
}

struct ParsedFont {
  // Glyphs in the font's own order; the map's values are indices into this list.
  std::vector<Glyph> glyphs;
  std::map<char32_t, size_t> glyphOf;  // code point -> first glyph that shows it
};

// A UTF-8 sequence of the PSF 2 table; false on a malformed one.
bool decodeUtf8(const std::vector<uint8_t>& d, size_t& at, size_t end, char32_t& out) {
  const uint8_t lead = d[at];
  size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
  // Refuses a continuation byte in the lead's place, a lead of 0xF8 or more and a sequence that
  // runs past the end; `at` then stays where it was.
  if ((lead & 0xC0) == 0x80 || lead >= 0xF8 || at + extra >= end) return false;
  // The mask drops the lead's length bits. For E2 96 88, extra is 2 and 0xE2 & 0x0F gives 2; the
  // next bytes add six bits each, 0x96 and then 0x2588, the full block.
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) c = (c << 6) | (d[at + k] & 0x3F);
  at += extra + 1;
  out = c;
  return true;
}

// Both header forms are reduced to the same few values, so that the checks and the glyph copy
// serve either; only the Unicode table is read in two ways.
ParsedFont parsePsf(const std::vector<uint8_t>& d, const std::string& name) {
  ParsedFont font;
  size_t headerSize = 0, count = 0, bytesPerGlyph = 0, width = 8, height = 0;
  bool psf2 = false, hasTable = false;
  // PSF 1 has a 4-byte header and no width field, so width keeps its initial 8. One byte per row
  // makes the glyph's size equal to its height.
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    headerSize = 4;
    count = (d[2] & 0x01) ? 512 : 256;
    hasTable = (d[2] & 0x06) != 0;
    bytesPerGlyph = height = d[3];
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
    psf2 = true;
    headerSize = le32(d, 8);
    hasTable = le32(d, 12) & 1;
    count = le32(d, 16);
    bytesPerGlyph = le32(d, 20);
    height = le32(d, 24);
    width = le32(d, 28);
  } else {
    throw FontError(name + " is not a PSF console font");
  }
  // The copy below takes exactly GLYPH_HEIGHT bytes per glyph, which is right only for this size.
  if (width != 8 || height != GLYPH_HEIGHT || bytesPerGlyph != GLYPH_HEIGHT)
    throw FontError(name + " is not an 8 x 16 font");
  if (!hasTable) throw FontError(name + " has no Unicode table");
  // Keeps the glyph copies inside d. A PSF 1 font of 256 glyphs needs 4 + 256 * 16 = 4100 bytes
  // before its table.
  if (count > 4096 || headerSize + count * bytesPerGlyph > d.size())
    throw FontError(name + " is cut short");

  font.glyphs.resize(count);
  for (size_t g = 0; g < count; ++g)
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(headerSize + g * bytesPerGlyph),
                GLYPH_HEIGHT, font.glyphs[g].begin());

  // The table lists, glyph by glyph, the code points it shows; after a
  // sequence-start mark come combining sequences, which a cell cannot use.
  size_t at = headerSize + count * bytesPerGlyph;
  // A table that ends early is accepted: the remaining glyphs simply get no code points.
  for (size_t g = 0; g < count && at < d.size(); ++g) {
    bool inSequence = false;
    if (psf2) {
      while (at < d.size() && d[at] != 0xFF) {
        // 0xFE and 0xFF never occur in UTF-8, so they can serve as marks between the encoded
        // characters.
        if (d[at] == 0xFE) {
          inSequence = true;
          ++at;
          continue;
        }
        char32_t c = 0;
        // Characters of a sequence are decoded too, though not recorded, because that is what
        // moves `at` on to the glyph's end mark.
        if (!decodeUtf8(d, at, d.size(), c)) throw FontError(name + " has a broken Unicode table");
        if (!inSequence) font.glyphOf.try_emplace(c, g);
      }
      ++at;
    } else {
      // PSF 1 entries are 16-bit, low byte first: 88 25 is 0x2588. Here 0xFFFF ends a glyph's list
      // and 0xFFFE starts its sequences.
      while (at + 1 < d.size()) {
        const char32_t c = d[at] | d[at + 1] << 8;
        at += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE)
          inSequence = true;
        else if (!inSequence)
          font.glyphOf.try_emplace(c, g);
      }
    }
  }
  return font;
}

// Near glyphs for code-page-437 symbols that console fonts often lack.
std::optional<char32_t> similarCodePoint(char32_t c, const ParsedFont& font) {
  static const std::multimap<char32_t, char32_t> SIMILAR{
      {U'○', U'◯'}, {U'○', U'◦'}, {U'■', U'▪'}, {U'⌂', U'△'},
      {U'♥', U'♡'}, {U'♠', U'♤'}, {U'♣', U'♧'},
  };
  // Equal keys keep the order of the initializer, so for the circle the large one is tried before
  // the small one.
  const auto [first, last] = SIMILAR.equal_range(c);
  for (auto it = first; it != last; ++it)
    if (font.glyphOf.contains(it->second)) return it->second;
  return std::nullopt;
}

// The index needs no range check, since parsePsf stores only indices below the glyph count.
std::optional<Glyph> fontGlyph(char32_t c, const ParsedFont& font) {
  const auto found = font.glyphOf.find(c);
  if (found == font.glyphOf.end()) return std::nullopt;
  return font.glyphs[found->second];
}

Glyph inverted(const Glyph& g) {
  Glyph out{};
  for (size_t r = 0; r < g.size(); ++r) out[r] = static_cast<uint8_t>(~g[r]);
  return out;
}

// Block elements and a few plain shapes are geometry, so they are drawn
// when the font lacks them (rows 2..13 are the cell's body in this font).
std::optional<Glyph> drawnShape(char32_t c, const ParsedFont& font) {
  // Starts blank, so rows that a shape does not set stay background.
  Glyph g{};
  switch (c) {
    case U'▓': {  // the dark shade is the light shade's inverse
      if (const auto light = fontGlyph(U'░', font)) return inverted(*light);
      return std::nullopt;
    }
    case U'◘': {  // the inverse bullet
      if (const auto bullet = fontGlyph(U'•', font)) return inverted(*bullet);
      return std::nullopt;
    }
    case U'►':
    case U'◄':
      // A triangle 7 rows high, its point in the middle row.
      for (int r = 0; r < 7; ++r) {
        // Widths run 1, 3, 5, 7, 5, 3, 1 over rows 5 to 11. Width 3 gives 0xE0 for the
        // right-pointing triangle, flat against the left edge, and 0x0E for its mirror image,
        // which leaves the last column free.
        const int width = 1 + 2 * (r < 4 ? r : 6 - r);
        const auto bits = static_cast<uint8_t>(((1u << width) - 1) << (8 - width));
        g[static_cast<size_t>(5 + r)] =
            c == U'►' ? bits : static_cast<uint8_t>((bits >> (8 - width)) << 1);
      }
      return g;
    case U'▬':
      for (int r = 9; r < 13; ++r) g[static_cast<size_t>(r)] = 0xFE;
      return g;
    default:
      break;
  }
  for (int r = 0; r < GLYPH_HEIGHT; ++r) {
    auto& row = g[static_cast<size_t>(r)];
    switch (c) {
      case U'▀':
        row = r < GLYPH_HEIGHT / 2 ? 0xFF : 0x00;
        break;
      case U'▄':
        row = r < GLYPH_HEIGHT / 2 ? 0x00 : 0xFF;
        break;
      case U'▌':
        row = 0xF0;
        break;
      case U'▐':
        row = 0x0F;
        break;
      case U'█':
        row = 0xFF;
        break;
      default:
        // Reached in the first row for any other character, before anything is drawn.
        return std::nullopt;
    }
  }
  return g;
}

}  // namespace

std::vector<std::filesystem::path> consoleFontCandidates() {
  const std::filesystem::path dir = "/usr/share/consolefonts";
  return {dir / "Uni2-Terminus16.psf.gz", dir / "Uni3-Terminus16.psf.gz",
          dir / "Lat15-Terminus16.psf.gz"};
}

std::filesystem::path findConsoleFont() {
  for (const auto& p : consoleFontCandidates()) {
    std::error_code ec;
    // The error_code form makes an unreadable path count as absent instead of throwing.
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

GlyphTable loadConsoleFont(const std::filesystem::path& file) {
  const ParsedFont font = parsePsf(readGzip(file), file.string());
  GlyphTable table{};
  for (int code = 0; code < 256; ++code) {
    const char32_t c = cp437Glyph(static_cast<uint8_t>(code));
    Glyph& out = table[static_cast<size_t>(code)];
    // These codes skip the lookup, so a font that shows something for them cannot put marks into
    // empty cells.
    if (code == 0x00 || code == 0x20 || code == 0xFF) continue;  // the blanks stay blank
    if (const auto own = fontGlyph(c, font))
      out = *own;
    else if (const auto near = similarCodePoint(c, font))
      out = *fontGlyph(*near, font);
    else if (const auto shape = drawnShape(c, font))
      out = *shape;
  }
  return table;
}

// Only FontError is caught here; other exceptions, such as a failed allocation, reach the caller.
GlyphTable installedGlyphs() {
  const std::filesystem::path file = findConsoleFont();
  if (file.empty()) {
    std::cerr << "kelvarin: no console font in /usr/share/consolefonts (package "
                 "console-setup-linux); characters are drawn as boxes\n";
    return platform::fallbackGlyphs();
  }
  try {
    return loadConsoleFont(file);
  } catch (const FontError& e) {
    std::cerr << "kelvarin: " << e.what() << "; characters are drawn as boxes\n";
    return platform::fallbackGlyphs();
  }
}

}  // namespace kelvarin::host
