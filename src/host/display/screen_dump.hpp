#pragma once
// The text screen as a file, for tests and scripted runs: the 25 rows as
// UTF-8 text (each code-page-437 byte as its glyph), a line "--", then the
// 25 rows of attribute bytes as 160 lowercase hex digits each.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/host_peer.hpp"
#include "platform/vga.hpp"

namespace kelvarin::host {

// `textMemory` holds the 80 x 25 cells, character then attribute.
std::string screenDump(std::span<const uint8_t> textMemory);

// The screen as plain UTF-8 text: the rows without their trailing blanks,
// the blank rows at the bottom left out.
std::string screenText(std::span<const uint8_t> textMemory);

// Throws std::runtime_error naming the file when it cannot be written.
void writeScreenDump(const platform::Vga& vga, const std::filesystem::path& file);

// Writes the dump when the machine stops, however it stops.
class ScreenAtExit final : public platform::HostPeer {
 public:
  explicit ScreenAtExit(std::filesystem::path file) : file_(std::move(file)) {}
  void service(platform::Machine&) override {}
  void machineStopped(platform::Machine& machine) override;

 private:
  std::filesystem::path file_;
};

}  // namespace kelvarin::host
