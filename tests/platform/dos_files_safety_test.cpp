// The DOS file layer against what a shared run directory can hold: links out
// of it, FIFOs and devices, names in other cases, write-protected files, a
// full disk, a failed sync and a run killed while it wrote a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/temporary_files.hpp"
#include "platform/clock.hpp"
#include "platform/dos_files.hpp"
#include "platform/machine.hpp"
#include "support/file_tree.hpp"
#include "support/full_disk.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::platform {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::treeContents;
using testing::writeText;

// Access codes for DosFiles::open, numbered as in DOS function 3Dh: 0 opens for reading, 1 for
// writing.
constexpr uint8_t READ = 0, WRITE = 1;

// Gives each parameterised test a readable suffix instead of an index. GoogleTest accepts only
// letters, digits and underscores here, hence no punctuation.
std::string resolutionName(const ::testing::TestParamInfo<PathResolution>& info) {
  return info.param == PathResolution::Kernel ? "Openat2" : "ComponentWalk";
}

// The working directory "run" and, beside it, "outside" with a file of the
// user's that nothing done in "run" may touch.
class DosFilesSafety : public ::testing::Test {
 public:
  // The two directories are siblings, so a relative link "../outside" planted in "run" reaches the
  // victim file.
  DosFilesSafety() {
    fs::create_directory(run());
    fs::create_directory(outside());
    writeText(outside() / "victim.txt", "the user's own");
  }
  fs::path run() const { return scratch_ / "run"; }
  fs::path outside() const { return scratch_ / "outside"; }

  // Made on first use, so that it starts on the tree the test has laid out.
  DosFiles& files() {
    // resolution() is asked here and not in the constructor, because a virtual call made while the
    // base class is being constructed would not reach the override in DosFilesLinks.
    if (!files_) files_.emplace(run(), resolution());
    return *files_;
  }
  // Destroys the layer with whatever handles are still open. The next call of files() builds a new
  // one on the tree as it is then.
  void restart() { files_.reset(); }
  virtual PathResolution resolution() const { return PathResolution::Kernel; }

  // Create, write, close: the close's result, or the first failure.
  DosResult createWith(std::string_view name, const std::string& bytes) {
    // A DosResult carries the handle in value on success and the DosError on failure, so failed()
    // has to be asked before value is used as a handle.
    const DosResult h = files().create(name, 0);
    if (h.failed()) return h;
    const auto handle = static_cast<uint16_t>(h.value);
    // The write's result is dropped on purpose of the contract tested below: a write that falls
    // short has to make the close fail, and the close's result is what the caller gets.
    files().write(handle, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return files().close(handle);
  }
  // Open for writing, append at the end, close, as each log entry does.
  DosResult appendTo(std::string_view name, const std::string& bytes) {
    const DosResult h = files().open(name, WRITE);
    if (h.failed()) return h;
    const auto handle = static_cast<uint16_t>(h.value);
    // Origin 2 counts from the end of the file, so offset 0 is the place just after the last byte:
    // "abc" with "de" appended becomes "abcde".
    files().seek(handle, 2, 0);
    files().write(handle, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return files().close(handle);
  }
  // Reads at most 4096 bytes, which is enough for the short texts used here. A failed open gives
  // nullopt, while an empty file gives an empty string, so the tests can tell the two apart.
  std::optional<std::string> readThrough(std::string_view name) {
    const DosResult h = files().open(name, READ);
    if (h.failed()) return std::nullopt;
    const auto handle = static_cast<uint16_t>(h.value);
    std::string bytes(4096, '\0');
    const DosResult r =
        files().read(handle, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
    files().close(handle);
    // On success value is the number of bytes read; the cut removes the zero padding behind them.
    bytes.resize(r.value);
    return bytes;
  }
  // Looks at one directory level only, so a test that expects temporary files in a subdirectory
  // has to ask for that directory separately.
  std::vector<std::string> temporaryFilesIn(const fs::path& directory) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory))
      if (base::isTemporaryFileName(e.path().filename().string()))
        names.push_back(e.path().filename());
    return names;
  }

