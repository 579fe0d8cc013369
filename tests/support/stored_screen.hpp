#pragma once
// A whole text screen compared with a stored one: a file under
// tests/screens/ in the screen-dump format (host/display/screen_dump.hpp:
// the 25 rows as text, "--", the 25 rows of attributes in hex), so that a
// change of layout shows as a diff of the file under review.
//
// The stored screens are rewritten only on purpose: with
// KELVARIN_UPDATE_SCREENS=1 in the environment the tests write the screens
// they see and say so; review them with `git diff tests/screens`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/display/screen_dump.hpp"
#include "platform/vga.hpp"
#include "support/screen_text.hpp"

namespace kelvarin::testing {

inline std::filesystem::path storedScreenPath(std::string_view name) {
  return std::filesystem::path(KELVARIN_SOURCE_DIR) / "tests" / "screens" /
         (std::string(name) + ".txt");
}

inline bool updatingStoredScreens() {
  const char* value = std::getenv("KELVARIN_UPDATE_SCREENS");
  return value != nullptr && std::string_view(value) == "1";
}

inline std::vector<std::string> screenLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The screen, every cell's character and attribute, is the stored screen
// `name`. A difference is reported row by row.
inline void expectStoredScreen(const platform::Vga& vga, std::string_view name) {
  const std::filesystem::path path = storedScreenPath(name);
  const std::string actual = host::screenDump(vga.textMemory());
  if (updatingStoredScreens()) {
    // Tests that share a stored screen must all see it: the last one to
    // write must not win silently.
    static std::map<std::string, std::string> written;
    const auto [place, first] = written.emplace(std::string(name), actual);
    if (!first && place->second != actual)
      ADD_FAILURE() << name << ": another test stored a different screen under this name";
    std::ofstream(path, std::ios::binary) << actual;
    std::cerr << "stored screen written: " << path.string() << "\n";
    return;
  }
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "no stored screen " << path.string()
                  << "; run the test with KELVARIN_UPDATE_SCREENS=1 to write it";
    return;
  }
  const std::vector<std::string> want = screenLines(fileBytes(path));
  const std::vector<std::string> got = screenLines(actual);
  ASSERT_EQ(want.size(), got.size()) << path.string() << " is not a screen dump";
  constexpr size_t ROWS = platform::TEXT_ROWS;
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i] == got[i]) continue;
    const bool text = i < ROWS;
    ADD_FAILURE() << name << ": row " << (text ? i : i - ROWS - 1)
                  << (text ? " text" : " attributes") << "\n  stored: " << want[i]
                  << "\n  screen: " << got[i];
  }
}

}  // namespace kelvarin::testing
