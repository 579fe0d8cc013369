// What one live stream costs kelvarin-listen, with 3 and with 64 patterns.
//
// BM_ScoreBlock: the detection's own work per 3-second block (the kernel runs for
// every group of three patterns and the scores), as the share of one core that it
// takes at the real pace: CPU time per block / 3 s.
//
// BM_LiveStream: the built kelvarin-listen on a recording played at the real pace
// (--realtime) for KELVARIN_LISTEN_BENCH_SECONDS (default 60): the CPU the whole
// process used (getrusage of the child: every thread, the start-up included) as % of
// one core over the run; the same for the steady run alone (core_percent_steady, from
// the kernel's count of every thread's CPU time from 5 s in until 2 s before the end,
// with the threads' wake-ups a second); its peak memory; and the latency from each
// planted sound's end to its occurrence event (median and largest).
// core_percent_ratio is the process's share over the detection's own, measured in
// the same run. With KELVARIN_LISTEN_REFERENCE naming another kelvarin-listen (an
// older build), BM_LiveStreamReference runs that one the same way, for ratios in
// one run: --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "detect/block_scorer.hpp"
#include "detect/patterns.hpp"

namespace kelvarin {
namespace {

constexpr size_t N = PATTERN_SAMPLES;

std::vector<uint8_t> noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(count);
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random());
  return samples;
}

engine::SlopeBits bitsOf(const std::vector<uint8_t>& samples) {
  return detect::preparePattern(std::span<const uint8_t, N>(samples.data(), N)).bits;
}

double coreShareOfOneBlock(size_t patterns) {
  std::vector<engine::SlopeBits> bits;
  for (size_t p = 0; p < patterns; ++p)
    bits.push_back(bitsOf(noise(N, static_cast<uint32_t>(p + 1))));
  const detect::BlockScorer scorer(bits);
  const engine::SlopeBits older = bitsOf(noise(N, 1000)), newest = bitsOf(noise(N, 1001));
  scorer.score(0, older, newest);  // the plan and the patterns' spectra
  constexpr int BLOCKS = 20;
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  for (int b = 0; b < BLOCKS; ++b) benchmark::DoNotOptimize(scorer.score(b, older, newest));
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  const double seconds = static_cast<double>(after.tv_sec - before.tv_sec) +
                         static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
  return 100.0 * seconds / BLOCKS / 3.0;
}

void BM_ScoreBlock(benchmark::State& state) {
  const auto patterns = static_cast<size_t>(state.range(0));
  double share = 0;
  for (auto _ : state) share = coreShareOfOneBlock(patterns);
  state.counters["core_percent"] = share;
}
BENCHMARK(BM_ScoreBlock)->ArgName("patterns")->Arg(3)->Arg(64)->Unit(benchmark::kMillisecond);

void writeCardWav(const std::filesystem::path& path, const std::vector<uint8_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto size = static_cast<uint32_t>(samples.size());
  out.write("RIFF", 4);
  put(36 + size, 4);
  out.write("WAVEfmt ", 8);
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(6144, 4);
  put(6144, 4);
  put(1, 2);
  put(8, 2);
  out.write("data", 4);
  put(size, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), size);
}

// "2024-05-01T21:20:17.930+02:00" as milliseconds since the epoch.
double epochMilliseconds(const std::string& iso) {
  std::tm time{};
  int millis = 0, offsetHours = 0, offsetMinutes = 0;
  char sign = '+';
  std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &time.tm_year, &time.tm_mon,
              &time.tm_mday, &time.tm_hour, &time.tm_min, &time.tm_sec, &millis, &sign,
              &offsetHours, &offsetMinutes);
  time.tm_year -= 1900;
  time.tm_mon -= 1;
  const double offset = (sign == '-' ? -1 : 1) * (offsetHours * 3600.0 + offsetMinutes * 60.0);
  return (static_cast<double>(timegm(&time)) - offset) * 1000.0 + millis;
}

std::string field(const std::string& line, const std::string& name) {
  std::string key = "\"";
  key += name;
  key += "\":";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

// CPU time and wake-ups of every thread of a process so far, from /proc.
struct ThreadTimes {
  double seconds = 0;
  double wakeups = 0;
};

ThreadTimes threadTimes(pid_t process) {
  ThreadTimes times;
  const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "schedstat");
    double nanoseconds = 0, waiting = 0, slices = 0;
    if (in >> nanoseconds >> waiting >> slices) {
      times.seconds += nanoseconds / 1e9;
      times.wakeups += slices;
    }
  }
  return times;
}

struct LiveRun {
  double corePercent = 0;
  double steadyCorePercent = 0;
  double steadyWakeupsPerSecond = 0;
  double maxRssMegabytes = 0;
  std::vector<double> latenciesMs;
  size_t occurrences = 0;
};