  // Declared before files_ so that it is destroyed after it: the layer still has its directory
  // when it cleans up after open handles.
  testing::ScratchDirectory scratch_;
  std::optional<DosFiles> files_;
};

// The same cases with the kernel's resolution and with the walk that stands
// in for it where the kernel has no openat2.
class DosFilesLinks : public DosFilesSafety, public ::testing::WithParamInterface<PathResolution> {
 protected:
  PathResolution resolution() const override { return GetParam(); }
};

// Every case plants one link that ends outside, then tries reading, appending, creating and making
// a directory through it. All four must fail, and both trees must compare equal to the snapshots
// taken just before.
TEST_P(DosFilesLinks, LinksOutOfTheRunDirectoryAreRefusedAndNothingOutsideChanges) {
  struct Case {
    const char* what;
    const char* dosName;
    std::function<void(const fs::path& run, const fs::path& outside)> plant;
  };
  const Case cases[] = {
      {"check directory", "check1\\03070905.wav",
       [](const fs::path& run, const fs::path&) {
         // A relative link target is resolved from the directory that holds the link, so from
         // "run" this leads to the sibling "outside".
         fs::create_directory_symlink("../outside", run / "check1");
       }},
      {"log", "listing.lst",
       [](const fs::path& run, const fs::path&) {
         fs::create_symlink("../outside/victim.txt", run / "listing.lst");
       }},
      {"pattern", "pattern2.wav",
       [](const fs::path& run, const fs::path&) {
         fs::create_symlink("../outside/victim.txt", run / "pattern2.wav");
       }},
      {"absolute link", "pattern3.wav",
       [](const fs::path& run, const fs::path& outside) {
         fs::create_symlink(outside / "victim.txt", run / "pattern3.wav");
       }},
      {"link below that climbs out", "sub\\pattern1.wav",
       [](const fs::path& run, const fs::path&) {
         fs::create_directory(run / "sub");
         // Seen from "run/sub", the first ".." arrives at "run" and the second leaves it. Counting
         // from "run" instead of from the link's own directory would misjudge such targets.
         fs::create_symlink("../../outside/victim.txt", run / "sub" / "pattern1.wav");
       }},
      {"link through a link inside", "check2\\victim.txt",
       [](const fs::path& run, const fs::path&) {
         // "check2" points at "away", which is a name inside "run"; only "away" itself leads out.
         // Checking just the first link's target would let this path through.
         fs::create_directory_symlink("../outside", run / "away");
         fs::create_directory_symlink("away", run / "check2");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(run(), outside());
    // The previous round deleted and remade "run", so this round needs a layer that starts on the
    // new directory with the new link in it.
    restart();
    const auto outsideBefore = treeContents(outside());
    const auto runBefore = treeContents(run());

    EXPECT_FALSE(readThrough(c.dosName).has_value());
    EXPECT_TRUE(appendTo(c.dosName, "appended").failed());
    EXPECT_TRUE(createWith(c.dosName, "RIFF....WAVE").failed());
    // Here the planted name is a parent in the path, so the layer has to pass through the link
    // before it could make anything.
    EXPECT_TRUE(files().makeDirectory(std::string(c.dosName) + "\\new").failed());

    EXPECT_EQ(treeContents(outside()), outsideBefore);
    EXPECT_EQ(treeContents(run()), runBefore) << "the links stay as they were";
    // A refused open or create must not leave a handle occupied.
    EXPECT_EQ(files().openHandleCount(), 0);
    // remove_all deletes symbolic links themselves and does not follow them, so clearing "run"
    // leaves "outside" intact for the next case.
    fs::remove_all(run());
    fs::create_directory(run());
  }
}

TEST_P(DosFilesLinks, LinksThatStayInsideAreFollowed) {
  fs::create_directories(run() / "logs");
  fs::create_directories(run() / "store");
  fs::create_directories(run() / "archive" / "c1");
  fs::create_directories(run() / "sub");
  writeText(run() / "logs" / "listing.lst", "abc");
  writeText(run() / "store" / "p1.wav", "old");
  fs::create_symlink("logs/listing.lst", run() / "listing.lst");
  fs::create_symlink("store/p1.wav", run() / "pattern1.wav");
  fs::create_directory_symlink("archive/c1", run() / "check1");
  // From "run/sub" the ".." only climbs to "run" and then goes down into "store". A rule that
  // refused every ".." would fail this test.
  fs::create_symlink("../store/p1.wav", run() / "sub" / "pattern2.wav");

  EXPECT_FALSE(appendTo("listing.lst", "de").failed());
  EXPECT_EQ(readText(run() / "logs" / "listing.lst"), "abcde");

  EXPECT_FALSE(createWith("pattern1.wav", "new").failed());
  EXPECT_EQ(readText(run() / "store" / "p1.wav"), "new") << "the link's target is replaced";
  EXPECT_TRUE(fs::is_symlink(run() / "pattern1.wav")) << "and the link stays";
  // The replacement is prepared where the real file lives, so "store" is the directory in which a
  // leftover would show.
  EXPECT_TRUE(temporaryFilesIn(run() / "store").empty());

  EXPECT_FALSE(createWith("check1\\03070905.wav", "check").failed());
  EXPECT_EQ(readText(run() / "archive" / "c1" / "03070905.wav"), "check");

  // Reads the same p1.wav that the create through pattern1.wav replaced above, hence "new" and not
  // "old".
  EXPECT_EQ(readThrough("sub\\pattern2.wav"), "new") << "a \"..\" that stays inside";
}

INSTANTIATE_TEST_SUITE_P(Resolution, DosFilesLinks,
                         ::testing::Values(PathResolution::Kernel, PathResolution::ComponentWalk),
                         resolutionName);

// A kernel without openat2 (or a sandbox that forbids it, as some container
// runtimes do): the layer notices and walks instead, as safely.
TEST_F(DosFilesSafety, WithoutOpenat2TheWalkTakesOver) {
  writeText(run() / "pattern1.wav", "inside");
  fs::create_symlink("../outside/victim.txt", run() / "pattern2.wav");
  // A link to its own directory, so that the path "here\pattern1.wav" can only be read by
  // following a link that stays inside.
  fs::create_directory_symlink(".", run() / "here");
  // A seccomp filter cannot be taken off again, so it is installed in a child process. files() has
  // not been used yet, which means the child builds its layer with the filter already active.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, because expectations failing in it would not reach
  // the parent's results: 0 is success, 1 a wrong answer, 3 no filter.
  if (child == 0) {
    // openat2 answers ENOSYS from here on, as on a kernel before 5.6.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The filter loads the system call number and compares it. If it is openat2, the jump skips 0
    // instructions and lands on the ENOSYS return; otherwise it skips 1 and lands on the allow.
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // Without the no-new-privileges flag the kernel refuses a filter from an unprivileged process,
    // so the flag has to be set first.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
      ::_exit(3);
    const bool inside = readThrough("here\\pattern1.wav") == std::optional<std::string>("inside");
    const bool refused = createWith("pattern2.wav", "RIFF").failed();
    ::_exit(inside && refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended by exiting, so this is checked before
  // WEXITSTATUS is used.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 3) << "no seccomp filter could be installed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a link inside followed, one out refused";
  EXPECT_EQ(readText(outside() / "victim.txt"), "the user's own");
}

// A plain open of a FIFO for reading blocks until a writer appears, so a layer that opened first
// and checked the type afterwards would hang here instead of failing.
TEST_F(DosFilesSafety, FifosDevicesAndSocketsAreNotFoundAndNeverWaitedOn) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
      {"character device",
       [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"socket",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path must leave room for a terminating zero. string::copy does not add one; it
         // comes from the zero-initialised address.
         if (p.string().size() >= sizeof address.sun_path) return false;
         p.string().copy(address.sun_path, sizeof address.sun_path - 1);
         // Binding is what creates the socket's entry in the directory, and the entry remains
         // after the descriptor is closed.
         const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         ::close(s);
         return bound;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path special = run() / "pattern1.wav";
    // Clears what the previous case made. In the first round there is nothing to remove, which is
    // not an error for fs::remove.
    fs::remove(special);
    if (!c.make(special)) {  // a device needs root
      std::cout << "not tried: a " << c.what << " cannot be made here\n";
      continue;
    }
    const DosResult read = files().open("pattern1.wav", READ);
    EXPECT_TRUE(read.failed());
    EXPECT_EQ(read.value, static_cast<uint32_t>(DosError::FileNotFound));
    EXPECT_EQ(files().open("pattern1.wav", WRITE).value,
              static_cast<uint32_t>(DosError::FileNotFound));
    EXPECT_TRUE(createWith("pattern1.wav", "RIFF").failed()) << "not replaced either";
    // An ordinary file as the source, so that the rename can fail only because of what stands at
    // the destination.
    testing::writeText(run() / "other.wav", "RIFF");
    EXPECT_TRUE(files().rename("other.wav", "pattern1.wav").failed()) << "nor renamed over";
    EXPECT_FALSE(fs::is_regular_file(special));
    EXPECT_EQ(files().openHandleCount(), 0);
  }
}

TEST_F(DosFilesSafety, NamesMatchWithoutRegardToCase) {
  writeText(run() / "PATTERN2.WAV", "upper");
  EXPECT_EQ(readThrough("pattern2.wav"), "upper");
  EXPECT_FALSE(createWith("pattern2.wav", "replaced").failed());
  // Comparing the whole tree shows both that the contents are new and that the old spelling is
  // kept with no "pattern2.wav" beside it.
  EXPECT_EQ(treeContents(run()), (std::map<std::string, std::string>{{"PATTERN2.WAV", "replaced"}}))
      << "the file of that name is replaced, not joined by a second";

  fs::create_directory(run() / "CHECK1");
  EXPECT_TRUE(files().makeDirectory("check1").failed()) << "it is there already";
  EXPECT_FALSE(createWith("check1\\03070905.wav", "check").failed());
  EXPECT_EQ(readText(run() / "CHECK1" / "03070905.wav"), "check");

  // Of several that differ only in case, the exact name, else the first in
  // byte order (capitals come first, as DOS would write the name).
  writeText(run() / "Listing.lst", "mixed");
  // The names first differ at the second byte, where 'I' (0x49) sorts before 'i' (0x69), so
  // LISTING.LST wins over Listing.lst. The files appear while the layer is already running, so
  // each lookup must see the directory as it is now.
  writeText(run() / "LISTING.LST", "upper");
  EXPECT_EQ(readThrough("listing.lst"), "upper");
  writeText(run() / "listing.lst", "exact");
  EXPECT_EQ(readThrough("listing.lst"), "exact");
}

TEST_F(DosFilesSafety, WriteProtectedFilesStayAsTheyAre) {
  const fs::path file = run() / "pattern2.wav";
  writeText(file, "old");
  writeText(run() / "pattern1.wav", "other");
  // Linux checks the directory's permissions, not the file's, for renaming over or removing a
  // file. The refusals below therefore have to come from the layer looking at the file's own mode.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  // The refusal must come from create itself, not from the later close, so that the program learns
  // of it before it writes.
  EXPECT_EQ(files().create("pattern2.wav", 0).value, static_cast<uint32_t>(DosError::AccessDenied));
  EXPECT_EQ(files().open("pattern2.wav", WRITE).value,
            static_cast<uint32_t>(DosError::AccessDenied));
  EXPECT_TRUE(files().rename("pattern1.wav", "pattern2.wav").failed());
  EXPECT_TRUE(files().remove("pattern2.wav").failed());
  EXPECT_EQ(readThrough("pattern2.wav"), "old") << "reading is still allowed";

  EXPECT_EQ(readText(file), "old");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(temporaryFilesIn(run()).empty());
}

TEST_F(DosFilesSafety, ACreatedFileTakesItsTargetsPlaceOnlyWhenClosed) {
  const fs::path file = run() / "pattern1.wav";
  writeText(file, "old contents");
  // Mode 0640 is set explicitly, so that finding it again after the close shows that the
  // replacement took over the old file's mode.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeText(run() / "pattern1.tmp", "the user's");  // the name an older version used

  const DosResult h = files().create("pattern1.wav", 0);
  ASSERT_FALSE(h.failed());
  const auto handle = static_cast<uint16_t>(h.value);
  // Seeking to the end returns the resulting position, so 0 means that the handle refers to an
  // empty file although the old contents are still on disk.
  EXPECT_EQ(files().seek(handle, 2, 0).value, 0u) << "the program sees an empty file";
  files().write(handle, {reinterpret_cast<const uint8_t*>("new"), 3});
  EXPECT_EQ(readText(file), "old contents") << "until the close";
  ASSERT_EQ(temporaryFilesIn(run()).size(), 1u) << "written beside the target";

  EXPECT_FALSE(files().close(handle).failed());
  EXPECT_EQ(readText(file), "new");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the permissions are kept";
  EXPECT_EQ(readText(run() / "pattern1.tmp"), "the user's");
  EXPECT_TRUE(temporaryFilesIn(run()).empty());
}

TEST_F(DosFilesSafety, AFailureKeepsTheOldFileAndRemovesTheTemporary) {
  struct Case {
    const char* what;
    // Receives the fixture as an argument because the cases act on its layer, and one of them
    // destroys that layer.
    std::function<void(DosFilesSafety&)> during;  // between create and close
    std::string expected;
  };
  const Case cases[] = {
      {"short write",
       [](DosFilesSafety& t) {
         // The disk is full only within this function, and the close follows after it. The layer
         // has to remember the short write in order to fail the close.
         testing::FullDisk full(100);
         const std::string block(400, 'x');
         t.files().write(DosFiles::FIRST_FILE_HANDLE,
                         {reinterpret_cast<const uint8_t*>(block.data()), block.size()});
       },
       "old"},
      {"failed sync of the file",
       [](DosFilesSafety& t) { t.files().setSyncFunction([](int) { return -1; }); }, "old"},
      {"never closed",
       [](DosFilesSafety& t) {
         t.files().write(DosFiles::FIRST_FILE_HANDLE, {reinterpret_cast<const uint8_t*>("n"), 1});
         // Destroying the layer with the file still open must discard the temporary file, not put
         // it in the target's place.
         t.restart();
       },
       "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new layer hands out handles from the first one again and is free of the sync function that
    // an earlier case installed.
    restart();
    writeText(run() / "pattern3.wav", "old");
    const DosResult h = files().create("pattern3.wav", 0);
    // The cases write to FIRST_FILE_HANDLE directly, so the create must have returned exactly that
    // handle.
    ASSERT_EQ(h.value, DosFiles::FIRST_FILE_HANDLE);
    c.during(*this);
    // files_ is tested first because calling files() after the "never closed" case would build a
    // new layer.
    if (files_ && files().openHandleCount() == 1) {
      EXPECT_TRUE(files().close(DosFiles::FIRST_FILE_HANDLE).failed());
    }
    EXPECT_EQ(treeContents(run()), (std::map<std::string, std::string>{{"pattern3.wav", "old"}}));
  }
}

TEST_F(DosFilesSafety, AFailedSyncOfTheDirectoryIsReportedWithTheNewFileInPlace) {
  writeText(run() / "pattern3.wav", "old");
  const std::string runPath = run().string();
  // The link under /proc/self/fd names what a descriptor refers to, so only the sync of "run"
  // itself fails while that of the file succeeds.
  files().setSyncFunction([&](int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)) == runPath ? -1 : 0;
  });
  EXPECT_TRUE(createWith("pattern3.wav", "new").failed());
  // By the time the directory is synced the rename has been done, so the failure is reported but
  // the old contents do not come back.
  EXPECT_EQ(treeContents(run()), (std::map<std::string, std::string>{{"pattern3.wav", "new"}}));
}

TEST_F(DosFilesSafety, EachChangedFileAndDirectoryIsSynced) {
  std::vector<std::string> synced;
  files().setSyncFunction([&](int fd) {
    synced.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string());
    return 0;
  });
  // Hands over the names collected so far and empties the list, so that each check sees only the
  // syncs since the one before.
  auto syncedSince = [&] { return std::exchange(synced, {}); };
  // Written without the layer, so it adds nothing to the recorded syncs.
  writeText(run() / "listing.lst", "");

  ASSERT_FALSE(createWith("pattern1.wav", "RIFF").failed());
  const std::vector<std::string> created = syncedSince();
  // The order matters: the contents must reach the disk before the rename makes them the target,
  // and the directory is synced afterwards so that the rename itself lasts.
  ASSERT_EQ(created.size(), 2u);
  EXPECT_TRUE(base::isTemporaryFileName(fs::path(created[0]).filename().string()))
      << created[0] << ": the temporary file before its rename";
  EXPECT_EQ(created[1], run().string()) << "then the directory that holds it";

  ASSERT_FALSE(appendTo("listing.lst", "\r\nentry").failed());
  // An append changes no directory entry, so the file alone is synced.
  EXPECT_EQ(syncedSince(), std::vector<std::string>{(run() / "listing.lst").string()});
  ASSERT_TRUE(readThrough("listing.lst").has_value());
  const DosResult unwritten = files().open("listing.lst", WRITE);
  files().close(static_cast<uint16_t>(unwritten.value));
  EXPECT_TRUE(syncedSince().empty()) << "nothing written, nothing to sync";

  ASSERT_FALSE(files().makeDirectory("check1").failed());
  // A new directory is an entry in its parent, so the parent is what has to be synced.
  EXPECT_EQ(syncedSince(), std::vector<std::string>{run().string()});
}

TEST_F(DosFilesSafety, TemporaryFilesOfAKilledRunAreGoneAfterTheNextStart) {
  writeText(run() / "pattern1.wav", "old");
  fs::create_directory(run() / "check1");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosFiles killed(run());
    const std::string samples(18476, 'k');
    for (const char* name : {"pattern1.wav", "check1\\03070905.wav"}) {
      // One file in the run directory and one in a subdirectory, so that the later cleanup has to
      // reach both levels.
      const DosResult h = killed.create(name, 0);
      killed.write(static_cast<uint16_t>(h.value),
                   {reinterpret_cast<const uint8_t*>(samples.data()), samples.size()});
    }
    ::raise(SIGKILL);  // before either file is closed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Confirms that the child died from a signal. A normal exit could have run cleanup code and left
  // nothing to test.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(temporaryFilesIn(run()).size(), 1u);
  ASSERT_EQ(temporaryFilesIn(run() / "check1").size(), 1u);

  // What is not a stale temporary file of ours stays: the user's look-alikes,
  // and the temporary file that a machine still running holds.
  for (const char* name : {"pattern1.tmp", ".kelvarin-short.tmp", ".kelvarin-ABCDEFGH.tmp"})
    writeText(run() / name, "the user's");
  DosFiles running(run());
  const DosResult held = running.create("pattern2.wav", 0);
  ASSERT_FALSE(held.failed());

  // The next start of a machine in the run directory.
  const Machine next(std::make_unique<VirtualClock>(parseDateTime("2001-03-07 09:05:00")),
                     MachineOptions{run()});
  EXPECT_EQ(readText(run() / "pattern1.wav"), "old");
  EXPECT_TRUE(fs::is_empty(run() / "check1"));
  // The look-alikes are still present but do not match the temporary name pattern, so the one name
  // counted is the file held open by "running".
  EXPECT_EQ(temporaryFilesIn(run()).size(), 1u) << "the running machine's";
  for (const char* name : {"pattern1.tmp", ".kelvarin-short.tmp", ".kelvarin-ABCDEFGH.tmp"})
    EXPECT_EQ(readText(run() / name), "the user's") << name;
  // The close needs its temporary file to still exist, so its success shows that the second start
  // did not disturb the first machine's work.
  EXPECT_FALSE(running.close(static_cast<uint16_t>(held.value)).failed());
  EXPECT_TRUE(fs::exists(run() / "pattern2.wav"));
}

}  // namespace
}  // namespace kelvarin::platform
