#pragma once
// Reading the text screen back as readable text: the code page 437 bytes the
// comparison screens use become their Unicode characters, so expected rows
// can be written as the user sees them.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.hpp"
#include "platform/vga.hpp"

namespace kelvarin::testing {

inline std::string utf8FromCp437(uint8_t byte) {
  switch (byte) {
    case 0xC4:
      return "─";
    case 0xB3:
      return "│";
    case 0xDA:
      return "┌";
    case 0xBF:
      return "┐";
    case 0xC0:
      return "└";
    case 0xD9:
      return "┘";
    case 0xC3:
      return "├";
    case 0xB4:
      return "┤";
    case 0xC2:
      return "┬";
    case 0xC1:
      return "┴";
    case 0xC5:
      return "┼";
    case 0x12:
      return "↕";
    default:
      return std::string(1, static_cast<char>(byte));
  }
}

// Columns [first, first + count) of a row.
inline std::string screenText(platform::Machine& m, int row, int first = 0, int count = 80) {
  std::string s;
  for (int c = first; c < first + count; ++c) s += utf8FromCp437(m.vga().character(row, c));
  return s;
}

inline std::vector<uint8_t> attributes(platform::Machine& m, int row, int first, int count) {
  std::vector<uint8_t> a;
  for (int c = first; c < first + count; ++c) a.push_back(m.vga().attribute(row, c));
  return a;
}

inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelvarin::testing
