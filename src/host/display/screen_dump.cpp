/*
 * Turns the 80 x 25 text screen into text, reading each cell's two bytes, character first and
 * attribute second, from the VGA's text memory. screenDump gives a fixed layout of glyphs followed
 * by attributes, and screenText gives the glyphs alone with trailing blanks cut. writeScreenDump
 * saves the former through a partial file and a rename, and ScreenAtExit calls it when the machine
 * stops.
 */
#include "host/display/screen_dump.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/printable_text.hpp"
#include "host/display/cp437.hpp"
#include "platform/machine.hpp"

namespace kelvarin::host {

namespace {
constexpr size_t CELLS = platform::TEXT_CELLS;
constexpr char HEX_DIGITS[] = "0123456789abcdef";
}  // namespace

std::string screenDump(std::span<const uint8_t> textMemory) {
  if (textMemory.size() < CELLS * 2) throw std::invalid_argument("text memory is too small");
  std::string out;
  // Room for up to three UTF-8 bytes and two hex digits a cell, plus the 50 line ends and the
  // three bytes of the separator, which fit in the 80.
  out.reserve(CELLS * 3 + CELLS * 2 + 80);
  for (int row = 0; row < platform::TEXT_ROWS; ++row) {
    for (int column = 0; column < platform::TEXT_COLUMNS; ++column)
      appendUtf8(out, cp437Glyph(textMemory[2 * (row * platform::TEXT_COLUMNS + column)]));
    out += '\n';
  }
  out += "--\n";
  for (int row = 0; row < platform::TEXT_ROWS; ++row) {
    for (int column = 0; column < platform::TEXT_COLUMNS; ++column) {
      const uint8_t a = textMemory[2 * (row * platform::TEXT_COLUMNS + column) + 1];
      // High digit first: attribute 0x1F becomes "1f".
      out += HEX_DIGITS[a >> 4];
      out += HEX_DIGITS[a & 0x0F];
    }
    out += '\n';
  }
  return out;
}

std::string screenText(std::span<const uint8_t> textMemory) {
  if (textMemory.size() < CELLS * 2) throw std::invalid_argument("text memory is too small");
  std::string out;
  size_t keep = 0;  // the length up to the last row with something on it
  for (int row = 0; row < platform::TEXT_ROWS; ++row) {
    int length = platform::TEXT_COLUMNS;
    auto blank = [&](int column) {
      const char32_t g = cp437Glyph(textMemory[2 * (row * platform::TEXT_COLUMNS + column)]);
      return g == U' ' || g == U'\u00A0';
    };
    while (length > 0 && blank(length - 1)) --length;
    for (int column = 0; column < length; ++column)
      appendUtf8(out, cp437Glyph(textMemory[2 * (row * platform::TEXT_COLUMNS + column)]));
    out += '\n';
    // keep moves only on a row with text, so blank rows between two lines stay and those after the
    // last are cut by the resize; a blank screen gives an empty string.
    if (length > 0) keep = out.size();
  }
  out.resize(keep);
  return out;
}

void writeScreenDump(const platform::Vga& vga, const std::filesystem::path& file) {
  const std::string text = screenDump(vga.textMemory());
  auto fail = [&](int error) {
    return std::runtime_error("cannot write the screen dump \"" +
                              base::printableText(file.string()) + "\": " + std::strerror(error));
  };
  // Written beside the target and renamed into place, so that whoever waits
  // for the file never reads half a screen.
  const std::filesystem::path partial = file.string() + ".partial";
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(partial.c_str(), "wb"),
                                                      &std::fclose);
    if (!f) throw fail(errno);
    if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() ||
        std::fflush(f.get()) != 0) {
      // errno is saved first, since closing and removing the file may change it before the message
      // is made.
      const int error = errno;
      f.reset();
      std::remove(partial.c_str());
      throw fail(error);
    }
  }
  if (std::rename(partial.c_str(), file.c_str()) != 0) {
    const int error = errno;
    std::remove(partial.c_str());
    throw fail(error);
  }
}

void ScreenAtExit::machineStopped(platform::Machine& machine) {
  writeScreenDump(machine.vga(), file_);
}

}  // namespace kelvarin::host
