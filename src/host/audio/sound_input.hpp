#pragma once
// A recording read as the card would record it (6144 Hz unsigned 8-bit mono), in
// pieces, so that memory does not grow with its length: any file the audio-file
// library reads, or standard input, as a self-describing stream (WAV, ...) or as
// raw PCM of a given form. Seekable files can also be read as segments, each on
// its own decoder, so that several threads decode and resample one recording.
//
// Lengths: a regular file is read to its end; one that ends before the frames its
// header announces is read as far as it goes, and endedShort() says so afterwards
// (the tools then exit with status 2). Standard input that is not a regular file (a
// pipe, a socket, a device) is read to the end of the stream: a WAV header's data
// length there is a hint (0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF from writers that
// did not know it), and going past it is said once through the notices.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/constants.hpp"

namespace kelvarin {

// Raw PCM on standard input, as "s16le:44100:2": encoding, rate, channels.
struct RawPcmFormat {
  enum class Encoding { S16Le, U8, F32Le };
  Encoding encoding = Encoding::S16Le;
  uint32_t rateHz = 0;
  unsigned channels = 0;
};

// Throws AudioFileError, saying what is expected, for anything but
// s16le|u8|f32le:RATE:CHANNELS with a rate of 1..768000 and 1..64 channels.
RawPcmFormat parseRawPcmFormat(std::string_view text);

// What names standard input.
inline constexpr std::string_view STANDARD_INPUT = "-";

class SoundInput {
 public:
  // Output samples that a segment's resampler runs before the segment starts, so
  // that its filter has forgotten its own start: libsoxr's high-quality filter
  // settles within 90 output samples for input rates of 8 kHz and more and within
  // 600 at 1 kHz; after that a segment's samples differ from one pass over the
  // whole recording only by float rounding (about 1e-6 of full scale, 1/8000 of a
  // card step), so a sample can come out one step apart only where it lies that
  // close to the middle between two steps. One second also makes the lead-in a
  // whole number of input frames at every rate.
  static constexpr uint64_t RESAMPLER_LEAD_IN_SAMPLES = SAMPLE_RATE;
  // Segments start on a multiple of this many output samples (3 s), where every
  // input rate has a whole input frame.
  static constexpr uint64_t SEGMENT_ALIGNMENT = PATTERN_SAMPLES;

  // What the reading has to say to the user while it goes on (a stream that goes past
  // its header), called on the thread that reads.
  using Notices = std::function<void(const std::string&)>;

  // `name` is a file or "-" for standard input; `raw` says that standard input is
  // raw PCM of that form (it is refused for a file, whose header says its form).
  // Throws AudioFileError naming the input when it cannot be read as sound.
  explicit SoundInput(const std::string& name, std::optional<RawPcmFormat> raw = {},
                      Notices notices = {});
  ~SoundInput();
  SoundInput(SoundInput&&) noexcept;
  SoundInput& operator=(SoundInput&&) noexcept;

  // For messages: the file in quotes, or "standard input".
  const std::string& description() const { return description_; }
  // 6144 Hz unsigned 8-bit mono already: samples come through byte for byte.
  bool native() const;
  // Whether readSegment can be used (a regular file whose decoder seeks to the frame).
  bool segmentable() const { return segmentable_; }
  // The recording's own sample rate, before it is converted to 6144 Hz.
  uint32_t rateHz() const { return rateHz_; }
  // How many samples the header announces, for progress only: a header can lie.
  std::optional<uint64_t> expectedSamples() const { return expectedSamples_; }

  // The next samples, up to out.size(); fewer only at the end, 0 when it is over.
  // Throws AudioFileError when the input fails.
  size_t read(std::span<uint8_t> out);

  // The sound as it is instead, for a method that takes any rate (rateHz()): its
  // next frames with the channels averaged to one, up to out.size() (fewer only at
  // the end, 0 when it is over). One input is read either this way or by read().
  size_t readFrames(std::span<float> out);

  // Samples first .. first + out.size() - 1 of the recording as read() gives them
  // (native input exactly, resampled input within float rounding, see above),
  // read by a decoder of its own: callable from several threads at once, and
  // independent of read(). `first` is a multiple of SEGMENT_ALIGNMENT. Returns how
  // many there are, fewer at the end and 0 beyond it.
  size_t readSegment(uint64_t first, std::span<uint8_t> out) const;

  // Once a read or a segment has met the end: that the input ended before the frames
  // its header announces (cut short, or a header that claims too much), in one line
  // that names it; none while it has not, or where the header cannot be held against
  // the file (standard input that is not a file, forms whose length is an estimate).
  std::optional<std::string> endedShort() const;

 private:
  class Decoder;
  struct Lengths;
  std::string path_;
  std::string description_;
  bool segmentable_ = false;
  std::optional<uint64_t> expectedSamples_;
  uint32_t rateHz_ = 0;
  std::shared_ptr<Lengths> lengths_;  // shared with every decoder, those of segments too
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace kelvarin
