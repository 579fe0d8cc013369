#pragma once
// The machine's test screen: a small program, written against the platform
// services only, that shows the code-page-437 glyphs, the 16 colours, the 8
// backgrounds and a blinking cell, then reports every key it reads (its
// character and scan code). Esc ends it with return code 1. It checks a
// front-end on its own, whatever state the program is in (--test-screen).
#include <string_view>

namespace kelvarin::host {

[[noreturn]] void runTestScreen();

// What the machine runs, and the note --help gives about it.
struct ProgramEntry {
  void (*run)();
  std::string_view helpNote;
};

inline constexpr ProgramEntry TEST_SCREEN_ENTRY{
    &runTestScreen,
    "The machine runs its test screen (as with --test-screen): glyphs, colours and the keys "
    "it reads; Esc ends it."};

}  // namespace kelvarin::host
