// What one live stream costs kelvarin-listen, with 3 and with 64 patterns, and how
// soon it tells of a sound.
//
// BM_ScoreBlock: the detection's own work per 3-second block (the kernel runs for
// every group of three patterns and the scores), as the share of one core that it
// takes at the real pace: CPU time per block / 3 s.
//
// BM_DetectStream: a Detector on two minutes of noise with a planted sound every
// 7.3 s, fed in device periods, without and with early hearing, alternately five
// times: the share of one core each takes at the real pace (medians), and their
// ratio.
//
// BM_LiveStream: the built kelvarin-listen on a recording played at the real pace
// (--realtime, which delivers its samples in device periods as a capture device
// does) for KELVARIN_LISTEN_BENCH_SECONDS (default 60): the CPU the whole process
// used (getrusage of the child: every thread, the start-up included) as % of one
// core over the run; the same for the steady run alone (core_percent_steady, from
// the kernel's count of every thread's CPU time from 5 s in until 2 s before the end,
// with the threads' wake-ups a second); its peak memory; and the latency from each
// planted sound's end to its heard event and to its occurrence event (median and
// largest). core_percent_ratio is the process's share over the detection's own,
// measured in the same run. With KELVARIN_LISTEN_REFERENCE naming another
// kelvarin-listen (an older build), BM_LiveStreamReference runs that one the same
// way, for ratios in one run: --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true.
//
// BM_Recording: the same on recordings of one's own (KELVARIN_LISTEN_BENCH_RECORDINGS:
// PATTERN=RECORDING pairs, separated by spaces), where the sounds are the occurrences
// kelvarin-scan finds: the latencies from their ends, how many were heard early, and
// how many early events were withdrawn; with KELVARIN_LISTEN_BENCH_METHOD=spectrum, by
// the spectrum method.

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
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "detect/block_scorer.hpp"
#include "detect/detector.hpp"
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

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A sound every 7.3 s, of the patterns in turn, at no fixed place in a block.
std::vector<uint8_t> plantedRecording(const std::vector<std::vector<uint8_t>>& sounds,
                                      double seconds, std::vector<size_t>* starts = nullptr) {
  std::vector<uint8_t> recording = noise(static_cast<size_t>(seconds * SAMPLE_RATE), 7);
  const size_t every = static_cast<size_t>(7.3 * SAMPLE_RATE);
  size_t planted = 0;
  for (size_t at = SAMPLE_RATE; at + N < recording.size(); at += every, ++planted) {
    const std::vector<uint8_t>& sound = sounds[planted % sounds.size()];
    std::copy(sound.begin(), sound.end(), recording.begin() + static_cast<std::ptrdiff_t>(at));
    if (starts) starts->push_back(at);
  }
  return recording;
}

std::vector<std::vector<uint8_t>> patternSounds(size_t count) {
  std::vector<std::vector<uint8_t>> sounds;
  for (size_t p = 0; p < count; ++p) sounds.push_back(noise(N, static_cast<uint32_t>(100 + p)));
  return sounds;
}

double detectorCoreShare(const std::vector<detect::DetectorPattern>& patterns,
                         const std::vector<uint8_t>& recording, detect::EarlyHearing early) {
  detect::Detector detector(patterns, early);
  constexpr size_t PERIOD = 256;
  const double before = threadCpuSeconds();
  for (size_t from = 0; from < recording.size(); from += PERIOD) {
    benchmark::DoNotOptimize(detector.feed(
        std::span(recording).subspan(from, std::min(PERIOD, recording.size() - from))));
  }
  benchmark::DoNotOptimize(detector.finish());
  const double streamSeconds = static_cast<double>(recording.size()) / SAMPLE_RATE;
  return 100.0 * (threadCpuSeconds() - before) / streamSeconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_DetectStream(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::vector<std::vector<uint8_t>> sounds = patternSounds(count);
  std::vector<detect::DetectorPattern> patterns;
  for (const auto& sound : sounds) patterns.push_back({"p", bitsOf(sound), DEFAULT_THRESHOLD});
  const std::vector<uint8_t> recording = plantedRecording(sounds, 120);
  std::vector<double> off, on;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      off.push_back(detectorCoreShare(patterns, recording, detect::EarlyHearing::Off));
      on.push_back(detectorCoreShare(patterns, recording, detect::EarlyHearing::On));
    }
  }
  state.counters["core_percent_off"] = median(off);
  state.counters["core_percent_early"] = median(on);
  state.counters["early_ratio"] = median(on) / median(off);
}
BENCHMARK(BM_DetectStream)
    ->ArgName("patterns")
    ->Arg(3)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
  if (line[at] == '[') return line.substr(at, line.find(']', at) - at + 1);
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

