#include "host/audio/audio_file.hpp"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/constants.hpp"
#include "host/text/printable_text.hpp"

namespace kelvarin {

namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
struct ResamplerDeleter {
  void operator()(SRC_STATE* state) const { src_delete(state); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;
using ResamplerHandle = std::unique_ptr<SRC_STATE, ResamplerDeleter>;

constexpr size_t CHUNK_FRAMES = 8192;

std::string quoted(const std::filesystem::path& path) {
  return host::quotedText(path.string());
}

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The file opened for reading; only a regular file, so that a FIFO or a
// device never keeps the caller waiting for data that may never come.
int openRegularFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw AudioFileError("cannot read audio file " + quoted(path) + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw AudioFileError(quoted(path) + " is " + kindOfFile(st.st_mode) + ", not an audio file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool isCardFormat(const SF_INFO& info) {
  return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
         (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 && info.channels == 1 &&
         info.samplerate == SAMPLE_RATE;
}

// -1..1 to the card's unsigned 8-bit scale, where 128 is silence; the inverse of the
// library's own 8-bit conversion, so 8-bit input comes back unchanged.
uint8_t toUnsigned8(float value) {
  if (std::isnan(value)) return 128;  // a float file can hold a NaN; it is no sound
  const float scaled = std::nearbyint(value * 128.0f) + 128.0f;
  return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

std::vector<uint8_t> readRaw(SNDFILE* file, const std::filesystem::path& path, size_t frames) {
  std::vector<uint8_t> samples(frames);
  const sf_count_t got = sf_read_raw(file, samples.data(), static_cast<sf_count_t>(frames));
  if (got <= 0) throw AudioFileError("cannot read the samples of " + quoted(path));
  samples.resize(static_cast<size_t>(got));
  return samples;
}

// Reads up to CHUNK_FRAMES frames mixed to mono; returns how many.
size_t readMono(SNDFILE* file, int channels, std::vector<float>& interleaved,
                std::vector<float>& mono) {
  const sf_count_t got = sf_readf_float(file, interleaved.data(), CHUNK_FRAMES);
  const size_t frames = got > 0 ? static_cast<size_t>(got) : 0;
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
    mono[i] = sum / static_cast<float>(channels);
  }
  return frames;
}

}  // namespace

std::vector<uint8_t> loadAudioFile(const std::filesystem::path& path, size_t maxFrames) {
  SF_INFO info{};
  SndfileHandle file(sf_open_fd(openRegularFile(path), SFM_READ, &info, SF_TRUE));
  if (!file) {
    throw AudioFileError("cannot read audio file " + quoted(path) + ": " + sf_strerror(nullptr));
  }
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    throw AudioFileError(quoted(path) + " holds no audio frames");
  }
  if (isCardFormat(info)) {
    return readRaw(file.get(), path, std::min(static_cast<size_t>(info.frames), maxFrames));
  }

  const int channels = info.channels;
  std::vector<float> interleaved(CHUNK_FRAMES * static_cast<size_t>(channels));
  std::vector<float> mono(CHUNK_FRAMES);
  std::vector<uint8_t> samples;
  const double ratio = static_cast<double>(SAMPLE_RATE) / info.samplerate;
  samples.reserve(std::min(maxFrames, static_cast<size_t>(info.frames * ratio) + 16));

  if (info.samplerate == SAMPLE_RATE) {
    while (samples.size() < maxFrames) {
      const size_t frames = readMono(file.get(), channels, interleaved, mono);
      if (frames == 0) break;
      for (size_t i = 0; i < frames && samples.size() < maxFrames; ++i) {
        samples.push_back(toUnsigned8(mono[i]));
      }
    }
  } else {
    int error = 0;
    ResamplerHandle resampler(src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error));
    if (!resampler) {
      throw AudioFileError("cannot resample " + quoted(path) + ": " + src_strerror(error));
    }
    std::vector<float> out(static_cast<size_t>(CHUNK_FRAMES * ratio) + 64);
    bool endOfInput = false;
    size_t pending = 0;  // mono frames not yet taken by the resampler
    size_t offset = 0;
    while (samples.size() < maxFrames) {
      if (pending == 0 && !endOfInput) {
        pending = readMono(file.get(), channels, interleaved, mono);
        offset = 0;
        endOfInput = pending == 0;
      }
      SRC_DATA data{};
      data.data_in = mono.data() + offset;
      data.input_frames = static_cast<long>(pending);
      data.data_out = out.data();
      data.output_frames = static_cast<long>(out.size());
      data.src_ratio = ratio;
      data.end_of_input = endOfInput ? 1 : 0;
      error = src_process(resampler.get(), &data);
      if (error != 0) {
        throw AudioFileError("cannot resample " + quoted(path) + ": " + src_strerror(error));
      }
      offset += static_cast<size_t>(data.input_frames_used);
      pending -= static_cast<size_t>(data.input_frames_used);
      for (long i = 0; i < data.output_frames_gen && samples.size() < maxFrames; ++i) {
        samples.push_back(toUnsigned8(out[static_cast<size_t>(i)]));
      }
      if (endOfInput && data.output_frames_gen == 0) break;
    }
  }
  if (samples.empty()) throw AudioFileError(quoted(path) + " holds no audio frames");
  return samples;
}

}  // namespace kelvarin
