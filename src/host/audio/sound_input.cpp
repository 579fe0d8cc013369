#include "host/audio/sound_input.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/constants.hpp"
#include "base/printable_text.hpp"
#include "host/audio/audio_file.hpp"
#include "host/audio/card_conversion.hpp"

namespace kelvarin {

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Input frames decoded at a time: 64 KB of floats for stereo.
constexpr sf_count_t CHUNK_FRAMES = 8192;
constexpr uint32_t MAX_RAW_RATE_HZ = 768000;
constexpr unsigned MAX_RAW_CHANNELS = 64;

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The file opened for reading; only a regular file, so that a FIFO or a device
// never keeps the caller waiting for data that may never come (a pipe is read as
// standard input, "-").
int openRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw AudioFileError("cannot read audio file " + base::quotedText(path) + ": " +
                         std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw AudioFileError(base::quotedText(path) + " is " + kindOfFile(st.st_mode) +
                         ", not an audio file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool isNative(const SF_INFO& info) {
  return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && info.channels == 1 &&
         info.samplerate == SAMPLE_RATE;
}

// Uncompressed PCM in any container, and FLAC (whose samples are PCM too): their
// decoders seek to the exact frame, so a segment starts where one pass would be.
// Lossy and adaptive codecs are read in one pass.
bool seeksExactly(const SF_INFO& info) {
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return info.seekable != 0;
    default:
      return false;
  }
}

int sndfileFormatOf(const RawPcmFormat& raw) {
  switch (raw.encoding) {
    case RawPcmFormat::Encoding::u8:
      return SF_FORMAT_RAW | SF_FORMAT_PCM_U8;
    case RawPcmFormat::Encoding::f32le:
      return SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    case RawPcmFormat::Encoding::s16le:
      break;
  }
  return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
}

SndfileHandle openFile(const std::string& path, SF_INFO& info) {
  SndfileHandle file(sf_open_fd(openRegularFile(path), SFM_READ, &info, SF_TRUE));
  if (!file) {
    throw AudioFileError("cannot read audio file " + base::quotedText(path) + ": " +
                         sf_strerror(nullptr));
  }
  return file;
}

void checkUsable(const SF_INFO& info, const std::string& description, bool lengthKnown) {
  if (info.channels <= 0 || info.samplerate <= 0 || (lengthKnown && info.frames <= 0)) {
    throw AudioFileError(description + " holds no audio frames");
  }
}

}  // namespace

RawPcmFormat parseRawPcmFormat(std::string_view text) {
  const auto refuse = [&] {
    return AudioFileError("raw PCM form " + base::quotedText(std::string(text)) +
                          ": give ENCODING:RATE:CHANNELS, ENCODING s16le, u8 or f32le, RATE 1 "
                          "to 768000 Hz, CHANNELS 1 to 64 (e.g. s16le:44100:2)");
  };
  const size_t first = text.find(':');
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) throw refuse();
  const std::string_view encoding = text.substr(0, first);
  RawPcmFormat format;
  if (encoding == "s16le") {
    format.encoding = RawPcmFormat::Encoding::s16le;
  } else if (encoding == "u8") {
    format.encoding = RawPcmFormat::Encoding::u8;
  } else if (encoding == "f32le") {
    format.encoding = RawPcmFormat::Encoding::f32le;
  } else {
    throw refuse();
  }
  const auto number = [&](std::string_view digits, unsigned limit) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        value == 0 || value > limit) {
      throw refuse();
    }
    return value;
  };
  format.rateHz = number(text.substr(first + 1, second - first - 1), MAX_RAW_RATE_HZ);
  format.channels = number(text.substr(second + 1), MAX_RAW_CHANNELS);
  return format;
}

// One open decoder and what turns its frames into card samples.
class SoundInput::Decoder {
 public:
  // `regularFile`: a file whose header's frame count can be held against it.
  Decoder(SndfileHandle file, const SF_INFO& info, const std::string& description, bool regularFile)
      : file_(std::move(file)),
        info_(info),
        description_(description),
        exactLength_(regularFile && seeksExactly(info)),
        converter_(static_cast<uint32_t>(info.samplerate), static_cast<unsigned>(info.channels),
                   description) {}

  bool native() const { return isNative(info_); }
  bool resamples() const { return converter_.resamples(); }

  // Frame `frame` is read next.
  void seek(sf_count_t frame) {
    if (frame == position_) return;
    if (sf_seek(file_.get(), frame, SEEK_SET) != frame) {
      throw AudioFileError("cannot seek to frame " + std::to_string(frame) + " of " + description_ +
                           ": " + sf_strerror(file_.get()));
    }
    position_ = frame;
  }

