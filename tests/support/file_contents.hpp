#pragma once
// The whole of a file, as text or as bytes; empty when it cannot be read.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvarin::testing {

inline std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& file) {
  const std::string text = fileText(file);
  return {text.begin(), text.end()};
}

}  // namespace kelvarin::testing
