#pragma once

// Picture files: PNG, SVG or PDF by the name's extension, drawn with cairo in memory
// and written whole or not at all (common/safe_file.hpp). A picture is an output the
// user names on each run, so an existing one is replaced (never a write-protected one);
// the extension keeps a sound or pattern file from being taken for one.

#include <cairo.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvarin::plot {

enum class PictureFormat { png, svg, pdf };

// The format that the file's extension names (any case). Throws ToolError otherwise.
PictureFormat pictureFormat(const std::filesystem::path& file);

// Adds --plot FILE, whose value is checked when the command line is read (its
// extension and its directory), so that a long scan never ends in a bad name.
CLI::Option* addPlotOption(CLI::App& app, std::string& file, const std::string& description);

using DrawFunction = std::function<void(cairo_t*)>;

// The picture's bytes: width x height pixels (points for SVG and PDF) drawn on white.
// Throws std::runtime_error when cairo fails.
std::vector<uint8_t> renderPicture(PictureFormat format, int width, int height,
                                   const DrawFunction& draw);

// Renders and writes it. Throws ToolError, with the reason, when it cannot be written.
void writePicture(const std::filesystem::path& file, int width, int height,
                  const DrawFunction& draw);

}  // namespace kelvarin::plot
