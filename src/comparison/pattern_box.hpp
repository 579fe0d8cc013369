#pragma once
// A pattern's box on the comparison screen: one text of three rows that runs
// over the row ends (the top border with the count, the strip, the bottom
// border), and the strip's cells as the similarity values scroll through it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "comparison/comparison_screen.hpp"
#include "core/dos_text.hpp"

namespace kelvarin::pattern_box {

// The box's left and right borders; the strip is every cell between them.
inline constexpr uint8_t LEFT_COLUMN = 1;
inline constexpr uint8_t RIGHT_COLUMN = 77;
inline constexpr uint8_t STRIP_FIRST_COLUMN = LEFT_COLUMN + 1;
inline constexpr uint8_t STRIP_CELLS = RIGHT_COLUMN - STRIP_FIRST_COLUMN;
// A value takes three cells of the strip: a blank and two digits, the newest
// against the right border.
inline constexpr uint8_t VALUE_CELLS = 3;
inline constexpr uint8_t VALUE_DIGITS = 2;
inline constexpr uint8_t NEWEST_VALUE_COLUMN = RIGHT_COLUMN - VALUE_DIGITS;
// The count stands in the top border, in the screen's value column.
inline constexpr uint8_t COUNT_COLUMN = VALUE_COLUMN;

inline constexpr char HORIZONTAL = static_cast<char>(cp437Byte(U'─'));
inline constexpr char VERTICAL = static_cast<char>(cp437Byte(U'│'));
inline constexpr char TOP_LEFT = static_cast<char>(cp437Byte(U'┌'));
inline constexpr char TOP_RIGHT = static_cast<char>(cp437Byte(U'┐'));
inline constexpr char BOTTOM_LEFT = static_cast<char>(cp437Byte(U'└'));
inline constexpr char BOTTOM_RIGHT = static_cast<char>(cp437Byte(U'┘'));

inline constexpr std::string_view TITLE = "Coincidences:";
inline constexpr std::string_view NO_COUNT = "  0";

// Two full rows and the bottom border up to its corner, then "$".
inline constexpr size_t TEXT_LENGTH = 80 + 80 + RIGHT_COLUMN + 1;
inline constexpr std::array<char, TEXT_LENGTH + 1> TEXT = [] {
  std::array<char, TEXT_LENGTH + 1> box{};
  size_t at = 0;
  auto put = [&](char c, size_t times = 1) {
    while (times--) box[at++] = c;
  };
  auto text = [&](std::string_view t) {
    for (char c : t) box[at++] = c;
  };
  auto padToRowEnd = [&] { put(' ', 80 - at % 80); };
  // Top border: "Coincidences:", one line and the count, in COUNT_COLUMN.
  put(' ', LEFT_COLUMN);
  put(TOP_LEFT);
  put(HORIZONTAL, COUNT_COLUMN - 1 - TITLE.size() - (LEFT_COLUMN + 1));
  text(TITLE);
  put(HORIZONTAL);
  text(NO_COUNT);
  put(HORIZONTAL, RIGHT_COLUMN - (COUNT_COLUMN + NO_COUNT.size()));
  put(TOP_RIGHT);
  padToRowEnd();
  put(' ', LEFT_COLUMN);
  put(VERTICAL);
  put(' ', STRIP_CELLS);
  put(VERTICAL);
  padToRowEnd();
  put(' ', LEFT_COLUMN);
  put(BOTTOM_LEFT);
  put(HORIZONTAL, STRIP_CELLS);
  put(BOTTOM_RIGHT);
  put('$');
  if (at != TEXT_LENGTH + 1) throw "the box text does not fill its rows";
  return box;
}();
static_assert(std::string_view(TEXT.data(), TEXT_LENGTH).find(NO_COUNT) == COUNT_COLUMN);

}  // namespace kelvarin::pattern_box
