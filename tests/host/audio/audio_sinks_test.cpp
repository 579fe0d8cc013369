/*
 * Feeds generated samples to a WavFileSink and reads the resulting file back, through libsndfile
 * and in one test also as raw bytes. writeInChunks cuts a buffer into writes of a chosen size, so
 * a result that depended on where a write ends would show. Each test has its own ScratchDirectory.
 * The sink is closed or destroyed before its file is read, except where the file of a run still
 * going on is the subject.
 */
#include "host/audio/audio_sinks.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "support/sound_files.hpp"

namespace kelvarin::host {
namespace {

using testing::noise;
using testing::ScratchDirectory;

struct WavContents {
  SF_INFO info{};
  std::vector<uint8_t> samples;
};

// What a reader of the file sees, through the audio-file library.
WavContents readWav(const std::filesystem::path& file) {
  WavContents contents;
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &contents.info);
  // No handle exists after a failed open, so the reason is asked for with a null one, which
  // libsndfile allows.
  if (!handle) throw std::runtime_error(sf_strerror(nullptr));
  // One frame is one byte only in mono 8-bit files. sf_read_raw counts bytes and converts nothing,
  // so a wider format would come back cut short.
  contents.samples.resize(static_cast<size_t>(contents.info.frames));
  sf_read_raw(handle, contents.samples.data(), contents.info.frames);
  sf_close(handle);
  return contents;
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeInChunks(SampleSink& sink, const std::vector<uint8_t>& samples, size_t chunk,
                   uint32_t rateHz = 6144) {
  for (size_t at = 0; at < samples.size(); at += chunk) {
    // The last write takes what is left: 20,000 samples in chunks of 333 end with one of 20.
    const size_t n = std::min(chunk, samples.size() - at);
    sink.write(std::span(samples).subspan(at, n), rateHz);
  }
}

TEST(WavFileSink, WritesTheCardFormatByteForByte) {
  ScratchDirectory dir;
  const auto samples = noise(20'000, 3);
  {
    WavFileSink sink(dir / "out.wav");
    writeInChunks(sink, samples, 333);
    EXPECT_EQ(sink.close(), std::nullopt);
    EXPECT_EQ(sink.samplesWritten(), samples.size());
  }
  const WavContents wav = readWav(dir / "out.wav");
  EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(wav.info.samplerate, 6144);
  EXPECT_EQ(wav.info.channels, 1);
  EXPECT_EQ(wav.samples, samples);
  // The plain 44-byte header of PCM WAV and the samples behind it, as the
  // program's own WAV reader takes them.
  const auto bytes = fileBytes(dir / "out.wav");
  ASSERT_EQ(bytes.size(), 44 + samples.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()), samples);
}

TEST(WavFileSink, FileOfARunThatNeverClosesIsStillReadable) {
  ScratchDirectory dir;
  const auto samples = noise(3 * 6144 + 500, 5);
  WavFileSink sink(dir / "out.wav");
  // The sink stays open past the copy below, so nothing that close() or the destructor does can
  // help the copied file.
  writeInChunks(sink, samples, 1000);
  // As if the process were killed now: the file as it stands on disk.
  std::filesystem::copy_file(dir / "out.wav", dir / "killed.wav");
  const WavContents wav = readWav(dir / "killed.wav");
  // Up to one second at the card rate may be missing: of 18,932 samples at least 12,788 must be
  // there.
  EXPECT_GE(wav.samples.size(), samples.size() - 6144);
  EXPECT_LE(wav.samples.size(), samples.size());
  EXPECT_TRUE(std::equal(wav.samples.begin(), wav.samples.end(), samples.begin()));
}

TEST(WavFileSink, OutputAtAnotherRateIsBroughtToTheCardRate) {
  ScratchDirectory dir;
  std::vector<uint8_t> samples;
  for (int i = 0; i < 1000; ++i) samples.push_back(static_cast<uint8_t>(i));
  {
    WavFileSink sink(dir / "out.wav");
    // At twice the card rate every second sample is kept. The second write begins at sample 7,
    // which must be skipped; a phase that restarted with each write would keep it.
    writeInChunks(sink, samples, 7, 12'288);  // odd chunks: the phase carries over
  }
  const WavContents wav = readWav(dir / "out.wav");
  ASSERT_EQ(wav.samples.size(), 500u);
  for (size_t j = 0; j < wav.samples.size(); ++j) ASSERT_EQ(wav.samples[j], samples[2 * j]) << j;
}

TEST(WavFileSink, FileThatCannotBeCreatedIsRefusedWithItsName) {
  ScratchDirectory dir;
  try {
    // The parent directory does not exist, so the constructor itself must throw, before any write.
    WavFileSink sink(dir / "missing" / "out.wav");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("out.wav"), std::string::npos) << e.what();
  }
}

// The disk fills up during the run (here: the process may not make files
// longer than 10,000 bytes). The failure is told once, at close, and the file
// holds, readably, what was written before it.
TEST(WavFileSink, DiskThatFillsUpLeavesAReadableFileAndOneReport) {
  ScratchDirectory dir;
  const auto samples = noise(30'000, 13);
  std::optional<std::string> failure;
  {
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the sink
    // can report.
    const auto previousSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered; the hard one stays, so the old value can be restored for the
    // tests that follow.
    rlimit limited = previous;
    limited.rlim_cur = 10'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    {
      WavFileSink sink(dir / "out.wav");
      writeInChunks(sink, samples, 4096);
      failure = sink.close();
      EXPECT_EQ(sink.close(), std::nullopt) << "told once";
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousSignal);
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("out.wav"), std::string::npos) << *failure;
  const WavContents wav = readWav(dir / "out.wav");
  // The header counts towards the limit, which leaves 9,956 samples: two writes of 4,096 and the
  // first 1,764 of the third.
  EXPECT_EQ(wav.samples.size(), 10'000u - 44);
  EXPECT_TRUE(std::equal(wav.samples.begin(), wav.samples.end(), samples.begin()));
}

TEST(WavFileSink, WritesAfterCloseAreDroppedAndTheFileStaysAsItWas) {
  ScratchDirectory dir;
  WavFileSink sink(dir / "out.wav");
  const auto samples = noise(100, 9);
  sink.write(samples, 6144);
  sink.close();
  sink.write(samples, 6144);
  // The sink object still exists here, so close() alone must have completed the file, with 100
  // samples and not 200.
  EXPECT_EQ(readWav(dir / "out.wav").samples, samples);
}

}  // namespace
}  // namespace kelvarin::host
