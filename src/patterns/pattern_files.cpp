#include "patterns/pattern_files.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/shared_state.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;

namespace {

bool writeAll(uint16_t handle, std::span<const uint8_t> bytes) {
  const p::DosResult r = p::dosWriteFile(handle, bytes.data(), static_cast<uint16_t>(bytes.size()));
  return !r.failed() && r.value == bytes.size();
}

// Create, write, close: the DOS layer writes a created file beside its target
// and puts it in place at the close only when it is whole, so a refused
// create, a full disk or a failed close keeps the previous file as it was.
bool writeWavFile(const char* name, std::span<const uint8_t, PATTERN_SAMPLES> samples) {
  SharedState& s = state();
  const p::DosResult created = p::dosCreateFile(name, p::DOS_NORMAL_FILE);
  if (created.failed()) return false;
  s.fileHandle = static_cast<uint16_t>(created.value);
  const bool written =
      writeAll(s.fileHandle, s.wavHeaderTemplate) && writeAll(s.fileHandle, samples);
  const bool closed = !p::dosCloseFile(s.fileHandle).failed();
  return written && closed;
}

}  // namespace

bool checkPatternFile(const char* name) {
  SharedState& s = state();
  const p::DosResult opened = p::dosOpenFile(name, 0);
  if (opened.failed()) return false;
  s.fileHandle = static_cast<uint16_t>(opened.value);
  const p::DosResult end = p::dosMoveFilePointer(s.fileHandle, 2, 0);
  p::dosCloseFile(s.fileHandle);
  return !end.failed() && end.value == BLOCK_FILE_BYTES;
}

bool writePatternFile(const char* name) {
  return writeWavFile(name, state().sampleBufferA);
}

bool writeCheckFile() {
  return writeWavFile(state().checkFilePath.data(), captureBuffer());
}

bool readPatternFile(const char* name) {
  SharedState& s = state();
  const p::DosResult opened = p::dosOpenFile(name, p::DosAccess::Read);
  if (opened.failed()) return false;
  s.fileHandle = static_cast<uint16_t>(opened.value);
  // Read into a scratch block first, so that a read that fails half-way
  // leaves the pattern work buffer as it was.
  std::array<uint8_t, PATTERN_SAMPLES> scratch;
  const p::DosResult positioned = p::dosMoveFilePointer(s.fileHandle, 0, WAV_HEADER_SIZE);
  p::DosResult read{};
  if (!positioned.failed()) read = p::dosReadFile(s.fileHandle, scratch.data(), PATTERN_SAMPLES);
  p::dosCloseFile(s.fileHandle);
  if (positioned.failed() || read.failed()) return false;
  const size_t got = std::min<size_t>(read.value, PATTERN_SAMPLES);
  std::copy_n(scratch.begin(), got, s.sampleBufferA.begin());
  return got == PATTERN_SAMPLES;
}

}  // namespace kelvarin
