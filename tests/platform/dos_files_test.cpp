/*
 * Runs the DOS file calls against real files in the fixture's directory. The tests prepare and
 * inspect those files with ordinary host streams, which bypass the calls under test, so an error
 * in a call can't hide itself. A `DosResult` carries a handle, a count, a position or an error
 * code in the same `value` field, and `failed()` tells whether it is the error code. Handles pass
 * from create or open through seek, read and write to close, and are narrowed to 16 bits on the
 * way.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/services.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::platform {
namespace {

class DosFilesTest : public testing::MachineFixture {
 protected:
  void writeHostFile(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the bytes are on the host
    // before a DOS call opens the file.
    std::ofstream(directory() / name, std::ios::binary) << content;
  }
  std::string readHostFile(const std::string& name) {
    std::ifstream in(directory() / name, std::ios::binary);
    // A missing file also reads as an empty string, so an empty result doesn't prove that the file
    // exists.
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(DosFilesTest, CreateEmptiesAnExistingFile) {
  writeHostFile("pattern1.wav", "old contents");
  const DosResult h = dosCreateFile("pattern1.wav", 0);
  ASSERT_FALSE(h.failed());
  EXPECT_GE(h.value, DosFiles::FIRST_FILE_HANDLE);
  // Through the handle the file is empty; the old one stays until the close.
  EXPECT_EQ(dosMoveFilePointer(static_cast<uint16_t>(h.value), 2, 0).value, 0u);
  EXPECT_EQ(readHostFile("pattern1.wav"), "old contents");
  const DosResult w = dosWriteFile(static_cast<uint16_t>(h.value), "new", 3);
  EXPECT_EQ(w.value, 3u);
  EXPECT_FALSE(dosCloseFile(static_cast<uint16_t>(h.value)).failed());
  EXPECT_EQ(readHostFile("pattern1.wav"), "new");
}

TEST_F(DosFilesTest, OpeningAMissingFileFailsWithoutAHandle) {
  const DosResult h = dosOpenFile("pattern2.wav", 0);
  EXPECT_TRUE(h.failed());
  EXPECT_EQ(h.value, static_cast<uint32_t>(DosError::FileNotFound));
  EXPECT_EQ(machine().files().openHandleCount(), 0);
  // The error code is not a handle: using it as one is refused.
  std::array<uint8_t, 4> buffer{};
  EXPECT_TRUE(dosReadFile(static_cast<uint16_t>(h.value), buffer.data(), 4).failed());
}

TEST_F(DosFilesTest, SeekToTheEndGivesTheSizeAndReadsCountWhatCame) {
  writeHostFile("listing.lst", std::string(100, 'x'));
  const DosResult h = dosOpenFile("listing.lst", 0);
  ASSERT_FALSE(h.failed());
  const auto handle = static_cast<uint16_t>(h.value);
  EXPECT_EQ(dosMoveFilePointer(handle, 2, 0).value, 100u);
  // Origin 0 counts from the start and origin 2 from the end. Position 44 leaves 100 - 44 = 56
  // bytes, fewer than the 80 asked for below.
  EXPECT_EQ(dosMoveFilePointer(handle, 0, 44).value, 44u);
  std::array<uint8_t, 80> buffer{};
  EXPECT_EQ(dosReadFile(handle, buffer.data(), 80).value, 56u) << "a short read counts what came";
  EXPECT_EQ(dosReadFile(handle, buffer.data(), 80).value, 0u);
  EXPECT_TRUE(dosWriteFile(handle, "no", 2).failed()) << "opened for reading only";
  dosCloseFile(handle);
  EXPECT_TRUE(dosCloseFile(handle).failed()) << "a closed handle is gone";
}

TEST_F(DosFilesTest, OpenForWritingAppendsAtTheEnd) {
  writeHostFile("listing.lst", "abc");
  const auto handle = static_cast<uint16_t>(dosOpenFile("listing.lst", 1).value);
  // Opening for writing keeps the contents but starts at position 0. Without this seek "de" would
  // land on "ab" and leave "dec".
  dosMoveFilePointer(handle, 2, 0);
  dosWriteFile(handle, "de", 2);
  dosCloseFile(handle);
  EXPECT_EQ(readHostFile("listing.lst"), "abcde");
}

TEST_F(DosFilesTest, DirectoriesUseTheDosSeparator) {
  EXPECT_FALSE(dosMakeDirectory("check1").failed());
  EXPECT_TRUE(dosMakeDirectory("check1").failed()) << "an existing directory is an error";
  const DosResult h = dosCreateFile("check1\\03070905.wav", 0);
  ASSERT_FALSE(h.failed());
  dosCloseFile(static_cast<uint16_t>(h.value));
  // The host path is built from separate parts, so a file whose name merely contains a backslash
  // would not pass.
  EXPECT_TRUE(std::filesystem::exists(directory() / "check1" / "03070905.wav"));
  EXPECT_TRUE(dosCreateFile("check9\\x.wav", 0).failed()) << "missing directory";
}

TEST_F(DosFilesTest, PathsThatLeaveTheWorkingDirectoryAreRefused) {
  // The fourth name goes down into a, back up, and then one level too far, so looking only at the
  // first part would miss it. The fifth uses the host's own separator.
  for (const char* name :
       {"..\\escape.txt", "\\etc\\passwd", "C:\\x.txt", "a\\..\\..\\b", "/tmp/x", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(dosCreateFile(name, 0).failed());
    EXPECT_TRUE(dosOpenFile(name, 0).failed());
    EXPECT_TRUE(dosMakeDirectory(name).failed());
  }
  EXPECT_FALSE(std::filesystem::exists(directory().parent_path() / "escape.txt"));
}

TEST_F(DosFilesTest, RenameReplacesTheTargetInOneStep) {
  writeHostFile("pattern1.wav", "old");
  writeHostFile("pattern1.tmp", "new");
  EXPECT_FALSE(dosRenameFile("pattern1.tmp", "pattern1.wav").failed());
  EXPECT_EQ(readHostFile("pattern1.wav"), "new");
  EXPECT_FALSE(std::filesystem::exists(directory() / "pattern1.tmp"));
  EXPECT_TRUE(dosDeleteFile("pattern1.tmp").failed());
}

TEST_F(DosFilesTest, HandlesRunOut) {
  writeHostFile("f", "");
  int opened = 0;
  // The handles stay open on purpose, since closing them would keep the table from filling. The 40
  // tries must exceed the number of free handles.
  for (int i = 0; i < 40; ++i) opened += !dosOpenFile("f", 0).failed();
  EXPECT_EQ(opened, DosFiles::HANDLE_COUNT - DosFiles::FIRST_FILE_HANDLE);
  EXPECT_EQ(dosOpenFile("f", 0).value, static_cast<uint32_t>(DosError::TooManyOpenFiles));
}

}  // namespace
}  // namespace kelvarin::platform
