/*
 * Draws boxes, lines and text on a cairo context for the pictures. Lines are boxes one pixel
 * thick, so they and the outline all go through fillBox and share its handling of empty sizes and
 * antialiasing. The fills and the text save and restore the context around their settings.
 */
#include "plot/drawing.hpp"

namespace kelvarin::plot {

void setColour(cairo_t* cr, Colour colour, double alpha) {
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
}

void fillBox(cairo_t* cr, const Box& box, Colour colour, double alpha) {
  // A line whose end is not past its start arrives here with no width or height and draws nothing.
  if (box.width <= 0 || box.height <= 0) return;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  setColour(cr, colour, alpha);
  cairo_rectangle(cr, box.left, box.top, box.width, box.height);
  cairo_fill(cr);
  cairo_restore(cr);
}

void horizontalLine(cairo_t* cr, int y, int left, int right, Colour colour) {
  fillBox(cr, {left, y, right - left, 1}, colour);
}

void verticalLine(cairo_t* cr, int x, int top, int bottom, Colour colour) {
  fillBox(cr, {x, top, 1, bottom - top}, colour);
}

void outline(cairo_t* cr, const Box& box, Colour colour) {
  // The two rows run one column past the box on both sides and so hold the corners; the columns
  // below need just the box's own rows.
  horizontalLine(cr, box.top - 1, box.left - 1, box.right() + 1, colour);
  horizontalLine(cr, box.bottom(), box.left - 1, box.right() + 1, colour);
  verticalLine(cr, box.left - 1, box.top, box.bottom(), colour);
  verticalLine(cr, box.right(), box.top, box.bottom(), colour);
}

void drawText(cairo_t* cr, const std::string& text, double x, double y, Align align, double size,
              Colour colour) {
  cairo_save(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, text.c_str(), &extents);
  // The advance, not the inked width, places the text, so spaces at its ends count too.
  const double width = extents.x_advance;
  const double start = align == Align::left     ? x
                       : align == Align::centre ? x - width / 2
                                                : x - width;
  setColour(cr, colour);
  cairo_move_to(cr, start, y);
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

}  // namespace kelvarin::plot
