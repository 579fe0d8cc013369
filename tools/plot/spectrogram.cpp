/*
 * Builds a grid of mean power spectra, one column for each column of a picture, while holding no
 * more of the sound than a coming frame still reads. Samples go into a builder's buffer through
 * add; when the next planned frame lies wholly in it, takeFrame sums its power spectrum and
 * nextFrame plans the one after, closing a column once it has its frames. The total length must be
 * known at construction, since it fixes each column's time. A sound in memory and one streamed
 * from a file take the same path: construct, add in order, finish once.
 */
#include "plot/spectrogram.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/mono_sound_file.hpp"

namespace kelvarin::plot {

namespace {

// Frames taken as the samples stream past: for each column in turn, its frames' starts
// in order, each frame's power spectrum added to its column.
class SpectrogramBuilder {
 public:
  SpectrogramBuilder(uint32_t rateHz, uint64_t totalSamples, size_t columns)
      : totalSamples_(totalSamples) {
    result_.rateHz = rateHz;
    result_.frameLength = spectrogramFrameLength(rateHz);
    result_.columns = columns;
    // Columns that get no frame keep this value, which stays distinct from silence: that is
    // floored at -120 dB.
    result_.decibels.assign(columns * result_.bins(), Spectrogram::NO_POWER);
    const size_t n = result_.frameLength;
    window_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // Dividing by n, not n - 1, makes the window periodic: 0 at i = 0 and 1 at i = n / 2.
      window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    }
    input_.reset(fftwf_alloc_real(n));
    output_.reset(fftwf_alloc_complex(n / 2 + 1));
    // The plan is tied to these two buffers, so both must stay where they are until it is
    // destroyed; the destructor's body does that before the members are freed.
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), input_.get(), output_.get(), FFTW_ESTIMATE);
    power_.assign(result_.bins(), 0);
    // Plans the first frame for add to wait for. For a sound shorter than one frame this closes
    // every column at once, and add then drops whatever it gets.
    nextFrame();
  }
  ~SpectrogramBuilder() { fftwf_destroy_plan(plan_); }
  SpectrogramBuilder(const SpectrogramBuilder&) = delete;
  SpectrogramBuilder& operator=(const SpectrogramBuilder&) = delete;

  // The next samples of the sound, in order.
  void add(std::span<const float> samples) {
    buffer_.insert(buffer_.end(), samples.begin(), samples.end());
    const uint64_t bufferEnd = bufferStart_ + buffer_.size();
    // One call may complete many frames (a whole sound in memory) or none (a short block of a
    // file).
    while (column_ < result_.columns && frameStart_ + result_.frameLength <= bufferEnd) {
      takeFrame();
      nextFrame();
    }
    // What no frame still to come reads.
    const uint64_t keepFrom =
        column_ < result_.columns ? std::min(frameStart_, bufferEnd) : bufferEnd;
    // The next frame may start beyond what has arrived, as when columns are much longer than their
    // frames; keepFrom then stops at the buffer's end, so that the erase stays within it.
    buffer_.erase(buffer_.begin(),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(keepFrom - bufferStart_));
    bufferStart_ = keepFrom;
  }

  // A sound shorter than its header said: its last column has the frames it got.
  Spectrogram finish() {
    if (column_ < result_.columns && framesTaken_ > 0) finishColumn();
    // Moves the grid out, so the builder is spent after this.
    return std::move(result_);
  }

 private:
  struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
  };

  // The frames of the column lie evenly within its time, each centred on its share.
  void nextFrame() {
    const size_t n = result_.frameLength;
    while (column_ < result_.columns) {
      const double from = static_cast<double>(totalSamples_) * column_ / result_.columns;
      const double to = static_cast<double>(totalSamples_) * (column_ + 1) / result_.columns;
      // With 3,200 samples to a column and n = 1024 this gives 3 frames, centred at about 533,
      // 1600 and 2667 samples into the column.
      const size_t frames =
          std::clamp<size_t>(static_cast<size_t>((to - from) / n), 1, MAX_FRAMES_PER_COLUMN);
      // The second condition also keeps the unsigned totalSamples_ - n below from wrapping.
      if (frameInColumn_ < frames && totalSamples_ >= n) {
        const double centre = from + (to - from) * (frameInColumn_ + 0.5) / frames;
        const double start =
            std::clamp(centre - n / 2.0, 0.0, static_cast<double>(totalSamples_ - n));
        // A start may not go back before the last one: add has already dropped those samples, and
        // takeFrame's offset into the buffer would wrap.
        frameStart_ = std::max(static_cast<uint64_t>(start), frameStart_);
        return;
      }
      finishColumn();
    }
  }

  void takeFrame() {
    const size_t n = result_.frameLength;
    // The whole frame must be in the buffer, which add checks before it calls.
    const float* samples = buffer_.data() + (frameStart_ - bufferStart_);
    for (size_t i = 0; i < n; ++i) input_.get()[i] = samples[i] * window_[i];
    fftwf_execute(plan_);
    for (size_t bin = 0; bin < power_.size(); ++bin) {
      const float re = output_.get()[bin][0];
      const float im = output_.get()[bin][1];
      power_[bin] += static_cast<double>(re) * re + static_cast<double>(im) * im;
    }
    ++frameInColumn_;
    ++framesTaken_;
  }

  void finishColumn() {
    if (framesTaken_ > 0) {
      // A full-scale sine through a Hann window peaks at n / 4.
      const double reference = std::pow(result_.frameLength / 4.0, 2);
      float* column = result_.decibels.data() + column_ * result_.bins();
      for (size_t bin = 0; bin < power_.size(); ++bin) {
        // A full-scale sine on a bin's centre gives 0 dB, one of half the amplitude about -6 dB;
        // the floor of 1e-12 keeps the logarithm away from zero.
        const double mean = power_[bin] / framesTaken_ / reference;
        column[bin] = static_cast<float>(10 * std::log10(std::max(mean, 1e-12)));
      }
    }
    std::fill(power_.begin(), power_.end(), 0);
    ++column_;
    frameInColumn_ = 0;
    framesTaken_ = 0;
  }

  uint64_t totalSamples_;
  Spectrogram result_;
  std::vector<float> window_;
  std::unique_ptr<float, FftwFree> input_;
  std::unique_ptr<fftwf_complex, FftwFree> output_;
  fftwf_plan plan_ = nullptr;
  std::vector<double> power_;
  std::vector<float> buffer_;
  uint64_t bufferStart_ = 0;
  uint64_t frameStart_ = 0;
  size_t column_ = 0;
  size_t frameInColumn_ = 0;
  size_t framesTaken_ = 0;
};

}  // namespace

