/*
 * Translates SDL's key positions into the PC's set-1 make codes. Letters go through an array
 * indexed from A, digits and F1..F10 are computed from their offset because both sides number them
 * in a row, and the remaining keys are looked up in a table of pairs. A key found in none of these
 * gives no value, and the window front-end then ignores it.
 */
#include "host/window/window_keys.hpp"

#include <SDL_scancode.h>

#include <array>
#include <utility>

namespace kelvarin::host {

using platform::PcKey;

namespace {
// Set-1 make codes of the main block in SDL's order of letters and digits.
constexpr std::array<uint8_t, 26> LETTERS{0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The flag `true` marks a key that shares its code with another one in set 1: right Ctrl with left
// Ctrl (0x1D), Home with keypad 7 (0x47), keypad Enter with Return (0x1C). Leaving it out would
// turn the key into its twin. Two SDL positions, BACKSLASH and NONUSHASH, lead to the same PC key
// 0x2B.
constexpr std::pair<SDL_Scancode, PcKey> OTHERS[] = {
    {SDL_SCANCODE_RETURN, {0x1C}},
    {SDL_SCANCODE_ESCAPE, {0x01}},
    {SDL_SCANCODE_BACKSPACE, {0x0E}},
    {SDL_SCANCODE_TAB, {0x0F}},
    {SDL_SCANCODE_SPACE, {0x39}},
    {SDL_SCANCODE_MINUS, {0x0C}},
    {SDL_SCANCODE_EQUALS, {0x0D}},
    {SDL_SCANCODE_LEFTBRACKET, {0x1A}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1B}},
    {SDL_SCANCODE_BACKSLASH, {0x2B}},
    {SDL_SCANCODE_NONUSHASH, {0x2B}},
    {SDL_SCANCODE_SEMICOLON, {0x27}},
    {SDL_SCANCODE_APOSTROPHE, {0x28}},
    {SDL_SCANCODE_GRAVE, {0x29}},
    {SDL_SCANCODE_COMMA, {0x33}},
    {SDL_SCANCODE_PERIOD, {0x34}},
    {SDL_SCANCODE_SLASH, {0x35}},
    {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
    {SDL_SCANCODE_CAPSLOCK, {0x3A}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}},
    {SDL_SCANCODE_SCROLLLOCK, {0x46}},
    {SDL_SCANCODE_F11, {0x57}},
    {SDL_SCANCODE_F12, {0x58}},
    {SDL_SCANCODE_LCTRL, {0x1D}},
    {SDL_SCANCODE_LSHIFT, {0x2A}},
    {SDL_SCANCODE_LALT, {0x38}},
    {SDL_SCANCODE_RCTRL, {0x1D, true}},
    {SDL_SCANCODE_RSHIFT, {0x36}},
    {SDL_SCANCODE_RALT, {0x38, true}},
    {SDL_SCANCODE_INSERT, {0x52, true}},
    {SDL_SCANCODE_DELETE, {0x53, true}},
    {SDL_SCANCODE_HOME, {0x47, true}},
    {SDL_SCANCODE_END, {0x4F, true}},
    {SDL_SCANCODE_PAGEUP, {0x49, true}},
    {SDL_SCANCODE_PAGEDOWN, {0x51, true}},
    {SDL_SCANCODE_UP, {0x48, true}},
    {SDL_SCANCODE_DOWN, {0x50, true}},
    {SDL_SCANCODE_LEFT, {0x4B, true}},
    {SDL_SCANCODE_RIGHT, {0x4D, true}},
    {SDL_SCANCODE_KP_DIVIDE, {0x35, true}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x37}},
    {SDL_SCANCODE_KP_MINUS, {0x4A}},
    {SDL_SCANCODE_KP_PLUS, {0x4E}},
    {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
    {SDL_SCANCODE_KP_7, {0x47}},
    {SDL_SCANCODE_KP_8, {0x48}},
    {SDL_SCANCODE_KP_9, {0x49}},
    {SDL_SCANCODE_KP_4, {0x4B}},
    {SDL_SCANCODE_KP_5, {0x4C}},
    {SDL_SCANCODE_KP_6, {0x4D}},
    {SDL_SCANCODE_KP_1, {0x4F}},
    {SDL_SCANCODE_KP_2, {0x50}},
    {SDL_SCANCODE_KP_3, {0x51}},
    {SDL_SCANCODE_KP_0, {0x52}},
    {SDL_SCANCODE_KP_PERIOD, {0x53}},
};
}  // namespace

// The range checks rely on SDL numbering A..Z, 1..0 and F1..F10 without gaps. Q, for example, is
// 16 after A and takes LETTERS[16] = 0x10, and 0 is 9 after 1 and becomes 0x0B.
std::optional<PcKey> pcKeyForSdlScancode(int sdlScancode) {
  if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z)
    return PcKey{LETTERS[static_cast<size_t>(sdlScancode - SDL_SCANCODE_A)]};
  // SDL counts 1..9 then 0, as the PC's codes 0x02..0x0B do.
  if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_0)
    return PcKey{static_cast<uint8_t>(0x02 + sdlScancode - SDL_SCANCODE_1)};
  // The run ends at F10, 0x3B + 9 = 0x44. F11 would come out as 0x45, which is Num Lock, so F11
  // and F12 have entries in OTHERS.
  if (sdlScancode >= SDL_SCANCODE_F1 && sdlScancode <= SDL_SCANCODE_F10)
    return PcKey{static_cast<uint8_t>(0x3B + sdlScancode - SDL_SCANCODE_F1)};
  // Each SDL scancode appears once in the table, so the order of its entries does not matter.
  for (const auto& [sdl, pc] : OTHERS)
    if (sdl == sdlScancode) return pc;
  return std::nullopt;
}

}  // namespace kelvarin::host
