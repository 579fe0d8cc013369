/*
 * Checks that pattern and check files are written as a fixed WAV header followed by one block of
 * samples, and that reading a pattern file fills sample buffer A with the bytes behind the header.
 * The tests put known bytes into the shared buffers or into files, call the function under test,
 * then compare file contents, buffers and directory listing. Failures are provoked through the
 * file system: a write-protected file, a full disk, a directory in the way, a missing directory.
 * Several tests also check that no file handle stays open.
 */
#include "patterns/pattern_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <vector>

#include "core/shared_state.hpp"
#include "support/full_disk.hpp"
#include "support/program_fixture.hpp"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

class PatternFilesTest : public testing::ProgramFixture {
 protected:
  // A file that cannot be opened gives an empty vector, which then fails the comparison with the
  // expected bytes.
  std::vector<uint8_t> fileBytes(const std::string& name) const {
    std::ifstream in(directory() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(directory() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // The bytes wrap after 255: ramp(1000, 77) reaches 255 at index 178 and goes on with 0 at 179.
  static std::vector<uint8_t> ramp(size_t n, uint8_t start) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
  }
  void fillBufferA(uint8_t start) {
    auto& a = state().sampleBufferA;
    std::iota(a.begin(), a.end(), start);
  }
  // The header is the same for any number of samples, so a short file made here still claims a
  // whole block. The tests of short reads rely on that.
  std::vector<uint8_t> expectedFile(std::span<const uint8_t> samples) const {
    std::vector<uint8_t> v(WAV_HEADER_SIZE + samples.size());
    std::ranges::copy(WAV_HEADER_TEMPLATE, v.begin());
    std::ranges::copy(samples, v.begin() + WAV_HEADER_SIZE);
    return v;
  }
  // Sorted because a directory is iterated in no particular order. Directories are listed too, but
  // not what is in them.
  std::vector<std::string> directoryListing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory())) names.push_back(e.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

// The numbers are little-endian: 0x4800 = 18432 bytes of samples, and a RIFF size of 0x4824 =
// 18468, which is 36 header bytes more. At 0x1800 = 6144 one-byte samples a second, a block lasts
// 3 s.
TEST_F(PatternFilesTest, HeaderTemplateIsTheWaveHeaderOfOneBlock) {
  const std::vector<uint8_t> expected{'R', 'I', 'F', 'F',  0x24, 0x48, 0,   0,    'W',  'A', 'V',
                                      'E', 'f', 'm', 't',  ' ',  16,   0,   0,    0,    1,   0,
                                      1,   0,   0,   0x18, 0,    0,    0,   0x18, 0,    0,   1,
                                      0,   8,   0,   'd',  'a',  't',  'a', 0,    0x48, 0,   0};
  EXPECT_EQ(
      std::vector<uint8_t>(state().wavHeaderTemplate.begin(), state().wavHeaderTemplate.end()),
      expected);
}

TEST_F(PatternFilesTest, PatternFileIsHeaderAndBufferAReplacingAnOlderFileWhole) {
  // Had the old file only been overwritten from its start, the rest of its 30000 bytes would
  // remain. The new size must be 44 + 18432 = 18476.
  writeBytes("pattern2.wav", ramp(30000, 7));  // longer than a pattern file
  fillBufferA(3);
  ASSERT_TRUE(writePatternFile("pattern2.wav"));
  EXPECT_EQ(fileBytes("pattern2.wav"), expectedFile(state().sampleBufferA));
  EXPECT_EQ(fileBytes("pattern2.wav").size(), 18476u);
  EXPECT_EQ(directoryListing(), std::vector<std::string>{"pattern2.wav"})
      << "no temporary file left";
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

TEST_F(PatternFilesTest, FailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
  const auto previous = expectedFile(ramp(PATTERN_SAMPLES, 50));
  struct Case {
    const char* what;
    bool fullDisk;
    void (*obstruct)(const fs::path& dir);
  };
  const Case cases[] = {
      // The create is refused: the file is write-protected.
      {"create refused", false,
       [](const fs::path& dir) {
         fs::permissions(dir / "pattern1.wav", fs::perms::owner_read, fs::perm_options::replace);
       }},
      // The writes stop short, as on a full disk.
      {"disk full", true, [](const fs::path&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case leaves the file write-protected, so it is removed and made anew; opening it
    // for writing could fail.
    fs::remove(directory() / "pattern1.wav");
    writeBytes("pattern1.wav", previous);
    c.obstruct(directory());
    fillBufferA(9);
    std::optional<testing::FullDisk> full;
    // The limit of 44 + 1000 = 1044 bytes lies within the samples, so the write breaks off after
    // the header and leaves a partial temporary to clean up.
    if (c.fullDisk) full.emplace(WAV_HEADER_SIZE + 1000);
    EXPECT_FALSE(writePatternFile("pattern1.wav"));
    // The full disk ends here, before the checks and the next case.
    full.reset();
    EXPECT_EQ(fileBytes("pattern1.wav"), previous);
    EXPECT_EQ(machine().files().openHandleCount(), 0);
  }
  EXPECT_EQ(directoryListing(), std::vector<std::string>{"pattern1.wav"})
      << "the cut temporary is deleted";
}

// A file cannot be renamed over a directory, so this reaches the last step, when the temporary is
// already written.
TEST_F(PatternFilesTest, FailedRenameDeletesTheTemporary) {
  fs::create_directory(directory() / "pattern3.wav");  // nothing can replace it
  EXPECT_FALSE(writePatternFile("pattern3.wav"));
  EXPECT_EQ(directoryListing(), std::vector<std::string>{"pattern3.wav"});
}

TEST_F(PatternFilesTest, CheckFileHoldsTheCaptureBufferUnderCheckFilePath) {
  fs::create_directory(directory() / "check2");
  // The two buffers get different ramps, from 11 and from 200, so writing the wrong one shows.
  std::iota(captureBuffer().begin(), captureBuffer().end(), uint8_t{11});
  fillBufferA(200);  // must not be what gets written
  // The array includes the terminating zero, and std::end copies it along to end the path. The
  // backslash must come out as a directory separator, since the file is looked for in check2.
  const char path[] = "check2\\03071205.wav";
  std::copy(std::begin(path), std::end(path), state().checkFilePath.begin());
  ASSERT_TRUE(writeCheckFile());
  EXPECT_EQ(fileBytes("check2/03071205.wav"), expectedFile(captureBuffer()));
  EXPECT_EQ(fs::directory_iterator(directory() / "check2")->path().filename(), "03071205.wav");

  const char missing[] = "check3\\03071205.wav";
  std::copy(std::begin(missing), std::end(missing), state().checkFilePath.begin());
  EXPECT_FALSE(writeCheckFile()) << "no directory check3";
  EXPECT_FALSE(fs::exists(directory() / "check3"));
}

TEST_F(PatternFilesTest, ReaderTakesTheBytesBehindAnyHeader) {
  // A 16-bit stereo header of the same file size: read without complaint.
  auto file = expectedFile(ramp(PATTERN_SAMPLES, 90));
  // Bytes 22 and 34 are the low bytes of the channel count and of the bits per sample.
  file[22] = 2;
  file[34] = 16;
  writeBytes("pattern1.wav", file);
  ASSERT_TRUE(readPatternFile("pattern1.wav"));
  EXPECT_TRUE(std::ranges::equal(state().sampleBufferA, ramp(PATTERN_SAMPLES, 90)));
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

// A file that cannot be opened leaves the buffer as it was. A short one also returns false, but
// its 1000 samples have already replaced the start of the buffer, while the other 17432 keep their
// old values. After false, the buffer may therefore hold a mixture.
TEST_F(PatternFilesTest, FailedReadLeavesBufferAAndShortReadKeepsTheRest) {
  fillBufferA(1);
  const auto before =
      std::vector<uint8_t>(state().sampleBufferA.begin(), state().sampleBufferA.end());
  EXPECT_FALSE(readPatternFile("pattern2.wav")) << "no such file";
  fs::create_directory(directory() / "pattern3.wav");
  EXPECT_FALSE(readPatternFile("pattern3.wav")) << "a directory";
  EXPECT_TRUE(std::ranges::equal(state().sampleBufferA, before));

  auto shortFile = expectedFile(ramp(1000, 77));
  writeBytes("pattern1.wav", shortFile);
  EXPECT_FALSE(readPatternFile("pattern1.wav"));
  EXPECT_TRUE(std::ranges::equal(std::span(state().sampleBufferA).first(1000), ramp(1000, 77)));
  EXPECT_TRUE(std::ranges::equal(std::span(state().sampleBufferA).subspan(1000),
                                 std::span(before).subspan(1000)));
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

}  // namespace
}  // namespace kelvarin
