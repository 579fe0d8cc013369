#pragma once
// Pictures for the tests of what the user sees: PNG files read back, and the
// framebuffer of an Xvfb server (its -fbdir file, in XWD format) as a real
// screenshot of the window front-end.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "host/display/screen_image.hpp"

namespace kelvarin::testing {

inline std::optional<host::ScreenImage> readPng(const std::filesystem::path& file) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file.c_str())) return std::nullopt;
  png.format = PNG_FORMAT_RGB;
  host::ScreenImage image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.pixels.resize(static_cast<size_t>(png.width) * png.height);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return std::nullopt;
  return image;
}

inline bool sameColour(host::Rgb a, host::Rgb b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

inline host::Rgb pixelAt(const host::ScreenImage& image, int x, int y) {
  return image
      .pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}

inline bool samePixels(const host::ScreenImage& a, const host::ScreenImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (!sameColour(a.pixels[i], b.pixels[i])) return false;
  return true;
}

// The screen of an Xvfb started with -fbdir: an XWD header (big-endian
// 32-bit fields), the colour map, then 32-bit pixels. Only the 24-bit
// TrueColor layout that Xvfb -screen 0 WxHx24 writes is read.
inline std::optional<host::ScreenImage> readXvfbScreen(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
  const auto field = [&](size_t i) -> uint32_t {
    const size_t at = 4 * i;
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
  };
  if (d.size() < 100) return std::nullopt;
  const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                 bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
  const size_t first = headerSize + size_t{colours} * 12;
  if (bitsPerPixel != 32 || byteOrder != 0 || field(14) != 0xFF0000 ||
      first + size_t{bytesPerLine} * height > d.size())
    return std::nullopt;
  host::ScreenImage image{static_cast<int>(width), static_cast<int>(height), {}};
  image.pixels.resize(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &d[first + size_t{y} * bytesPerLine + 4 * size_t{x}];
      image.pixels[size_t{y} * width + x] = {p[2], p[1], p[0]};
    }
  return image;
}

// Where `picture`, enlarged by a whole factor, is shown in `screen`, found
// from the box around the non-black pixels of each; true when every pixel
// of the enlarged picture is there.
inline bool showsEnlarged(const host::ScreenImage& screen, const host::ScreenImage& picture,
                          int* factor = nullptr) {
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  };
  const auto boxOf = [](const host::ScreenImage& image) {
    Box b;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const host::Rgb c = pixelAt(image, x, y);
        if (c.r == 0 && c.g == 0 && c.b == 0) continue;
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
    return b;
  };
  const Box s = boxOf(screen), p = boxOf(picture);
  if (s.x1 < 0 || p.x1 < 0) return false;
  const int pw = p.x1 - p.x0 + 1, sw = s.x1 - s.x0 + 1;
  if (sw % pw != 0) return false;
  const int k = sw / pw;
  const int left = s.x0 - k * p.x0, top = s.y0 - k * p.y0;
  if (left < 0 || top < 0 || left + k * picture.width > screen.width ||
      top + k * picture.height > screen.height)
    return false;
  for (int y = 0; y < picture.height * k; ++y)
    for (int x = 0; x < picture.width * k; ++x)
      if (!sameColour(pixelAt(screen, left + x, top + y), pixelAt(picture, x / k, y / k)))
        return false;
  if (factor) *factor = k;
  return true;
}

}  // namespace kelvarin::testing
