#pragma once

// The colours and sizes the pictures share. Each element has a colour of its own,
// drawn without antialiasing, so that a reader of the picture's pixels (the tests)
// tells them apart.

namespace kelvarin::plot {

struct Colour {
  double red = 0, green = 0, blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour BACKGROUND{1.0, 1.0, 1.0};
inline constexpr Colour TEXT{0.1, 0.1, 0.1};
inline constexpr Colour FRAME{0.35, 0.35, 0.35};
inline constexpr Colour GRID{0.88, 0.88, 0.88};
// A pattern's values, or a recording's waveform.
inline constexpr Colour TRACE{0.122, 0.467, 0.706};
// The spectrum method's first-stage score, under its values.
inline constexpr Colour FIRST_STAGE{0.659, 0.800, 0.933};
// The threshold, or the rises the comparison needs.
inline constexpr Colour LIMIT{0.839, 0.153, 0.157};
// Where an occurrence starts.
inline constexpr Colour OCCURRENCE{1.0, 0.498, 0.055};
// The 3 s that are cut, and their count of rises.
inline constexpr Colour WINDOW{0.173, 0.627, 0.173};

inline constexpr double FONT_SIZE = 12;
inline constexpr double TITLE_FONT_SIZE = 14;

}  // namespace kelvarin::plot
