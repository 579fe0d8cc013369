/*
 * Turns the emulated VGA's screen into an RGB PNG through libpng. writePicture renders the screen
 * and hands the image to writePng, which opens a temporary file, has encode pack the pixels into
 * rows and writeRows pass them to libpng, then renames the file to its destination. A libpng error
 * jumps back into writeRows and travels up as a message; writePng turns it, like a failure of its
 * own steps, into one exception and removes the temporary file.
 */
#include "host/display/picture.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/printable_text.hpp"

namespace kelvarin::host {

namespace {

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// libpng reports errors through a callback that must not return and must not
// throw through its C frames: the message is kept and the callback jumps back
// to the setjmp in writeRows, as libpng asks.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string message;

  // Either pointer may stay null when libpng cannot allocate; encode checks both before use, and
  // the destructor frees whatever was made.
  PngWriter() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &onError, &onWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  static void onError(png_structp png, png_const_charp text) {
    static_cast<PngWriter*>(png_get_error_ptr(png))->message = text;
    png_longjmp(png, 1);
  }
  // Warnings are dropped; with no callback here libpng would print them on standard error.
  static void onWarning(png_structp, png_const_charp) {}
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The pixels as 8-bit RGB rows.
std::vector<png_byte> rgbBytes(const ScreenImage& image) {
  std::vector<png_byte> bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (const Rgb& c : image.pixels) {
    bytes.push_back(c.r);
    bytes.push_back(c.g);
    bytes.push_back(c.b);
  }
  return bytes;
}

// Only plain C state lives in the frame that setjmp marks.
bool writeRows(png_structp png, png_infop info, std::FILE* out, png_uint_32 width,
               png_uint_32 height, png_bytepp rows) {
  // Gives 0 when first passed and 1 when onError jumps back here, so a failure in one of the calls
  // below ends in false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// Returns an error message, empty on success.
std::string encode(const ScreenImage& image, std::FILE* out) {
  PngWriter writer;
  if (!writer.png || !writer.info) return "libpng cannot start";
  std::vector<png_byte> bytes = rgbBytes(image);
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  // Each row starts width * 3 bytes after the one before: at 640 pixels, row 2 starts at byte
  // 3840. The pointers lead into bytes, which must neither grow nor go away before writeRows
  // returns.
  for (int y = 0; y < image.height; ++y)
    rows[static_cast<size_t>(y)] = bytes.data() + static_cast<size_t>(y) * image.width * 3;
  if (!writeRows(writer.png, writer.info, out, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), rows.data()))
    return writer.message.empty() ? "libpng failed" : writer.message;
  return {};
}

}  // namespace

void writePng(const ScreenImage& image, const std::filesystem::path& file) {
  std::filesystem::path temporary = file;
  temporary += ".part";
  const auto fail = [&](const std::string& why) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("cannot write the picture " + base::printableText(file.string()) +
                             ": " + why);
  };
  {
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(temporary.c_str(), "wb"));
    if (!out) fail(std::strerror(errno));
    if (const std::string error = encode(image, out.get()); !error.empty()) fail(error);
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) fail(std::strerror(errno));
    // release() gives up ownership first, or FileCloser would close the same FILE again. The
    // result counts because a late write error may show only at the close.
    if (std::fclose(out.release()) != 0) fail(std::strerror(errno));
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  if (ec) fail(ec.message());
}

void writePicture(const platform::Vga& vga, const std::filesystem::path& file) {
  writePng(renderScreen(vga), file);
}

}  // namespace kelvarin::host
