#pragma once
// The screen as the VGA's monitor shows it, pixel for pixel: text mode as
// 640 x 400 (80 x 25 cells of the 8 x 16 font, blink and cursor in the phase
// asked for), mode 12h as its 640 x 480 pixels, both in the default palette.
// The window draws it and the key script's pictures save it.
#include <chrono>
#include <cstdint>
#include <vector>

#include "host/display/vga_palette.hpp"
#include "platform/vga.hpp"

namespace kelvarin::host {

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row after row, top first
};

// The VGA blinks characters every 16 frames and the cursor every 8 of its
// 70 Hz text mode, a little over twice and four times a second.
inline constexpr auto BLINK_HALF_PERIOD = std::chrono::microseconds(16'000'000 / 70);
inline constexpr auto CURSOR_HALF_PERIOD = std::chrono::microseconds(8'000'000 / 70);

struct DisplayPhase {
  bool blinkOn = true;   // blinking cells show their character
  bool cursorOn = true;  // the text cursor is drawn (when on the screen)
};

inline constexpr int TEXT_IMAGE_WIDTH = platform::TEXT_COLUMNS * platform::GLYPH_WIDTH;
inline constexpr int TEXT_IMAGE_HEIGHT = platform::TEXT_ROWS * platform::GLYPH_HEIGHT;

// The size of the picture `vga` currently shows.
int screenImageWidth(const platform::Vga& vga);
int screenImageHeight(const platform::Vga& vga);

// Renders into `image`, reusing its storage.
void renderScreen(const platform::Vga& vga, DisplayPhase phase, ScreenImage& image);
ScreenImage renderScreen(const platform::Vga& vga, DisplayPhase phase = {});

}  // namespace kelvarin::host
