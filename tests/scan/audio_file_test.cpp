#include "host/audio/audio_file.hpp"

#include <gtest/gtest.h>

#include "support/sound_files.hpp"

namespace kelvarin {
namespace {

using testing::ScratchDirectory;

TEST(LoadAudioFile, CardFormatComesBackByteForByte) {
  ScratchDirectory dir;
  const std::vector<uint8_t> samples = testing::noise(20000, 1);
  testing::writeCardWav(dir / "card.wav", samples);
  EXPECT_EQ(loadAudioFile(dir / "card.wav"), samples);
  const std::vector<uint8_t> first = loadAudioFile(dir / "card.wav", 18432);
  EXPECT_EQ(first, std::vector<uint8_t>(samples.begin(), samples.begin() + 18432));
}

TEST(LoadAudioFile, OtherFormatsAreMixedToMonoAndResampled) {
  ScratchDirectory dir;
  const std::vector<uint8_t> card = testing::noise(6144, 2);
  // 16-bit stereo at the card's rate, the same sound on both channels: only the
  // sample format changes, and it converts back exactly.
  std::vector<short> stereo;
  for (uint8_t sample : card) {
    const auto value = static_cast<short>((sample - 128) * 256);
    stereo.push_back(value);
    stereo.push_back(value);
  }
  testing::writeSndfile(dir / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6144, 2, stereo);
  EXPECT_EQ(loadAudioFile(dir / "stereo.wav"), card);

  // Opposite channels mix to silence.
  std::vector<short> opposite;
  for (int i = 0; i < 1000; ++i) {
    opposite.push_back(8000);
    opposite.push_back(-8000);
  }
  testing::writeSndfile(dir / "opposite.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6144, 2,
                        opposite);
  EXPECT_EQ(loadAudioFile(dir / "opposite.flac"), std::vector<uint8_t>(1000, 128));

  // Two seconds at 44.1 kHz of a loud square wave at 96 Hz become two seconds at
  // 6144 Hz that stay near the two levels between the edges.
  std::vector<short> square;
  for (int i = 0; i < 2 * 44100; ++i) square.push_back((i / 230) % 2 ? 16000 : -16000);
  testing::writeSndfile(dir / "square.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, square);
  const std::vector<uint8_t> resampled = loadAudioFile(dir / "square.wav");
  EXPECT_NEAR(static_cast<double>(resampled.size()), 2 * 6144, 4);
  EXPECT_NEAR(resampled[16], 128 - 62, 3);  // first half-period: -16000 is -62.5 steps
  EXPECT_NEAR(resampled[48], 128 + 62, 3);  // second half-period
  EXPECT_EQ(loadAudioFile(dir / "square.wav", 100).size(), 100u);
}

TEST(LoadAudioFile, UnusableFilesAreReportedByName) {
  ScratchDirectory dir;
  std::ofstream(dir / "text.wav") << "not a sound file";
  testing::writeCardWav(dir / "empty.wav", {});
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"missing.wav", "cannot read audio file"},
      {"text.wav", "cannot read audio file"},
      {"empty.wav", "holds no audio frames"},
  };
  for (const Case& c : cases) {
    try {
      loadAudioFile(dir / c.name);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const AudioFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kelvarin