size_t spectrogramFrameLength(uint32_t rateHz) {
  // The first power of two not below rateHz / 32: 8,000 Hz gives 256 samples, 44,100 Hz gives 2048
  // (1378 rounded up).
  size_t length = 64;
  while (length < rateHz / 32) length *= 2;
  return length;
}

Spectrogram spectrogramOf(std::span<const float> samples, uint32_t rateHz, size_t columns) {
  SpectrogramBuilder builder(rateHz, samples.size(), columns);
  builder.add(samples);
  return builder.finish();
}

tools::MonoSoundFile soundForPicture(const std::filesystem::path& file, const std::string& what) {
  try {
    return tools::MonoSoundFile(file);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("cannot read '" + file.string() + "' for " + what + ": " +
                             error.what());
  }
}

Spectrogram fileSpectrogram(const std::filesystem::path& file, size_t columns) {
  tools::MonoSoundFile sound = soundForPicture(file, "its spectrogram");
  // Columns are laid over the header's length: a file that holds less leaves its later columns at
  // NO_POWER, and samples past that length are dropped.
  SpectrogramBuilder builder(sound.rateHz(), sound.frames(), columns);
  std::vector<float> mono(1 << 14);
  while (const size_t got = sound.read(mono)) {
    builder.add(std::span<const float>(mono.data(), got));
  }
  return builder.finish();
}

}  // namespace kelvarin::plot
