// The captured audio's capacity, and a recording handed over at its pace: only when
// detection waits for a position, and soon enough that every sound is heard within
// half a second of its end, with the occurrences a scan finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "captured_audio.hpp"
#include "detect/detector.hpp"
#include "detect/patterns.hpp"
#include "live_detection.hpp"
#include "paced_delivery.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::listen {
namespace {

constexpr size_t N = PATTERN_SAMPLES;

using testing::noise;

// However short the hand-overs (a device read as soon as a little came), the audio
// holds its full count of samples before it drops any, and gives them back in order
// with their stamps.
TEST(CapturedAudio, HoldsItsSamplesWhateverTheSizeOfTheHandOvers) {
  const WallClock::time_point heard = WallClock::from_time_t(1'000'000'000);
  for (const size_t piece : {size_t{64}, size_t{100}, size_t{1024}, size_t{2048}}) {
    SCOPED_TRACE(piece);
    CapturedAudio audio;
    const size_t capacity = audio.capacity();
    ASSERT_EQ(capacity, CapturedAudio::DEFAULT_SAMPLES);
    const size_t fit = capacity / piece;
    const std::vector<uint8_t> samples = noise((fit + 2) * piece, static_cast<uint32_t>(piece));
    for (size_t at = 0; at < samples.size(); at += piece) {
      audio.deliver(std::span(samples).subspan(at, piece), heard + std::chrono::seconds(at));
    }
    // What came beyond the capacity was dropped, nothing before it.
    EXPECT_EQ(audio.droppedSamples(), 2 * piece);
    EXPECT_EQ(audio.overruns(), 1u);

    std::vector<uint8_t> taken;
    std::array<CapturedChunk, 16> chunks;
    uint64_t next = 0;
    for (size_t count; (count = audio.take(chunks)) > 0;) {
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(chunks[i].firstSample, next);
        // Pieces longer than a chunk are split; each chunk is timed from its piece.
        const uint64_t pieceStart = next / piece * piece;
        EXPECT_EQ(chunks[i].heardAt,
                  heard + std::chrono::seconds(pieceStart) +
                      std::chrono::duration_cast<WallClock::duration>(
                          std::chrono::duration<double>((next - pieceStart) / 6144.0)));
        taken.insert(taken.end(), chunks[i].view().begin(), chunks[i].view().end());
        next += chunks[i].count;
      }
    }
    EXPECT_EQ(taken.size(), fit * piece);
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), samples.begin()));
  }
}

// A clock of the test's own: time moves on only once detection has done with what it
// was given, so an event is timed by the hand-over that let it be known.
class VirtualPace {
 public:
  template <typename Duration>
  bool waitUntil(Duration intoStream, uint64_t handOver, CapturedStream& audio) const {
    while (!audio.detectionIdle()) std::this_thread::yield();
    if (const std::optional<uint64_t> awaited = audio.awaited(); awaited && *awaited < handOver) {
      return false;
    }
    const double due = std::chrono::duration<double>(intoStream).count();
    now_.store(std::max(now_.load(), due));
    ++handOvers_;
    return true;
  }
  double now() const { return now_.load(); }
  int handOvers() const { return handOvers_.load(); }

 private:
  mutable std::atomic<double> now_{0};
  mutable std::atomic<int> handOvers_{0};
};

class TimedReports final : public DetectionReports {
 public:
  explicit TimedReports(const VirtualPace& pace) : pace_(pace) {}
  void heard(const HeardSound& sound) override { heard_.push_back({sound, pace_.now()}); }
  void found(const FoundSound& sound) override { found_.push_back(sound); }
  void withdrawn(const HeardSound& sound, WithdrawnBecause) override {
    withdrawn_.push_back(sound);
  }
  void patternsReplaced(const std::vector<PatternInUse>&) override {}

  const VirtualPace& pace_;
  std::vector<std::pair<HeardSound, double>> heard_;
  std::vector<FoundSound> found_;
  std::vector<HeardSound> withdrawn_;
};

// Sounds of three patterns at places within their blocks that take each way of being
// heard early (a probe's check at the end, a check before it, the block's own values),
// played at the pace on the clock above: each is heard within half a second of its
// end, the occurrences are the scanner's, and the recording is handed over a few
// times a second, not at a steady fast pace.
TEST(PacedDelivery, EverySoundIsHeardWithinHalfASecondOfItsEnd) {
  std::vector<detect::DetectorPattern> patterns;
  std::vector<std::vector<uint8_t>> sounds;
  for (uint32_t p = 0; p < 3; ++p) {
    sounds.push_back(noise(N, 100 + p));
    patterns.push_back(
        {"p" + std::to_string(p),
         detect::preparePattern(std::span<const uint8_t, N>(sounds[p].data(), N)).bits,
         DEFAULT_THRESHOLD});
  }
  std::vector<uint8_t> recording = noise(14 * N, 7);
  const std::vector<size_t> starts{N + 700,      3 * N + N / 2, 5 * N + N - 1000,
                                   7 * N + 3000, 9 * N + N / 3, 11 * N + 17};
  for (size_t i = 0; i < starts.size(); ++i) {
    std::copy(sounds[i % 3].begin(), sounds[i % 3].end(),
              recording.begin() + static_cast<std::ptrdiff_t>(starts[i]));
  }

  VirtualPace pace;
  TimedReports reports(pace);
  CapturedAudio audio;
  LiveDetection detection(patterns, reports);
  std::thread detecting([&] { detection.run(audio); });
  size_t read = 0;
  const auto readSome = [&](std::span<uint8_t> out) {
    const size_t count = std::min(out.size(), recording.size() - read);
    std::copy_n(recording.begin() + static_cast<std::ptrdiff_t>(read), count, out.begin());
    read += count;
    return count;
  };
  EXPECT_TRUE(deliverPaced(readSome, audio, pace, WallClock::from_time_t(1'000'000'000)));
  audio.end();
  detecting.join();

  detect::Detector scanner(patterns);
  detect::Detections scanned = scanner.feed(recording);
  const detect::Detections rest = scanner.finish();
  scanned.occurrences.insert(scanned.occurrences.end(), rest.occurrences.begin(),
                             rest.occurrences.end());
  ASSERT_EQ(reports.found_.size(), starts.size());
  ASSERT_EQ(scanned.occurrences.size(), starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    const detect::Occurrence& o = scanned.occurrences[i];
    EXPECT_EQ(reports.found_[i].startSample, o.startSample);
    EXPECT_EQ(reports.found_[i].value, o.value);
    EXPECT_EQ(reports.found_[i].pattern, o.pattern);
    EXPECT_EQ(reports.found_[i].startSample, static_cast<int64_t>(starts[i]));
    const auto heard = std::find_if(
        reports.heard_.begin(), reports.heard_.end(),
        [&](const auto& h) { return h.first.startSample == static_cast<int64_t>(starts[i]); });
    ASSERT_NE(heard, reports.heard_.end());
    const double end = static_cast<double>(starts[i] + N) / SAMPLE_RATE;
    EXPECT_LE(heard->second - end, 0.5);
    EXPECT_EQ(reports.found_[i].confirms, std::vector<uint64_t>{heard->first.id});
  }
  EXPECT_TRUE(reports.withdrawn_.empty());
  const double seconds = static_cast<double>(recording.size()) / SAMPLE_RATE;
  EXPECT_LE(pace.handOvers(), 4 * seconds);
  EXPECT_GE(pace.handOvers(), seconds / PACED_HAND_OVER_SECONDS);
}

}  // namespace
}  // namespace kelvarin::listen
