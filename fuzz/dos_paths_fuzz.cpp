// DOS file calls with any names and arguments, on a run directory laid out
// with what a shared directory can hold (links that stay inside and links
// that lead out, a FIFO, names in capitals, a write-protected file), beside a
// directory of the user's. Whatever the calls: nothing outside the run
// directory changes, no call blocks, a handle given is a real one, and once
// the files are gone no temporary file is left.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "base/temporary_files.hpp"
#include "platform/dos_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace p = kelvarin::platform;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry beneath `top`, not through links, with its bytes or its target.
std::map<std::string, std::string> contents(const fs::path& top) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    std::string& what = found[fs::relative(entry.path(), top).string()];
    if (entry.is_symlink()) {
      what = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      what.assign(std::istreambuf_iterator<char>(in), {});
    }
    what += " mode " + std::to_string(static_cast<int>(entry.symlink_status().permissions()));
  }
  return found;
}

struct Tree {
  fs::path top, run, outside;
  std::map<std::string, std::string> outsideBefore;
};

// In memory where there is /dev/shm: every created file is synced.
const Tree& tree() {
  static const Tree t = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string name = (base / "kelvarin-fuzz-XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    Tree made{name, fs::path(name) / "run", fs::path(name) / "outside", {}};
    fs::create_directories(made.outside / "inner");
    writeFile(made.outside / "victim.txt", "the user's own");
    writeFile(made.outside / "inner" / "log.txt", "the user's log");
    made.outsideBefore = contents(made.outside);
    return made;
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] {
             std::error_code ignored;
             fs::permissions(tree().run, fs::perms::owner_all, fs::perm_options::add, ignored);
             fs::remove_all(tree().top, ignored);
           }) == 0;
  }();
  static_cast<void>(removedAtExit);
  return t;
}

void layOutRun(const Tree& t) {
  std::error_code ignored;
  fs::permissions(t.run, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(t.run, ignored);
  fs::create_directories(t.run / "sub" / "deep");
  fs::create_directories(t.run / "CHECK1");
  writeFile(t.run / "pattern1.wav", "RIFF one");
  writeFile(t.run / "PATTERN2.WAV", "RIFF two");
  writeFile(t.run / "listing.lst", "\r\nStart:");
  writeFile(t.run / "ro.wav", "protected");
  fs::permissions(t.run / "ro.wav", fs::perms::owner_read);
  fs::create_directory_symlink("../outside", t.run / "out");
  fs::create_directory_symlink("sub", t.run / "in");
  fs::create_directory_symlink("../../outside/inner", t.run / "sub" / "deep" / "away");
  fs::create_symlink("../outside/victim.txt", t.run / "victim.wav");
  fs::create_symlink(t.outside / "victim.txt", t.run / "abs.wav");
  fs::create_symlink("../pattern1.wav", t.run / "sub" / "up.wav");
  fs::create_symlink("loop.wav", t.run / "loop.wav");
  fs::create_symlink("missing.wav", t.run / "dangling.wav");
  fs::create_symlink("out/inner/log.txt", t.run / "check2");
  ::mkfifo((t.run / "fifo.wav").c_str(), 0666);
}

// The input, read from the front.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return rest_.empty(); }
  uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Up to a NUL byte or 64 bytes; NUL bytes inside a DOS name end it, as DOS reads it.
  std::string name() {
    const size_t end = std::min(rest_.find('\0'), std::min<size_t>(rest_.size(), 64));
    std::string n(rest_.substr(0, end));
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    return n;
  }

 private:
  std::string_view rest_;
};

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "dos_paths: %s\n", what);
    std::abort();
  }
}

uint16_t handleOf(const p::DosResult& r) {
  check(r.value >= p::DosFiles::FIRST_FILE_HANDLE && r.value < p::DosFiles::HANDLE_COUNT,
        "a handle that is none");
  return static_cast<uint16_t>(r.value);
}

void runCalls(p::DosFiles& files, Reader& in) {
  uint8_t buffer[256] = {};
  for (int call = 0; call < 64 && !in.empty(); ++call) {
    const uint8_t op = in.byte();
    const auto handle = static_cast<uint16_t>(in.byte() % (p::DosFiles::HANDLE_COUNT + 2));
    switch (op % 9) {
      case 0:
        if (const auto r = files.create(in.name(), op >> 4 & 1); !r.failed()) handleOf(r);
        break;
      case 1:
        if (const auto r = files.open(in.name(), op >> 4); !r.failed()) handleOf(r);
        break;
      case 2:
        files.close(handle);
        break;
      case 3:
        files.write(handle, {buffer, static_cast<size_t>(op >> 3)});
        break;
      case 4:
        files.read(handle, {buffer, sizeof buffer});
        break;
      case 5:
        files.seek(handle, op >> 4 & 3, static_cast<int8_t>(in.byte()));
        break;
      case 6:
        files.makeDirectory(in.name());
        break;
      case 7:
        files.remove(in.name());
        break;
      case 8: {
        const std::string from = in.name();
        files.rename(from, in.name());
        break;
      }
    }
  }
}

bool temporaryFileLeft(const fs::path& run) {
  for (const auto& entry : fs::recursive_directory_iterator(run))
    if (kelvarin::base::isTemporaryFileName(entry.path().filename().string())) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& t = tree();
  layOutRun(t);
  Reader in(data, size);
  const auto resolution =
      (in.byte() & 1) ? p::PathResolution::ComponentWalk : p::PathResolution::Kernel;
  {
    p::DosFiles files(t.run, resolution);
    runCalls(files, in);
  }
  check(contents(t.outside) == t.outsideBefore, "a file outside the run directory changed");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.top)) ++entries;
  check(entries == 2, "something was made beside the run directory");
  check(!temporaryFileLeft(t.run), "a temporary file was left");
  return 0;
}
