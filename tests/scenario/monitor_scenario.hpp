#pragma once
// The program in its signal monitor: the card in the machine, the main menu
// reached and SIGNAL SOURCE opened, and ways to look at the mode-12h screen
// as the user sees it (pixels, and texts read back through the font).
#include <cmath>
#include <string>
#include <vector>

#include "platform/vga.hpp"
#include "program_scenario.hpp"

namespace kelvarin::testing {

inline constexpr uint64_t MONITOR_OPENED = at(0.6);  // the start-up key at 0.2 s, Enter at 0.5 s
inline constexpr int TRACE_FIRST_X = 80;
inline constexpr int TRACE_LAST_X = 559;
inline constexpr int ZERO_LINE_Y = 184;
inline constexpr int RED_LINE_Y = 344;
inline constexpr uint8_t GRID = 9, TRACE = 10, TRACE_ON_GRID = 11, SLOPE = 12, YELLOW = 14,
                         WHITE = 15, GREY = 7;

constexpr bool gridColumn(int x) {
  return (x - 79) % 3 == 0;
}

// A sine around the zero line (one second of it unless told): the trace moves.
inline std::vector<uint8_t> sine(double amplitude, double periodSamples, size_t length = 6144) {
  std::vector<uint8_t> samples(length);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<uint8_t>(
        std::lround(128 + amplitude * std::sin(2 * M_PI * static_cast<double>(i) / periodSamples)));
  return samples;
}

class MonitorScenario : public ProgramScenario {
 protected:
  MonitorScenario() {
    installCard({});
    keys(at(0.2), {"Space"});
    keys(at(0.5), {"Enter"});  // the cursor starts on SIGNAL SOURCE
  }

  const platform::Vga& vga() { return machine().vga(); }
  uint8_t pixel(int x, int y) { return vga().pixel(x, y); }

  // The characters of a text row as the BIOS reads them back; blanks (which
  // read as code 0) as spaces.
  std::string graphicsText(int row, int column, int length) {
    std::string s;
    for (int c = column; c < column + length; ++c) {
      const uint8_t ch = vga().graphicsCharacterAt(row, c);
      s += ch == 0 ? ' ' : static_cast<char>(ch);
    }
    return s;
  }
  // The colour the characters of `count` cells are drawn in, when it is one
  // colour for all; 0xFF otherwise.
  uint8_t textColour(int row, int column, int count) {
    uint8_t found = 0;
    for (int c = column; c < column + count; ++c)
      for (int y = 16 * row; y < 16 * row + 16; ++y)
        for (int x = 8 * c; x < 8 * c + 8; ++x) {
          const uint8_t p = pixel(x, y);
          if (p == 0) continue;
          if (found != 0 && p != found) return 0xFF;
          found = p;
        }
    return found;
  }
  // The row of the trace in column x, -1 when there is no single point.
  int traceY(int x) {
    int found = -1;
    for (int y = 56; y <= 311; ++y) {
      const uint8_t p = pixel(x, y);
      if (p != TRACE && p != TRACE_ON_GRID) continue;
      if (found >= 0) return -1;
      found = y;
    }
    return found;
  }
};

}  // namespace kelvarin::testing
