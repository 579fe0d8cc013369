// What the DOS layer's safety costs a block: a check file (create, write
// 18,476 bytes, close: temporary file, sync, rename, directory sync) and a log
// entry (open, append, close: sync), each with the real fsync and with the
// syncs left out, in a directory beside the build (the disk the program's run
// directory would be on). The foreground has 3 s for a block.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.hpp"

namespace kelvarin::platform {
namespace {

namespace fs = std::filesystem;

class RunDirectory {
 public:
  RunDirectory() : path_(fs::current_path() / ("dos-files-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path_ / "check1");
  }
  ~RunDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void withSyncs(DosFiles& files, bool sync) {
  if (!sync) files.setSyncFunction([](int) { return 0; });
}

void BM_CheckFile(benchmark::State& state) {
  RunDirectory run;
  DosFiles files(run.path());
  withSyncs(files, state.range(0) != 0);
  const std::vector<uint8_t> block(18476, 0x80);
  for (auto _ : state) {
    const auto handle = static_cast<uint16_t>(files.create("check1\\03070905.wav", 0).value);
    files.write(handle, block);
    benchmark::DoNotOptimize(files.close(handle));
  }
}
BENCHMARK(BM_CheckFile)->ArgName("synced")->Arg(1)->Arg(0)->UseRealTime();

void BM_LogEntry(benchmark::State& state) {
  RunDirectory run;
  DosFiles files(run.path());
  withSyncs(files, state.range(0) != 0);
  files.close(static_cast<uint16_t>(files.create("listing.lst", 0).value));
  const std::string entry = "\r\n          9:05    7 Mar 2001   Pattern-1";
  for (auto _ : state) {
    const auto handle = static_cast<uint16_t>(files.open("listing.lst", 1).value);
    files.seek(handle, 2, 0);
    files.write(handle, {reinterpret_cast<const uint8_t*>(entry.data()), entry.size()});
    benchmark::DoNotOptimize(files.close(handle));
  }
}
BENCHMARK(BM_LogEntry)->ArgName("synced")->Arg(1)->Arg(0)->UseRealTime();

}  // namespace
}  // namespace kelvarin::platform

BENCHMARK_MAIN();