LiveRun runListener(const std::string& listener, size_t patternCount, double seconds) {
  std::string folder = "kelvarin-listen-bench-";
  folder += std::to_string(getpid());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / folder;
  std::filesystem::create_directories(dir);
  std::vector<std::vector<uint8_t>> patterns;
  std::vector<std::string> argv{listener};
  for (size_t p = 0; p < patternCount; ++p) {
    patterns.push_back(noise(N, static_cast<uint32_t>(100 + p)));
    std::string name = "p";
    name += std::to_string(p);
    name += ".wav";
    const std::filesystem::path file = dir / name;
    writeCardWav(file, patterns.back());
    argv.push_back(file.string());
  }
  // A planted sound every 7.3 s, of the patterns in turn, at no fixed place in a block.
  std::vector<uint8_t> recording = noise(static_cast<size_t>(seconds * SAMPLE_RATE), 7);
  const size_t every = static_cast<size_t>(7.3 * SAMPLE_RATE);
  size_t planted = 0;
  for (size_t at = SAMPLE_RATE; at + N < recording.size(); at += every, ++planted) {
    const std::vector<uint8_t>& sound = patterns[planted % patterns.size()];
    std::copy(sound.begin(), sound.end(), recording.begin() + static_cast<std::ptrdiff_t>(at));
  }
  writeCardWav(dir / "recording.wav", recording);
  for (const char* option : {"--input", "", "--realtime", "--status-every", "0"}) {
    argv.push_back(*option ? option : (dir / "recording.wav").string());
  }

  int output[2];
  if (pipe(output) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(output[1]);
  const auto began = std::chrono::steady_clock::now();
  using Seconds = std::chrono::duration<double>;
  const auto steadyFrom = began + Seconds(5), steadyTo = began + Seconds(seconds - 2);
  std::optional<std::pair<std::chrono::steady_clock::time_point, ThreadTimes>> first, last;
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd ready{output[0], POLLIN, 0};
    poll(&ready, 1, 100);
    const auto now = std::chrono::steady_clock::now();
    if (!first && now >= steadyFrom) first.emplace(now, threadTimes(child));
    if (!last && now >= steadyTo) last.emplace(now, threadTimes(child));
    if ((ready.revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(output[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::filesystem::remove_all(dir);

  LiveRun run;
  auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.corePercent = 100.0 * (cpu(usage.ru_utime) + cpu(usage.ru_stime)) / wall;
  if (first && last) {
    const double steadyWall = Seconds(last->first - first->first).count();
    run.steadyCorePercent = 100.0 * (last->second.seconds - first->second.seconds) / steadyWall;
    run.steadyWakeupsPerSecond = (last->second.wakeups - first->second.wakeups) / steadyWall;
  }
  run.maxRssMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = text.substr(from, end - from);
    if (field(line, "event") != "occurrence") continue;
    ++run.occurrences;
    // The sound ended 3 s after its start; the event went out at its time.
    const double soundEnd = epochMilliseconds(field(line, "start")) + 3000.0;
    run.latenciesMs.push_back(epochMilliseconds(field(line, "time")) - soundEnd);
  }
  return run;
}

void liveStream(benchmark::State& state, const std::string& listener) {
  const auto patterns = static_cast<size_t>(state.range(0));
  const char* configured = std::getenv("KELVARIN_LISTEN_BENCH_SECONDS");
  const double seconds = configured ? std::atof(configured) : 60.0;
  LiveRun run;
  for (auto _ : state) run = runListener(listener, patterns, seconds);
  std::vector<double> latencies = run.latenciesMs;
  std::sort(latencies.begin(), latencies.end());
  state.counters["core_percent"] = run.corePercent;
  state.counters["core_percent_steady"] = run.steadyCorePercent;
  state.counters["wakeups_per_s_steady"] = run.steadyWakeupsPerSecond;
  state.counters["core_percent_ratio"] = run.corePercent / coreShareOfOneBlock(patterns);
  state.counters["max_rss_MB"] = run.maxRssMegabytes;
  state.counters["occurrences"] = static_cast<double>(run.occurrences);
  if (!latencies.empty()) {
    state.counters["latency_ms_median"] = latencies[latencies.size() / 2];
    state.counters["latency_ms_max"] = latencies.back();
  }
}
void liveStreamBenchmark(const char* name, std::string listener) {
  benchmark::RegisterBenchmark(name,
                               [listener](benchmark::State& state) { liveStream(state, listener); })
      ->ArgName("patterns")
      ->Arg(3)
      ->Arg(64)
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) {
  kelvarin::liveStreamBenchmark("BM_LiveStream", KELVARIN_LISTEN_PATH);
  if (const char* reference = std::getenv("KELVARIN_LISTEN_REFERENCE")) {
    kelvarin::liveStreamBenchmark("BM_LiveStreamReference", reference);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
