// The pattern picture's spectrogram: a tone where its frequency is, at the file's own
// rate, so that sound above the 3,072 Hz that 6144 Hz keeps shows as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "plot/spectrogram.hpp"
#include "support/scratch_directory.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::plot {
namespace {

std::vector<float> tone(double hz, uint32_t rateHz, size_t count, double amplitude) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rateHz));
  }
  return samples;
}

size_t loudestBin(const Spectrogram& spectrogram, size_t column) {
  size_t best = 0;
  for (size_t bin = 1; bin < spectrogram.bins(); ++bin) {
    if (spectrogram.at(column, bin) > spectrogram.at(column, best)) best = bin;
  }
  return best;
}

// Columns wider and narrower than a frame: each peaks at the tone's bin, about 6 dB
// under full scale for a half-scale tone, and is far quieter below 3,072 Hz.
TEST(Spectrogram, AToneAboveWhatTheCardKeepsPeaksAtItsFrequency) {
  for (size_t columns : {8, 4000}) {
    SCOPED_TRACE(columns);
    const Spectrogram spectrogram = spectrogramOf(tone(5000, 44100, 44100, 0.5), 44100, columns);
    ASSERT_EQ(spectrogram.columns, columns);
    for (size_t column : {size_t{0}, columns / 2, columns - 1}) {
      const size_t peak = loudestBin(spectrogram, column);
      EXPECT_NEAR(spectrogram.binHz(peak), 5000, spectrogram.binHz(1));
      EXPECT_NEAR(spectrogram.at(column, peak), -6, 2);
      EXPECT_LT(spectrogram.at(column, static_cast<size_t>(2000 / spectrogram.binHz(1))), -60);
    }
  }
}

// Read from a file at its own rate, channels mixed; a file shorter than its columns'
// frames leaves nothing drawn rather than failing.
TEST(Spectrogram, IsReadFromAFileAtItsOwnRate) {
  testing::ScratchDirectory dir;
  const std::vector<float> samples = tone(4000, 22050, 22050, 0.25);
  std::vector<short> stereo;
  for (float sample : samples) {
    stereo.push_back(static_cast<short>(sample * 32767));
    stereo.push_back(static_cast<short>(sample * 32767));
  }
  testing::writeSndfile(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, stereo);
  const Spectrogram spectrogram = fileSpectrogram(dir / "tone.wav", 50);
  EXPECT_EQ(spectrogram.rateHz, 22050u);
  EXPECT_NEAR(spectrogram.binHz(loudestBin(spectrogram, 25)), 4000, spectrogram.binHz(1));
  EXPECT_THROW(fileSpectrogram(dir / "missing.wav", 50), std::runtime_error);

  const Spectrogram tooShort = spectrogramOf(std::vector<float>(10, 0.5f), 44100, 5);
  EXPECT_TRUE(std::all_of(tooShort.decibels.begin(), tooShort.decibels.end(),
                          [](float value) { return value == Spectrogram::NO_POWER; }));
}

}  // namespace
}  // namespace kelvarin::plot