  size_t readFrames(std::span<float> out) {
    const auto channels = static_cast<size_t>(info_.channels);
    size_t filled = 0;
    while (filled < out.size()) {
      const size_t wanted = std::min<size_t>(out.size() - filled, CHUNK_FRAMES);
      interleaved_.resize(wanted * channels);
      const sf_count_t frames =
          sf_readf_float(file_.get(), interleaved_.data(), static_cast<sf_count_t>(wanted));
      if (frames <= 0) {
        checkEnd();
        break;
      }
      position_ += frames;
      for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c) sum += interleaved_[i * channels + c];
        out[filled + i] = sum / static_cast<float>(channels);
      }
      filled += static_cast<size_t>(frames);
    }
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
      throw AudioFileError("cannot read the samples of " + description_ + ": " +
                           sf_strerror(file_.get()));
    }
    return filled;
  }

  size_t read(std::span<uint8_t> out) {
    const size_t filled = native() ? readNative(out) : readConverted(out);
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
      throw AudioFileError("cannot read the samples of " + description_ + ": " +
                           sf_strerror(file_.get()));
    }
    return filled;
  }

 private:
  // The file gave no more frames. Where the header's count is exact (PCM, FLAC) and
  // more were announced, the file is cut short or its header is false; either way
  // its length is not what it says, and it is refused rather than read as if whole.
  void checkEnd() const {
    if (exactLength_ && position_ < info_.frames) {
      throw AudioFileError(description_ + " ends after " + std::to_string(position_) + " of the " +
                           std::to_string(info_.frames) +
                           " frames its header announces: it is cut short or its header is "
                           "damaged");
    }
  }

  size_t readNative(std::span<uint8_t> out) {
    size_t filled = 0;
    while (filled < out.size()) {
      const sf_count_t got = sf_read_raw(file_.get(), out.data() + filled,
                                         static_cast<sf_count_t>(out.size() - filled));
      if (got <= 0) {
        checkEnd();
        break;
      }
      position_ += got;  // one byte a frame
      filled += static_cast<size_t>(got);
    }
    return filled;
  }

  size_t readConverted(std::span<uint8_t> out) {
    size_t filled = 0;
    while (filled < out.size()) {
      if (taken_ < pending_.size()) {
        const size_t count = std::min(out.size() - filled, pending_.size() - taken_);
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(taken_), count,
                    out.begin() + static_cast<std::ptrdiff_t>(filled));
        taken_ += count;
        filled += count;
        continue;
      }
      if (ended_) break;
      pending_.clear();
      taken_ = 0;
      interleaved_.resize(static_cast<size_t>(CHUNK_FRAMES) * static_cast<size_t>(info_.channels));
      const sf_count_t frames = sf_readf_float(file_.get(), interleaved_.data(), CHUNK_FRAMES);
      if (frames > 0) {
        position_ += frames;
        converter_.convert(
            std::span<const float>(interleaved_.data(), static_cast<size_t>(frames) *
                                                            static_cast<size_t>(info_.channels)),
            pending_);
      } else {
        checkEnd();
        converter_.finish(pending_);
        ended_ = true;
      }
    }
    return filled;
  }

  SndfileHandle file_;
  SF_INFO info_;
  std::string description_;
  bool exactLength_;
  sf_count_t position_ = 0;  // the next frame the file gives
  CardConverter converter_;
  std::vector<float> interleaved_;
  std::vector<uint8_t> pending_;  // converted, not yet handed out
  size_t taken_ = 0;
  bool ended_ = false;
};

SoundInput::SoundInput(const std::string& name, std::optional<RawPcmFormat> raw) : path_(name) {
  SF_INFO info{};
  SndfileHandle file;
  bool regularFile = false;
  if (name == STANDARD_INPUT) {
    description_ = "standard input";
    // Waiting for someone to type sound helps no one.
    if (::isatty(STDIN_FILENO) == 1) {
      throw AudioFileError(
          "standard input is a terminal: send the recording through a pipe or from a file (< "
          "FILE)");
    }
    if (raw) {
      info.samplerate = static_cast<int>(raw->rateHz);
      info.channels = static_cast<int>(raw->channels);
      info.format = sndfileFormatOf(*raw);
    }
    // Left open when the decoder closes: it is the process's.
    file.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE));
    if (!file) {
      throw AudioFileError(std::string("cannot read standard input as sound: ") +
                           sf_strerror(nullptr));
    }
  } else {
    description_ = base::quotedText(name);
    if (raw) {
      throw AudioFileError("a raw PCM form is for standard input only; " + description_ +
                           " says its own form");
    }
    file = openFile(name, info);
    regularFile = true;
  }
  checkUsable(info, description_, regularFile);
  segmentable_ = regularFile && seeksExactly(info);
  rateHz_ = static_cast<uint32_t>(info.samplerate);
  if (regularFile) {
    expectedSamples_ = static_cast<uint64_t>(static_cast<unsigned __int128>(info.frames) *
                                             SAMPLE_RATE / static_cast<uint32_t>(info.samplerate));
  }
  rateHz_ = static_cast<uint32_t>(info.samplerate);
  decoder_ = std::make_unique<Decoder>(std::move(file), info, description_, regularFile);
}

SoundInput::~SoundInput() = default;
SoundInput::SoundInput(SoundInput&&) noexcept = default;
SoundInput& SoundInput::operator=(SoundInput&&) noexcept = default;

bool SoundInput::native() const {
  return decoder_->native();
}

size_t SoundInput::read(std::span<uint8_t> out) {
  return decoder_->read(out);
}

size_t SoundInput::readFrames(std::span<float> out) {
  return decoder_->readFrames(out);
}

size_t SoundInput::readSegment(uint64_t first, std::span<uint8_t> out) const {
  if (!segmentable_) throw std::logic_error(description_ + " cannot be read in segments");
  if (first % SEGMENT_ALIGNMENT != 0) {
    throw std::invalid_argument("a segment starts on a multiple of " +
                                std::to_string(SEGMENT_ALIGNMENT) + " samples");
  }
  SF_INFO info{};
  Decoder decoder(openFile(path_, info), info, description_, true);
  const uint64_t leadIn = decoder.resamples() ? std::min(first, RESAMPLER_LEAD_IN_SAMPLES) : 0;
  // A whole number of seconds (or 0), so a whole number of input frames.
  const uint64_t start = first - leadIn;
  const auto frame =
      static_cast<sf_count_t>(start / SAMPLE_RATE * static_cast<uint64_t>(info.samplerate));
  if (frame >= info.frames) return 0;
  decoder.seek(frame);
  std::vector<uint8_t> lead(static_cast<size_t>(leadIn));
  if (decoder.read(lead) < lead.size()) return 0;
  return decoder.read(out);
}

}  // namespace kelvarin
