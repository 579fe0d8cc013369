#include "host/audio/audio_sources.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

#include "host/audio/audio_file.hpp"
#include "host/audio/sdl_audio.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::host {
namespace {

using testing::noise;
using testing::ScratchDirectory;

// The bytes a source gives for [first, first + count), back on the unsigned scale.
std::vector<int> readBytes(SampleSource& source, uint64_t first, size_t count,
                           uint32_t rateHz = 6144) {
  std::vector<float> out(count, -999.0f);
  source.read(first, out, rateHz);
  std::vector<int> bytes;
  for (float sample : out) bytes.push_back(static_cast<int>(std::lround(sample + 128.0f)));
  return bytes;
}

std::vector<int> expectedBytes(const std::vector<uint8_t>& samples, uint64_t first, size_t count) {
  std::vector<int> bytes;
  for (uint64_t i = first; i < first + count; ++i) bytes.push_back(samples[i % samples.size()]);
  return bytes;
}

TEST(SilenceSource, IsTheZeroLine) {
  SilenceSource silence;
  EXPECT_EQ(readBytes(silence, 12345, 4), (std::vector<int>{128, 128, 128, 128}));
}

TEST(RepeatingFileSource, CardFormatFilePassesByteForByteAndRepeats) {
  ScratchDirectory dir;
  const auto samples = noise(18'432, 7);
  testing::writeCardWav(dir / "take.wav", samples);
  const auto source = RepeatingFileSource::load(dir / "take.wav");
  ASSERT_EQ(source->length(), samples.size());

  struct Case {
    uint64_t first;
    size_t count;
  };
  const Case cases[] = {
      {0, 18'432},                 // the whole file once
      {5000, 300},                 // from inside
      {18'430, 6},                 // across the end into the start again
      {18'432 * 3 + 17, 100},      // the fourth time round
      {18'432ull * 1'000'000, 3},  // a long run later, still in step
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readBytes(*source, c.first, c.count), expectedBytes(samples, c.first, c.count))
        << "first " << c.first;
  }
}

TEST(RepeatingFileSource, OtherCardRatesHoldEachSampleForItsTime) {
  RepeatingFileSource source({10, 20, 30, 40});
  // At twice the rate each sample lasts two reads; at half the rate every
  // other one is current.
  EXPECT_EQ(readBytes(source, 0, 10, 12'288),
            (std::vector<int>{10, 10, 20, 20, 30, 30, 40, 40, 10, 10}));
  EXPECT_EQ(readBytes(source, 1, 4, 3072), (std::vector<int>{30, 10, 30, 10}));
}

// A 440 Hz tone at 44.1 kHz, 16 bit, in opposite phase and different levels on
// the two channels: mixed to mono what is left is 0.2 of full scale.
TEST(RepeatingFileSource, OtherFormatsAreMixedAndResampledKeepingLengthAndPitch) {
  ScratchDirectory dir;
  constexpr int RATE = 44'100;
  constexpr double SECONDS = 2.0;
  constexpr double TONE_HZ = 440.0;
  std::vector<short> frames;
  for (int i = 0; i < static_cast<int>(RATE * SECONDS); ++i) {
    const double s = std::sin(2 * std::numbers::pi * TONE_HZ * i / RATE);
    frames.push_back(static_cast<short>(std::lround(0.6 * 32767 * s)));
    frames.push_back(static_cast<short>(std::lround(-0.2 * 32767 * s)));
  }
  testing::writeSndfile(dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 2, frames);

  const auto source = RepeatingFileSource::load(dir / "tone.wav");
  EXPECT_NEAR(static_cast<double>(source->length()), 6144 * SECONDS, 16);

  std::vector<float> out(source->length());
  source->read(0, out, 6144);
  int rising = 0;
  float peak = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i - 1] < 0 && out[i] >= 0) ++rising;
    peak = std::max(peak, std::fabs(out[i]));
  }
  EXPECT_NEAR(rising, TONE_HZ * SECONDS, 2);
  EXPECT_NEAR(peak, 0.2 * 128, 3);
}

TEST(RepeatingFileSource, FileThatIsNoSoundIsRefusedWithItsName) {
  ScratchDirectory dir;
  std::ofstream(dir / "notes.txt") << "not a sound\n";
  try {
    RepeatingFileSource::load(dir / "notes.txt");
    FAIL() << "no error";
  } catch (const AudioFileError& e) {
    EXPECT_NE(std::string(e.what()).find("notes.txt"), std::string::npos) << e.what();
  }
}

// Found by fuzzing: a NaN in a float file was cast to a byte.
TEST(RepeatingFileSource, NotANumberInAFloatFileIsTheZeroLine) {
  ScratchDirectory dir;
  const std::vector<float> samples{0.5f, std::numeric_limits<float>::quiet_NaN(), -0.5f,
                                   std::numeric_limits<float>::infinity()};
  std::ofstream out(dir / "float.wav", std::ios::binary);
  const auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
  };
  const auto dataBytes = static_cast<uint32_t>(4 * samples.size());
  out.write("RIFF", 4);
  put(36 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  put(16, 4);
  put(3, 2);  // IEEE float
  put(1, 2);
  put(6144, 4);
  put(4 * 6144, 4);
  put(4, 2);
  put(32, 2);
  out.write("data", 4);
  put(dataBytes, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
  out.close();
  auto source = RepeatingFileSource::load(dir / "float.wav");
  EXPECT_EQ(readBytes(*source, 0, 4), (std::vector<int>{192, 128, 64, 255}));
}

// A FIFO would keep the machine waiting for a writer before it starts, a
// device for data that may never come: neither is opened for reading.
TEST(RepeatingFileSource, AFifoADeviceOrADirectoryIsRefusedAtOnce) {
  ScratchDirectory dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0666), 0);
  std::filesystem::create_directory(dir / "folder.wav");
  struct Case {
    std::filesystem::path file;
    const char* kind;
  };
  const Case cases[] = {
      {dir / "fifo.wav", "is a FIFO"},
      {"/dev/zero", "is a device"},
      {dir / "folder.wav", "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      RepeatingFileSource::load(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const AudioFileError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.file.filename().string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.kind), std::string::npos) << message;
    }
  }
}

// The live source without a device: the test is the device's thread.
class LiveCapture : public ::testing::Test {
 protected:
  void arrive(size_t count) {
    std::vector<uint8_t> samples(count);
    for (uint8_t& sample : samples) sample = nextByte();
    ring_.write(samples);
  }
  // Samples that never are 128, counting up, so order and gaps show.
  uint8_t nextByte() { return static_cast<uint8_t>(arrived_++ % 127 + 1); }
  static int byteAt(uint64_t arrival) { return static_cast<int>(arrival % 127 + 1); }

  std::vector<int> read(size_t count, uint32_t rateHz = 6144) {
    auto bytes = readBytes(source_, next_, count, rateHz);
    next_ += count;
    return bytes;
  }

  SpscRing<uint8_t> ring_{SdlCaptureDevice::RING_SAMPLES};
  LiveCaptureSource source_{ring_};
  uint64_t arrived_ = 0;
  uint64_t next_ = 0;
};

TEST_F(LiveCapture, HandsOverInOrderAndSilenceForWhatHasNotArrived) {
  arrive(100);
  auto first = read(60);
  EXPECT_EQ(first.front(), byteAt(0));
  EXPECT_EQ(first.back(), byteAt(59));

  // 40 left, 70 wanted: 30 are missing and stand in as silence.
  auto second = read(70);
  EXPECT_EQ(second[0], byteAt(60));
  EXPECT_EQ(second[39], byteAt(99));
  EXPECT_EQ(std::vector<int>(second.begin() + 40, second.end()), std::vector<int>(30, 128));
  EXPECT_EQ(source_.stats().underrunSamples, 30u);
  EXPECT_EQ(source_.stats().underrunEvents, 1u);

  // The late samples are not lost: they come after the silence.
  arrive(10);
  EXPECT_EQ(read(10).front(), byteAt(100));
  EXPECT_EQ(source_.stats().overrunSamples, 0u);
}

TEST_F(LiveCapture, FirstReadTakesTheNewestSamplesBehindACushion) {
  arrive(5000);
  const size_t cushion = LiveCaptureSource::START_CUSHION_SAMPLES;
  const auto bytes = read(100);
  EXPECT_EQ(bytes.front(), byteAt(5000 - 100 - cushion));
  EXPECT_EQ(ring_.available(), cushion);
  // Dropping the old samples of a time the card did not listen is no loss.
  EXPECT_EQ(source_.stats().overrunSamples, 0u);
}

TEST_F(LiveCapture, GapInTheIndexesStartsAfreshLikeTheFirstRead) {
  arrive(50);
  read(50);
  arrive(3000);
  next_ += 10'000;  // the card did not read this input for a while
  const auto bytes = read(200);
  EXPECT_EQ(bytes.front(), byteAt(3050 - 200 - LiveCaptureSource::START_CUSHION_SAMPLES));
  EXPECT_EQ(source_.stats().overrunSamples, 0u);
}

TEST_F(LiveCapture, BacklogThatGrowsTooLongIsCutFromItsOldEndAndCounted) {
  arrive(10);
  read(10);
  arrive(LiveCaptureSource::MAX_BACKLOG_SAMPLES + 100);  // the device ran ahead
  const auto bytes = read(10);
  EXPECT_EQ(bytes.front(), byteAt(10));  // this read still continues in order
  EXPECT_EQ(ring_.available(), LiveCaptureSource::MAX_BACKLOG_SAMPLES / 2);
  const auto stats = source_.stats();
  EXPECT_EQ(stats.overrunSamples, LiveCaptureSource::MAX_BACKLOG_SAMPLES + 90 -
                                      LiveCaptureSource::MAX_BACKLOG_SAMPLES / 2);
  EXPECT_EQ(stats.overrunEvents, 1u);
  // The next read continues right behind what was dropped.
  const uint64_t kept = arrived_ - LiveCaptureSource::MAX_BACKLOG_SAMPLES / 2;
  EXPECT_EQ(read(1).front(), byteAt(kept));
}

TEST_F(LiveCapture, FullRingCountsOnlyWhileTheCardIsReading) {
  arrive(ring_.capacity() + 500);  // nobody reading yet: 500 dropped
  read(10);
  EXPECT_EQ(source_.stats().overrunSamples, 0u);
  arrive(ring_.capacity());  // the ring is nearly empty after the read, so some fit
  const uint64_t lostInRing = ring_.overrunItems() - 500;
  ASSERT_GT(lostInRing, 0u);
  read(10);
  const auto stats = source_.stats();
  EXPECT_GE(stats.overrunSamples, lostInRing);
  EXPECT_GE(stats.overrunEvents, 1u);
}

TEST_F(LiveCapture, CardRateAboveTheDeviceHoldsEachDeviceSample) {
  arrive(8);
  // At twice the device's rate card sample i shows device sample i / 2, also
  // when a read begins halfway through a device sample.
  EXPECT_EQ(read(3, 12'288), (std::vector<int>{byteAt(0), byteAt(0), byteAt(1)}));
  EXPECT_EQ(read(4, 12'288), (std::vector<int>{byteAt(1), byteAt(2), byteAt(2), byteAt(3)}));
  EXPECT_EQ(ring_.available(), 4u);
  EXPECT_EQ(source_.stats().underrunSamples, 0u);
}

}  // namespace
}  // namespace kelvarin::host
