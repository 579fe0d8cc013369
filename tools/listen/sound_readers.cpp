// The sound readers behind file and standard input.

#include <algorithm>
#include <vector>

#include "common/command_line.hpp"
#include "host/audio/audio_file.hpp"
#include "sound_readers.hpp"

namespace kelvarin::listen {

namespace {

// A file decoded whole by the host's audio-file loader, then handed out in pieces.
class DecodedFileReader final : public SoundReader {
 public:
  explicit DecodedFileReader(const std::string& file) : samples_(loadAudioFile(file)) {}

  size_t read(std::span<uint8_t> out) override {
    const size_t count = std::min(out.size(), samples_.size() - next_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(next_), count, out.begin());
    next_ += count;
    return count;
  }

 private:
  std::vector<uint8_t> samples_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<SoundReader> openSoundReader(const InputChoice& input,
                                             const std::optional<std::string>& raw) {
  if (input.kind == InputChoice::Kind::StandardInput || raw) {
    throw tools::ToolError("standard input cannot be read yet; give a file or a device");
  }
  return std::make_unique<DecodedFileReader>(input.file);
}

}  // namespace kelvarin::listen
