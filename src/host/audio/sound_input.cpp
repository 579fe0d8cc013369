#include "host/audio/sound_input.hpp"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/constants.hpp"
#include "base/printable_text.hpp"
#include "host/audio/audio_file.hpp"
#include "host/audio/card_conversion.hpp"
#include "host/audio/sound_streams.hpp"

namespace kelvarin {

namespace {

// Input frames decoded at a time: 64 KB of floats for stereo.
constexpr sf_count_t CHUNK_FRAMES = 8192;
// This limit and the channel limit are also written out in the text of refuse(), so change them
// together. Both fit the int fields of SF_INFO that they are cast into.
constexpr uint32_t MAX_RAW_RATE_HZ = 768000;
constexpr unsigned MAX_RAW_CHANNELS = 64;

// All three must match: only then is one byte of the file one frame and one card sample, which
// readNative() relies on when it skips decoding.
bool isNative(const SF_INFO& info) {
  return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && info.channels == 1 &&
         info.samplerate == SAMPLE_RATE;
}

// Uncompressed PCM in any container, and FLAC (whose samples are PCM too): their
// decoders seek to the exact frame, so a segment starts where one pass would be, and
// their headers' frame counts are exact. Lossy and adaptive codecs are read in one pass.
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
      // The encoding alone is not enough: libsndfile must also report that this source can seek.
      return info.seekable != 0;
    default:
      return false;
  }
}

SF_INFO rawInfoOf(const RawPcmFormat& raw) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(raw.rateHz);
  info.channels = static_cast<int>(raw.channels);
  switch (raw.encoding) {
    case RawPcmFormat::Encoding::U8:
      info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_U8;
      break;
    case RawPcmFormat::Encoding::F32Le:
      info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
      break;
    case RawPcmFormat::Encoding::S16Le:
      info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
      break;
  }
  return info;
}

// libsndfile on the regular file `fd` (closed with the handle), which has read the
// header and nothing more.
SndfileHandle openFile(int fd, const std::string& path, SF_INFO& info) {
  SndfileHandle file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
  if (!file) {
    throw AudioFileError("cannot read audio file " + base::quotedText(path) + ": " +
                         sf_strerror(nullptr));
  }
  return file;
}

// The frame count is judged only when lengthKnown is set: standard input may be a pipe, whose
// length cannot be known at the start, so a count of 0 is no reason to refuse it.
void checkUsable(const SF_INFO& info, const std::string& description, bool lengthKnown) {
  if (info.channels <= 0 || info.samplerate <= 0 || (lengthKnown && info.frames <= 0)) {
    throw AudioFileError(description + " holds no audio frames");
  }
}

// A decoder's libsndfile handle and what it reads from.
struct OpenSound {
  std::unique_ptr<DescriptorStream> stream;  // a stream read as raw PCM; outlives `file`
  SndfileHandle file;
  SF_INFO info{};
};

}  // namespace

// What the header says about the length, and what the decoders found against it.
struct SoundInput::Lengths {
  // A file's header, where its count is exact: an end before it is an end too soon.
  std::optional<sf_count_t> announced;
  // A stream's header: the stream goes on past it, which is said once.
  std::optional<sf_count_t> hinted;
  Notices notices;
  // The earliest end short of `announced` that a decoder met (segments run at once).
  std::atomic<sf_count_t> endedAt{SF_COUNT_MAX};

