#pragma once
// A PNG read back through cairo, and the questions the tests ask of its pixels: where
// an element's own colour lies (the pictures draw lines and marks without
// antialiasing, so each keeps its colour exactly).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "plot/plot_style.hpp"

namespace kelvarin::testing {

class PicturePixels {
 public:
  explicit PicturePixels(std::span<const uint8_t> png) {
    struct Reader {
      std::span<const uint8_t> bytes;
      size_t at = 0;
    } reader{png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
          auto* r = static_cast<Reader*>(closure);
          if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
          std::memcpy(data, r->bytes.data() + r->at, length);
          r->at += length;
          return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << "not a PNG";
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    pixels_.resize(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      std::memcpy(&pixels_[static_cast<size_t>(y) * width_],
                  data + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width_) * 4);
    }
    cairo_surface_destroy(surface);
  }

  int width() const { return width_; }
  int height() const { return height_; }

  uint32_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  bool is(int x, int y, plot::Colour colour) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const uint32_t pixel = pixels_[static_cast<size_t>(y) * width_ + x];
    const auto near = [](uint32_t byte, double channel) {
      return std::abs(static_cast<double>(byte) - channel * 255) <= 1.5;
    };
    return near(pixel >> 16 & 0xFF, colour.red) && near(pixel >> 8 & 0xFF, colour.green) &&
           near(pixel & 0xFF, colour.blue);
  }

  // The columns from..to - 1 of row y that have the colour.
  std::vector<int> columnsIn(int y, int from, int to, plot::Colour colour) const {
    std::vector<int> columns;
    for (int x = from; x < to; ++x) {
      if (is(x, y, colour)) columns.push_back(x);
    }
    return columns;
  }

  // The rows from..to - 1 of column x that have the colour.
  std::vector<int> rowsIn(int x, int from, int to, plot::Colour colour) const {
    std::vector<int> rows;
    for (int y = from; y < to; ++y) {
      if (is(x, y, colour)) rows.push_back(y);
    }
    return rows;
  }

  // The topmost row from..to - 1 of column x with the colour.
  std::optional<int> topmost(int x, int from, int to, plot::Colour colour) const {
    const std::vector<int> rows = rowsIn(x, from, to, colour);
    if (rows.empty()) return std::nullopt;
    return rows.front();
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace kelvarin::testing
