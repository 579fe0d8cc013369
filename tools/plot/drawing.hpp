#pragma once

// What the pictures are drawn with, on cairo: boxes, lines and text on whole pixels.
// Lines and fills are drawn without antialiasing, one pixel wide, so each element
// keeps its own colour in a PNG; text is antialiased.

#include <cairo.h>

#include <memory>
#include <string>

#include "plot/plot_style.hpp"

namespace kelvarin::plot {

// A rectangle of whole pixels: columns left .. left + width - 1, rows top .. top + height - 1.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }   // the first column past it
  int bottom() const { return top + height; }  // the first row past it
};

void setColour(cairo_t* cr, Colour colour, double alpha = 1);
void fillBox(cairo_t* cr, const Box& box, Colour colour, double alpha = 1);
// Row y from column left to right - 1, and column x from row top to bottom - 1.
void horizontalLine(cairo_t* cr, int y, int left, int right, Colour colour);
void verticalLine(cairo_t* cr, int x, int top, int bottom, Colour colour);
// The box's outline, just outside it, so that what is drawn inside never covers it.
void outline(cairo_t* cr, const Box& box, Colour colour = FRAME);

enum class Align { left, centre, right };
// Text whose baseline is at y and which starts, is centred or ends at x.
void drawText(cairo_t* cr, const std::string& text, double x, double y, Align align,
              double size = FONT_SIZE, Colour colour = TEXT);

// A fresh image of width x height pixels, white, for drawing that never leaves memory.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using SurfaceHandle = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextHandle = std::unique_ptr<cairo_t, ContextDeleter>;

}  // namespace kelvarin::plot