  void endedShortAt(sf_count_t frames) {
    sf_count_t earliest = endedAt.load(std::memory_order_relaxed);
    while (frames < earliest && !endedAt.compare_exchange_weak(earliest, frames)) {
    }
  }
};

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
    format.encoding = RawPcmFormat::Encoding::S16Le;
  } else if (encoding == "u8") {
    format.encoding = RawPcmFormat::Encoding::U8;
  } else if (encoding == "f32le") {
    format.encoding = RawPcmFormat::Encoding::F32Le;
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
  Decoder(OpenSound sound, const std::string& description, std::shared_ptr<Lengths> lengths)
      : stream_(std::move(sound.stream)),
        file_(std::move(sound.file)),
        info_(sound.info),
        description_(description),
        lengths_(std::move(lengths)),
        converter_(static_cast<uint32_t>(info_.samplerate), static_cast<unsigned>(info_.channels),
                   description) {}

  bool native() const { return isNative(info_); }
  bool resamples() const { return converter_.resamples(); }
  sf_count_t frames() const { return info_.frames; }

  // Frame `frame` is read next; false when the decoder cannot get there.
  bool seek(sf_count_t frame) {
    if (frame == position_) return true;
    if (sf_seek(file_.get(), frame, SEEK_SET) != frame) return false;
    position_ = frame;
    return true;
  }

  size_t read(std::span<uint8_t> out) { return native() ? readNative(out) : readConverted(out); }

  // The frames as they are, the channels averaged to one.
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
      advance(frames);
      for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
        float sum = 0;
        for (size_t c = 0; c < channels; ++c) sum += interleaved_[i * channels + c];
        out[filled + i] = sum / static_cast<float>(channels);
      }
      filled += static_cast<size_t>(frames);
    }
    return filled;
  }

 private:
  // The file or the stream gave no more frames. A decoder that stops where a file
  // stops short may say why (FLAC: lost sync): such a file is read as far as it goes,
  // and endedShort() tells.
  void checkEnd() {
    if (stream_ && stream_->failure() != 0) {
      throw AudioFileError("cannot read " + description_ + ": " +
                           std::strerror(stream_->failure()));
    }
    if (lengths_->announced && position_ < *lengths_->announced) {
      lengths_->endedShortAt(position_);
      return;
    }
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
      throw AudioFileError("cannot read the samples of " + description_ + ": " +
                           sf_strerror(file_.get()));
    }
  }

  void advance(sf_count_t frames) {
    position_ += frames;
    if (lengths_->hinted && position_ > *lengths_->hinted) {
      const sf_count_t hinted = *lengths_->hinted;
      lengths_->hinted.reset();  // said once
      if (lengths_->notices) {
        lengths_->notices(description_ + " goes on past the " + std::to_string(hinted) +
                          " frames its WAV header announces: read on to the end of the stream");
      }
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
      advance(got);  // one byte a frame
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
        advance(frames);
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

  std::unique_ptr<DescriptorStream> stream_;  // before file_, which reads from it
  SndfileHandle file_;
  SF_INFO info_;
  std::string description_;
  std::shared_ptr<Lengths> lengths_;
  sf_count_t position_ = 0;  // the next frame the file gives
  CardConverter converter_;
  std::vector<float> interleaved_;
  std::vector<uint8_t> pending_;  // converted, not yet handed out
  size_t taken_ = 0;
  bool ended_ = false;
};

SoundInput::SoundInput(const std::string& name, std::optional<RawPcmFormat> raw, Notices notices)
    : path_(name), lengths_(std::make_shared<Lengths>()) {
  lengths_->notices = std::move(notices);
  OpenSound sound;
  int fd = STDIN_FILENO;
  bool regularFile = false;
  if (name == STANDARD_INPUT) {
    description_ = "standard input";
    // Waiting for someone to type sound helps no one.
    if (::isatty(STDIN_FILENO) == 1) {
      throw AudioFileError(
          "standard input is a terminal: send the recording through a pipe or from a file (< "
          "FILE)");
    }
    struct stat st {};
    regularFile = ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    if (raw) sound.info = rawInfoOf(*raw);
    if (raw && !regularFile) {
      // libsndfile would take a device (/dev/zero) as empty: read on to the end.
      sound.stream = std::make_unique<DescriptorStream>(STDIN_FILENO);
      sound.file = sound.stream->openRaw(sound.info, description_);
    } else {
      // Left open when the decoder closes: it is the process's.
      sound.file.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &sound.info, SF_FALSE));
      if (!sound.file) {
        throw AudioFileError(std::string("cannot read standard input as sound: ") +
                             sf_strerror(nullptr));
      }
    }
    // libsndfile has read the header from the stream and stopped where the samples
    // begin: a WAV stream's samples are read on from there as raw PCM, to its end.
    std::optional<SF_INFO> samples;
    if (!raw && !regularFile) samples = rawFormOfStreamedWav(sound.info);
    if (samples) {
      lengths_->hinted = sound.info.frames;
      sound.file.reset();
      sound.info = *samples;
      sound.stream = std::make_unique<DescriptorStream>(STDIN_FILENO);
      sound.file = sound.stream->openRaw(sound.info, description_);
    }
  } else {
    description_ = base::quotedText(name);
    if (raw) {
      throw AudioFileError("a raw PCM form is for standard input only; " + description_ +
                           " says its own form");
    }
    fd = openRegularFile(name);
    sound.file = openFile(fd, name, sound.info);
    regularFile = true;
  }
  checkUsable(sound.info, description_, regularFile);
  rateHz_ = static_cast<uint32_t>(sound.info.samplerate);
  if (regularFile && seeksExactly(sound.info)) {
    // libsndfile trims a header's length to the file's; the header's own, held
    // against what the file gives, finds a file cut short.
    const std::optional<sf_count_t> header = raw ? std::nullopt : announcedFrames(fd, sound.info);
    lengths_->announced = std::max(sound.info.frames, header.value_or(0));
  }
  segmentable_ = regularFile && name != STANDARD_INPUT && seeksExactly(sound.info);
  if (regularFile) {
    expectedSamples_ =
        static_cast<uint64_t>(static_cast<unsigned __int128>(sound.info.frames) * SAMPLE_RATE /
                              static_cast<uint32_t>(sound.info.samplerate));
  }
  decoder_ = std::make_unique<Decoder>(std::move(sound), description_, lengths_);
}

// Defaulted here rather than in the header because destroying or replacing decoder_ needs the
// complete Decoder type.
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
  OpenSound sound;
  sound.file = openFile(openRegularFile(path_), path_, sound.info);
  const sf_count_t rate = sound.info.samplerate;
  Decoder decoder(std::move(sound), description_, lengths_);
  const uint64_t leadIn = decoder.resamples() ? std::min(first, RESAMPLER_LEAD_IN_SAMPLES) : 0;
  // A whole number of seconds (or 0), so a whole number of input frames.
  const uint64_t start = first - leadIn;
  const auto frame = static_cast<sf_count_t>(start / SAMPLE_RATE * static_cast<uint64_t>(rate));
  if (frame >= decoder.frames() || !decoder.seek(frame)) {
    // Beyond the end; a file cut short ends here if not before (a decoder that cannot
    // seek where its header says there are frames).
    if (lengths_->announced && frame < *lengths_->announced) {
      lengths_->endedShortAt(std::min(frame, decoder.frames()));
    }
    return 0;
  }
  std::vector<uint8_t> lead(static_cast<size_t>(leadIn));
  if (decoder.read(lead) < lead.size()) return 0;
  return decoder.read(out);
}

std::optional<std::string> SoundInput::endedShort() const {
  const sf_count_t end = lengths_->endedAt.load();
  if (end == SF_COUNT_MAX || !lengths_->announced) return std::nullopt;
  return description_ + " ends after " + std::to_string(end) + " of the " +
         std::to_string(*lengths_->announced) +
         " frames its header announces: it is cut short or its header is damaged";
}

}  // namespace kelvarin
