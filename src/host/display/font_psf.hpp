#pragma once
// The VGA's 8 x 16 font from a Linux console font (PSF 1 or 2, gzip or
// plain), rearranged into code-page-437 order through the font's Unicode
// table, for the emulated VGA's graphics-mode characters and for drawing
// text mode with real glyphs.
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/vga_font.hpp"

namespace kelvarin::host {

class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 8 x 16 Terminus console fonts of Debian's console-setup-linux, best
// first for code page 437.
std::vector<std::filesystem::path> consoleFontCandidates();
// The first candidate that exists, or an empty path.
std::filesystem::path findConsoleFont();

// Throws FontError for a file that cannot be read or is no 8 x 16 PSF font
// with a Unicode table. Characters the font lacks are filled in from a
// similar glyph of the font where there is one, drawn for the block
// elements, and left blank otherwise.
platform::GlyphTable loadConsoleFont(const std::filesystem::path& file);

// The installed console font, or the platform's stand-in when none is
// installed or it cannot be read (with a note on standard error then).
platform::GlyphTable installedGlyphs();

}  // namespace kelvarin::host
