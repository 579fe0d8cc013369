#pragma once
// A picture of the screen as the user sees it (see screen_image.hpp), as a
// PNG file.
#include <filesystem>

#include "host/display/screen_image.hpp"
#include "platform/vga.hpp"

namespace kelvarin::host {

// Writes the PNG beside its destination and renames it into place, so an
// existing file is either replaced whole or left as it was. Throws
// std::runtime_error naming the file when it cannot be written.
void writePng(const ScreenImage& image, const std::filesystem::path& file);
void writePicture(const platform::Vga& vga, const std::filesystem::path& file);

}  // namespace kelvarin::host
