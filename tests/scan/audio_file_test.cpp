#include "host/audio/audio_file.hpp"

#include <gtest/gtest.h>

#include "support/sound_files.hpp"
#include "tool_run.hpp"

namespace kelvarin {
namespace {

using testing::cat;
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

// A FLAC file of 14 KB whose header announces 64 G frames: nothing is sized from
// the header, and the file is refused with the counts, not with std::bad_alloc.
TEST(LoadAudioFile, AHeaderThatAnnouncesMoreFramesThanThereAreIsRefused) {
  ScratchDirectory dir;
  const std::vector<uint8_t> card = testing::noise(7000, 4);
  std::vector<short> mono16;
  for (uint8_t sample : card) mono16.push_back(static_cast<short>((sample - 128) * 256));
  testing::writeSndfile(dir / "liar.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6144, 1, mono16);
  std::fstream file(dir / "liar.flac", std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_LT(bytes.size(), 16000u);
  ASSERT_EQ(std::string(bytes.data(), 4), "fLaC");
  // The stream information block follows the 4-byte block header; its bytes 10..17
  // hold rate (20 bits), channels (3), bits per sample (5) and the total (36).
  constexpr size_t TOTAL_AT = 8 + 10;
  uint64_t fields = 0;
  for (size_t i = 0; i < 8; ++i) fields = fields << 8 | static_cast<uint8_t>(bytes[TOTAL_AT + i]);
  constexpr uint64_t ANNOUNCED = 64'000'000'000;
  fields = (fields & ~((uint64_t{1} << 36) - 1)) | ANNOUNCED;
  for (size_t i = 0; i < 8; ++i) bytes[TOTAL_AT + 7 - i] = static_cast<char>(fields >> (8 * i));
  file.seekp(0);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();

  try {
    loadAudioFile(dir / "liar.flac");
    ADD_FAILURE() << "the file was taken as whole";
  } catch (const AudioFileError& e) {
    EXPECT_EQ(std::string(e.what()), cat("'", (dir / "liar.flac").string(),
                                         "' ends after 7000 of the 64000000000 frames its header "
                                         "announces: it is cut short or its header is damaged"));
  }
  // The first 3 seconds of it are there and may be taken, as for a pattern.
  EXPECT_EQ(loadAudioFile(dir / "liar.flac", 5000),
            std::vector<uint8_t>(card.begin(), card.begin() + 5000));
}

}  // namespace
}  // namespace kelvarin
