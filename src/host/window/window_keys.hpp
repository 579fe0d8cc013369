#pragma once
// The PC key of each key of the host's keyboard as SDL names it by position
// (SDL scancodes are USB HID usages), for the window front-end's make and
// break codes. The layout is the PC's US one, whatever the host's is.
#include <optional>

#include "platform/pc_keys.hpp"

namespace kelvarin::host {

// `sdlScancode` is an SDL_Scancode; nothing for keys the PC keyboard lacks.
std::optional<platform::PcKey> pcKeyForSdlScancode(int sdlScancode);

}  // namespace kelvarin::host