struct ProcessRun {
  double corePercent = 0;
  double steadyCorePercent = 0;
  double steadyWakeupsPerSecond = 0;
  double maxRssMegabytes = 0;
  std::vector<std::string> lines;  // its events
};

// The program run to its end with its standard output read; `seconds`: how long it is
// meant to run, for the steady stretch (none: not measured).
ProcessRun runProcess(std::vector<std::string> argv, std::optional<double> seconds = {}) {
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
  const auto steadyFrom = began + Seconds(5), steadyTo = began + Seconds(seconds.value_or(0) - 2);
  std::optional<std::pair<std::chrono::steady_clock::time_point, ThreadTimes>> first, last;
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd ready{output[0], POLLIN, 0};
    poll(&ready, 1, 100);
    const auto now = std::chrono::steady_clock::now();
    if (seconds && !first && now >= steadyFrom) first.emplace(now, threadTimes(child));
    if (seconds && !last && now >= steadyTo) last.emplace(now, threadTimes(child));
    if ((ready.revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(output[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = Seconds(std::chrono::steady_clock::now() - began).count();
  ProcessRun run;
  auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.corePercent = 100.0 * (cpu(usage.ru_utime) + cpu(usage.ru_stime)) / wall;
  if (first && last) {
    const double steadyWall = Seconds(last->first - first->first).count();
    run.steadyCorePercent = 100.0 * (last->second.seconds - first->second.seconds) / steadyWall;
    run.steadyWakeupsPerSecond = (last->second.wakeups - first->second.wakeups) / steadyWall;
  }
  run.maxRssMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

// A sound in the stream, in seconds.
struct Sound {
  double start = 0, end = 0;
};

// How soon the listener told of each sound (its events say where in the stream and
// when on the wall clock): from the sound's end.
struct Latencies {
  std::vector<double> heardMs, occurrenceMs;
  size_t sounds = 0, heardEarly = 0, withdrawn = 0, occurrences = 0;
};

Latencies latenciesOf(const std::vector<std::string>& lines, const std::vector<Sound>& sounds) {
  Latencies result;
  result.sounds = sounds.size();
  // The wall time of stream position 0, from any event that gives both.
  std::optional<double> wallOfZero;
  for (const std::string& line : lines) {
    if (!field(line, "start_seconds").empty()) {
      wallOfZero = epochMilliseconds(field(line, "start")) -
                   1000.0 * std::atof(field(line, "start_seconds").c_str());
      break;
    }
  }
  if (!wallOfZero) return result;
  auto soundOf = [&sounds](double startSeconds) -> std::optional<size_t> {
    for (size_t i = 0; i < sounds.size(); ++i) {
      if (std::abs(sounds[i].start - startSeconds) < sounds[i].end - sounds[i].start) return i;
    }
    return std::nullopt;
  };
  std::map<size_t, double> firstHeard, firstOccurrence;
  for (const std::string& line : lines) {
    const std::string kind = field(line, "event");
    if (kind == "withdrawn") ++result.withdrawn;
    if (kind != "heard" && kind != "occurrence") continue;
    if (kind == "occurrence") ++result.occurrences;
    const std::optional<size_t> sound = soundOf(std::atof(field(line, "start_seconds").c_str()));
    if (!sound) continue;
    const double end = *wallOfZero + 1000.0 * sounds[*sound].end;
    auto& first = kind == "heard" ? firstHeard : firstOccurrence;
    if (!first.contains(*sound)) first[*sound] = epochMilliseconds(field(line, "time")) - end;
  }
  // Heard early: its heard event came before its occurrence did.
  for (const auto& [sound, ms] : firstHeard) {
    result.heardMs.push_back(ms);
    if (firstOccurrence.contains(sound) && ms < firstOccurrence[sound]) ++result.heardEarly;
  }
  for (const auto& [sound, ms] : firstOccurrence) result.occurrenceMs.push_back(ms);
  return result;
}

void report(benchmark::State& state, const Latencies& latencies) {
  auto put = [&state](const std::string& name, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    state.counters[name + "_ms_median"] = values[values.size() / 2];
    state.counters[name + "_ms_max"] = values.back();
  };
  put("heard", latencies.heardMs);
  put("occurrence", latencies.occurrenceMs);
  state.counters["sounds"] = static_cast<double>(latencies.sounds);
  state.counters["heard_early"] = static_cast<double>(latencies.heardEarly);
  state.counters["occurrences"] = static_cast<double>(latencies.occurrences);
  state.counters["withdrawn"] = static_cast<double>(latencies.withdrawn);
}

std::filesystem::path benchFolder() {
  std::string folder = "kelvarin-listen-bench-";
  folder += std::to_string(getpid());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / folder;
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::string> listenAtTheRealPace(std::vector<std::string> patterns,
                                             const std::string& recording) {
  std::vector<std::string> argv{KELVARIN_LISTEN_PATH};
  argv.insert(argv.end(), patterns.begin(), patterns.end());
  for (const char* option : {"--input", "", "--realtime", "--status-every", "0"}) {
    argv.push_back(*option ? option : recording);
  }
  return argv;
}

double benchSeconds() {
  const char* configured = std::getenv("KELVARIN_LISTEN_BENCH_SECONDS");
  return configured ? std::atof(configured) : 60.0;
}

void liveStream(benchmark::State& state, const std::string& listener) {
  const auto count = static_cast<size_t>(state.range(0));
  const std::filesystem::path dir = benchFolder();
  const std::vector<std::vector<uint8_t>> sounds = patternSounds(count);
  std::vector<std::string> files;
  for (size_t p = 0; p < count; ++p) {
    std::string name = "p";
    name += std::to_string(p);
    name += ".wav";
    files.push_back((dir / name).string());
    writeCardWav(files.back(), sounds[p]);
  }
  std::vector<size_t> planted;
  const double seconds = benchSeconds();
  writeCardWav(dir / "recording.wav", plantedRecording(sounds, seconds, &planted));
  std::vector<std::string> argv = listenAtTheRealPace(files, (dir / "recording.wav").string());
  argv[0] = listener;
  ProcessRun run;
  for (auto _ : state) run = runProcess(argv, seconds);
  std::filesystem::remove_all(dir);
  std::vector<Sound> plantedSounds;
  for (size_t at : planted) {
    const double start = static_cast<double>(at) / SAMPLE_RATE;
    plantedSounds.push_back({start, start + 3.0});
  }
  report(state, latenciesOf(run.lines, plantedSounds));
  state.counters["core_percent"] = run.corePercent;
  state.counters["core_percent_steady"] = run.steadyCorePercent;
  state.counters["wakeups_per_s_steady"] = run.steadyWakeupsPerSecond;
  state.counters["core_percent_ratio"] = run.corePercent / coreShareOfOneBlock(count);
  state.counters["max_rss_MB"] = run.maxRssMegabytes;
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

// KELVARIN_LISTEN_BENCH_METHOD=spectrum: BM_Recording with --method spectrum.
std::vector<std::string> methodArguments() {
  const char* method = std::getenv("KELVARIN_LISTEN_BENCH_METHOD");
  if (method == nullptr || *method == 0) return {};
  return {"--method", method};
}

// The occurrences kelvarin-scan finds in a recording.
std::vector<Sound> scannedSounds(const std::string& pattern, const std::string& recording) {
  std::vector<std::string> argv{KELVARIN_SCAN_PATH, "--format", "jsonl", "--no-header",
                                "--no-progress"};
  for (const std::string& argument : methodArguments()) argv.push_back(argument);
  argv.insert(argv.end(), {pattern, recording});
  const ProcessRun scan = runProcess(argv);
  std::vector<Sound> sounds;
  for (const std::string& line : scan.lines) {
    const std::string start = field(line, "start_seconds");
    if (!start.empty()) {
      sounds.push_back({std::atof(start.c_str()), std::atof(field(line, "end_seconds").c_str())});
    }
  }
  return sounds;
}

void BM_Recording(benchmark::State& state, std::string pattern, std::string recording) {
  const std::vector<Sound> sounds = scannedSounds(pattern, recording);
  std::vector<std::string> argv = listenAtTheRealPace({pattern}, recording);
  const std::vector<std::string> method = methodArguments();
  argv.insert(argv.begin() + 1, method.begin(), method.end());
  ProcessRun run;
  for (auto _ : state) run = runProcess(argv);
  report(state, latenciesOf(run.lines, sounds));
  state.counters["core_percent"] = run.corePercent;
}

}  // namespace
}  // namespace kelvarin

int main(int argc, char** argv) {
  kelvarin::liveStreamBenchmark("BM_LiveStream", KELVARIN_LISTEN_PATH);
  if (const char* reference = std::getenv("KELVARIN_LISTEN_REFERENCE")) {
    kelvarin::liveStreamBenchmark("BM_LiveStreamReference", reference);
  }
  if (const char* recordings = std::getenv("KELVARIN_LISTEN_BENCH_RECORDINGS")) {
    std::istringstream pairs(recordings);
    for (std::string pair; pairs >> pair;) {
      const size_t equals = pair.find('=');
      if (equals == std::string::npos) continue;
      const std::string pattern = pair.substr(0, equals), recording = pair.substr(equals + 1);
      std::string name = "BM_Recording/";
      name += std::filesystem::path(recording).stem().string();
      benchmark::RegisterBenchmark(name.c_str(), kelvarin::BM_Recording, pattern, recording)
          ->Iterations(1)
          ->Unit(benchmark::kSecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
