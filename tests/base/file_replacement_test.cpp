// The one file replacement beneath the DOS layer and the tools: what each
// failure leaves, the rule for an existing target, and the lock that keeps a
// clean-up away from a file being put in place.
#include "base/file_replacement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/temporary_files.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::base {
namespace {

namespace fs = std::filesystem;
using Step = FileReplacementError::Step;
using Existing = FileReplacement::Existing;

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class FileReplacementTest : public ::testing::Test {
 protected:
  FileReplacement begin() {
    return FileReplacement(UniqueFd(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY)), "target",
                           0644);
  }
  fs::path target() const { return dir_ / "target"; }
  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (isTemporaryFileName(entry.path().filename().string()))
        names.push_back(entry.path().filename());
    return names;
  }

  testing::ScratchDirectory dir_;
};

struct FailureCase {
  const char* name;
  bool targetIsDirectory;  // a rename over it fails
  bool fileSyncFails;
  bool directorySyncFails;
  std::optional<Step> step;  // nothing: no failure
  bool replaced;             // the target is the new file afterwards
};

class FileReplacementFailures : public FileReplacementTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileReplacementFailures, OnlyACompletedRenameChangesTheTargetAndNoTemporaryStays) {
  const FailureCase& c = GetParam();
  if (c.targetIsDirectory) {
    fs::create_directory(target());
    testing::writeText(target() / "inside", "kept");
  } else {
    testing::writeText(target(), "old");
  }
  FileReplacement file = begin();
  file.write(bytesOf("new"));
  const int fileFd = file.fd();
  const auto sync = [&](int fd) {
    const bool fails = fd == fileFd ? c.fileSyncFails : c.directorySyncFails;
    if (!fails) return 0;
    errno = EIO;
    return -1;
  };
  std::optional<Step> step;
  try {
    file.commit(Existing::Replace, sync);
  } catch (const FileReplacementError& error) {
    step = error.step();
    if (c.fileSyncFails || c.directorySyncFails) {
      EXPECT_EQ(error.errorNumber(), EIO);
    }
  }
  EXPECT_EQ(step, c.step);
  if (c.targetIsDirectory) {
    EXPECT_EQ(testing::readText(target() / "inside"), "kept");
  } else {
    EXPECT_EQ(testing::readText(target()), c.replaced ? "new" : "old");
  }
  EXPECT_TRUE(temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FileReplacementFailures,
    ::testing::Values(FailureCase{"Completed", false, false, false, std::nullopt, true},
                      FailureCase{"FileSyncFails", false, true, false, Step::Sync, false},
                      FailureCase{"RenameFails", true, false, false, Step::Rename, false},
                      FailureCase{"DirectorySyncFails", false, false, true, Step::SyncDirectory,
                                  true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(FileReplacementTest, AReplacementNotCommittedLeavesNothing) {
  testing::writeText(target(), "old");
  {
    FileReplacement file = begin();
    file.write(bytesOf("new"));
    ASSERT_EQ(temporaries().size(), 1u) << "written beside the target";
  }
  EXPECT_EQ(testing::readText(target()), "old");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(FileReplacementTest, KeepPutsTheFileInPlaceOnlyWhereThereIsNone) {
  FileReplacement first = begin();
  first.write(bytesOf("first"));
  // A file of the name appears after the caller found none.
  testing::writeText(target(), "someone else's");
  try {
    first.commit(Existing::Keep);
    ADD_FAILURE() << "the file that appeared was replaced";
  } catch (const FileReplacementError& error) {
    EXPECT_EQ(error.step(), Step::TargetAppeared);
  }
  EXPECT_EQ(testing::readText(target()), "someone else's");
  EXPECT_TRUE(temporaries().empty());

  fs::remove(target());
  FileReplacement second = begin();
  second.write(bytesOf("second"));
  second.commit(Existing::Keep);
  EXPECT_EQ(testing::readText(target()), "second");
}

// A clean-up of the directory (a machine starting, a tool writing beside it)
// removes only the temporary files that nobody holds. The lock lasts from the
// file's creation until it has its final name, past the close before the rename.
TEST_F(FileReplacementTest, TheFileStaysLockedUntilItHasItsName) {
  FileReplacement file = begin();
  file.write(bytesOf("new"));
  const int fileFd = file.fd();
  const UniqueFd directory(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY));
  bool sweptWhileWritten = false;
  bool lockedWhenNamed = false;
  file.commit(Existing::Replace, [&](int fd) {
    if (fd == fileFd) {
      removeStaleTemporaryFiles(directory.get());
      sweptWhileWritten = temporaries().size() == 1;
    } else {  // the directory's sync comes after the rename
      const UniqueFd named(::open(target().c_str(), O_RDONLY));
      lockedWhenNamed = ::flock(named.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }
    return 0;
  });
  EXPECT_TRUE(sweptWhileWritten) << "a clean-up removed the file being written";
  EXPECT_TRUE(lockedWhenNamed) << "the lock was gone before the rename";
  EXPECT_EQ(testing::readText(target()), "new");
}

}  // namespace
}  // namespace kelvarin::base
