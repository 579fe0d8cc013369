#include "platform/vga_font.hpp"

#include <cstddef>

namespace kelvarin::platform {

GlyphTable fallbackGlyphs() {
  GlyphTable table{};
  for (int code = 0; code < 256; ++code) {
    if (code == 0x00 || code == 0x20 || code == 0xFF) continue;
    Glyph& g = table[static_cast<size_t>(code)];
    g[2] = 0x7E;
    g[13] = 0x7E;
    // Rows 4..11 carry one bit of the code each, as a short bar inside the box.
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = (code >> (7 - bit)) & 1;
      g[static_cast<size_t>(4 + bit)] = set ? 0x5A : 0x42;
    }
    g[3] = 0x42;
    g[12] = 0x42;
  }
  return table;
}

}  // namespace kelvarin::platform
