// How long a recording is, against what its header says: a stream on standard input
// is read to its end whatever its WAV header's data length, a file shorter than its
// header is read as far as it goes and says so, and raw PCM from a device is endless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio/sound_input.hpp"
#include "support/sound_files.hpp"
#include "support/standard_input.hpp"

namespace kelvarin {
namespace {

using testing::noise;
using testing::PipeFeeder;
using testing::ScratchDirectory;
using testing::StandardInputFrom;

constexpr size_t BLOCK = 18432;

std::vector<uint8_t> bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything read() gives, in pieces of odd sizes.
std::vector<uint8_t> readAll(SoundInput& input) {
  std::vector<uint8_t> all;
  for (size_t piece = 777;; piece = piece == 777 ? BLOCK : 777) {
    const size_t had = all.size();
    all.resize(had + piece);
    const size_t got = input.read(std::span(all).subspan(had));
    all.resize(had + got);
    if (got < piece) return all;
  }
}

void putLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

size_t chunkAt(const std::vector<uint8_t>& bytes, const char* id) {
  const auto found = std::search(bytes.begin(), bytes.end(), id, id + 4);
  EXPECT_NE(found, bytes.end()) << id;
  return static_cast<size_t>(found - bytes.begin());
}

// The card's samples as 16-bit values, for forms that do not hold 8 bits.
std::vector<short> wide(const std::vector<uint8_t>& card) {
  std::vector<short> frames;
  for (uint8_t sample : card) frames.push_back(static_cast<short>((sample - 128) * 256));
  return frames;
}

// In every WAV form that writers send down pipes (the card's own, 16-bit stereo at
// another rate, floats in WAVE_FORMAT_EXTENSIBLE, big-endian RIFX), with a data
// length of 0, of the sentinels 0x7FFFFFFF, 0x80000000 and 0xFFFFFFFF, or of a tenth
// of what follows: the stream is read to its end, sample for sample as the file
// with its true length, and going past the header is said once.
TEST(SoundLengths, AWavStreamIsReadToItsEndWhateverItsHeaderSays) {
  ScratchDirectory dir;
  const std::vector<uint8_t> card = noise(5 * BLOCK + 1000, 3);
  std::vector<short> stereo;  // three times the card's rate, each sample held
  for (short value : wide(card)) stereo.insert(stereo.end(), 6, value);
  testing::writeCardWav(dir / "card.wav", card);
  testing::writeSndfile(dir / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 18432, 2, stereo);
  testing::writeSndfile(dir / "float.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 6144, 1, wide(card));
  testing::writeSndfile(dir / "rifx.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 6144, 1,
                        wide(card));
  for (const char* name : {"card.wav", "stereo.wav", "float.wav", "rifx.wav"}) {
    SoundInput file((dir / name).string());
    const std::vector<uint8_t> expected = readAll(file);
    ASSERT_GT(expected.size(), 4 * BLOCK) << name;
    const std::vector<uint8_t> bytes = bytesOf(dir / name);
    const size_t lengthAt = chunkAt(bytes, "data") + 4;
    const size_t dataBytes = bytes.size() - (chunkAt(bytes, "data") + 8);
    for (const uint64_t length : {uint64_t{0}, uint64_t{0x7FFFFFFF}, uint64_t{0x80000000},
                                  uint64_t{0xFFFFFFFF}, uint64_t{dataBytes / 10}}) {
      SCOPED_TRACE(std::string(name) + " with a data length of " + std::to_string(length));
      std::vector<uint8_t> stream = bytes;
      putLittleEndian(stream, lengthAt, length, 4);
      if (std::string(name) == "rifx.wav") {
        for (int i = 0; i < 4; ++i) stream[lengthAt + i] = (length >> (8 * (3 - i))) & 0xFF;
      }
      std::vector<std::string> notices;
      PipeFeeder feeder(std::string(stream.begin(), stream.end()));
      const StandardInputFrom pipe(feeder.readEnd);
      SoundInput input(std::string(STANDARD_INPUT), std::nullopt,
                       [&notices](const std::string& notice) { notices.push_back(notice); });
      EXPECT_EQ(readAll(input), expected);
      EXPECT_EQ(input.endedShort(), std::nullopt);
      if (length < dataBytes) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("standard input goes on past the"), std::string::npos)
            << notices[0];
      } else {
        EXPECT_TRUE(notices.empty()) << notices[0];
      }
    }
  }
}

// Cut to 60 % of its bytes, a file in any form whose header gives its length is read
// as far as it goes, in order or in segments, and then says that it ended short of
// its header's frames; the same file whole says nothing. (libsndfile refuses a CAF
// file cut so, as it refuses any file it finds malformed.)
TEST(SoundLengths, AFileShorterThanItsHeaderIsReadAsFarAsItGoesAndSaysSo) {
  ScratchDirectory dir;
  const std::vector<uint8_t> card = noise(5 * BLOCK + 1000, 4);
  struct Form {
    const char* name;
    int format;
  };
  const Form forms[] = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},     {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const std::filesystem::path whole = dir / (std::string("whole.") + form.name);
    const std::filesystem::path cut = dir / (std::string("cut.") + form.name);
    testing::writeSndfile(whole, form.format, 6144, 1, wide(card));
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 6 / 10);

    SoundInput intact(whole.string());
    EXPECT_EQ(readAll(intact), card);
    EXPECT_EQ(intact.endedShort(), std::nullopt);

    SoundInput input(cut.string());
    std::vector<uint8_t> first(BLOCK);
    ASSERT_EQ(input.read(first), BLOCK);
    EXPECT_EQ(input.endedShort(), std::nullopt) << "not before the end";
    std::vector<uint8_t> rest = readAll(input);
    rest.insert(rest.begin(), first.begin(), first.end());
    ASSERT_GT(rest.size(), 2 * BLOCK);
    ASSERT_LT(rest.size(), card.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), card.begin()));
    std::ostringstream said;
    said << "'" << cut.string() << "' ends after " << rest.size() << " of the " << card.size()
         << " frames its header announces: it is cut short or its header is damaged";
    EXPECT_EQ(input.endedShort(), said.str());

    // Segments of 2 blocks, each on a decoder of its own, to beyond the end.
    SoundInput segmented(cut.string());
    ASSERT_TRUE(segmented.segmentable());
    std::vector<uint8_t> joined;
    for (uint64_t at = 0; at < card.size() + 2 * BLOCK; at += 2 * BLOCK) {
      std::vector<uint8_t> piece(2 * BLOCK);
      piece.resize(segmented.readSegment(at, piece));
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, rest);
    EXPECT_EQ(segmented.endedShort(), said.str());
  }
}

// Raw PCM from a device never ends: /dev/zero is silence in 16-bit samples, and the
// lowest value in unsigned 8-bit ones, for as long as it is read.
TEST(SoundLengths, RawPcmFromADeviceIsEndless) {
  const StandardInputFrom zeros(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  struct Case {
    const char* form;
    uint8_t sample;
  };
  for (const Case& c : {Case{"s16le:44100:2", 128}, Case{"u8:6144:1", 0}}) {
    SCOPED_TRACE(c.form);
    SoundInput input(std::string(STANDARD_INPUT), parseRawPcmFormat(c.form));
    for (int piece = 0; piece < 20; ++piece) {
      std::vector<uint8_t> samples(BLOCK);
      ASSERT_EQ(input.read(samples), BLOCK) << piece;
      EXPECT_EQ(std::count(samples.begin(), samples.end(), c.sample), BLOCK);
    }
  }
}

}  // namespace
}  // namespace kelvarin
