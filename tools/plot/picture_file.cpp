/*
 * Turns a drawing function into a PNG, SVG or PDF file, the format chosen by the file's extension.
 * The picture is first rendered into bytes in memory, and writePicture hands them to the file
 * writer when they are complete. The option's check uses the same extension rule as the writing,
 * so a wrong name is refused while the command line is read. Cairo reports errors through a
 * status, which is checked after each stage and thrown as a runtime error.
 */
#include "plot/picture_file.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "base/printable_text.hpp"
#include "command_line/conventions.hpp"
#include "common/command_line.hpp"
#include "common/safe_file.hpp"
#include "plot/drawing.hpp"

namespace kelvarin::plot {

namespace {

// Lower case lets a name such as CUT.PNG pass. The characters go through unsigned char because
// tolower is undefined for negative values.
std::string lowerExtension(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Cairo's write callback, which can be called many times for one picture; `closure` is the vector
// the bytes are added to.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string("cannot draw the picture: ") +
                             cairo_status_to_string(status));
  }
}

// For SVG and PDF the surface keeps the address of `bytes` and writes there, so the vector must
// outlive it. The PNG surface holds pixels and leaves `bytes` alone.
SurfaceHandle surfaceFor(PictureFormat format, int width, int height, std::vector<uint8_t>& bytes) {
  switch (format) {
    case PictureFormat::png:
      return SurfaceHandle(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    case PictureFormat::svg:
      return SurfaceHandle(cairo_svg_surface_create_for_stream(appendBytes, &bytes, width, height));
    case PictureFormat::pdf:
      break;
  }
  return SurfaceHandle(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, width, height));
}

}  // namespace

PictureFormat pictureFormat(const std::filesystem::path& file) {
  const std::string extension = lowerExtension(file);
  if (extension == ".png") return PictureFormat::png;
  if (extension == ".svg") return PictureFormat::svg;
  if (extension == ".pdf") return PictureFormat::pdf;
  throw tools::ToolError(base::quotedText(file.string()) +
                         " is not a picture's name: it ends in .png, .svg or .pdf");
}

CLI::Option* addPlotOption(CLI::App& app, std::string& file, const std::string& description) {
  return app.add_option("--plot", file, description + " (PNG, SVG or PDF by its extension)")
      ->option_text("FILE")
      ->check(command_line::acceptedBy([](const std::string& name) {
        try {
          // Called for its exception alone, which is passed on as the invalid_argument that this
          // check throws for a bad name.
          pictureFormat(name);
        } catch (const tools::ToolError& error) {
          throw std::invalid_argument(error.what());
        }
        const std::filesystem::path parent = std::filesystem::path(name).parent_path();
        std::error_code error;
        // A bare file name has no parent and means the current folder. With the error code, a
        // folder that cannot be examined counts as absent instead of throwing a filesystem error.
        if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
          throw std::invalid_argument("the folder of " + base::quotedText(name) + " is not there");
        }
      }));
}

std::vector<uint8_t> renderPicture(PictureFormat format, int width, int height,
                                   const DrawFunction& draw) {
  // Declared before the surface so that it is destroyed after it: an SVG or PDF surface may still
  // write here until it is gone.
  std::vector<uint8_t> bytes;
  const SurfaceHandle surface = surfaceFor(format, width, height, bytes);
  check(cairo_surface_status(surface.get()));
  {
    // The context lives in its own block so that it is released before the surface is finished or
    // written out.
    const ContextHandle cr(cairo_create(surface.get()));
    fillBox(cr.get(), {0, 0, width, height}, BACKGROUND);
    draw(cr.get());
    check(cairo_status(cr.get()));
  }
  if (format == PictureFormat::png) {
    check(cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes));
  } else {
    // SVG and PDF output is complete only once the surface is finished, so this must come before
    // `bytes` is returned; the status then shows errors from that last writing.
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()));
  }
  return bytes;
}

void writePicture(const std::filesystem::path& file, int width, int height,
                  const DrawFunction& draw) {
  // Rendered in full before the file is touched, so a drawing that throws leaves an existing
  // picture as it was.
  const std::vector<uint8_t> bytes = renderPicture(pictureFormat(file), width, height, draw);
  tools::writeFileSafely(file, bytes, true);
}

}  // namespace kelvarin::plot
