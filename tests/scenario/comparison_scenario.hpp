#pragma once
// The live comparison on the running program: pattern files written from
// test signals, the CD input playing a signal in which a pattern recurs,
// and a watcher that keeps, for every block the program has processed, the
// raw block and what the strips then show, so that the values on the screen
// can be checked against the engine run on the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"
#include "engine/slope_bits.hpp"
#include "platform/host_peer.hpp"
#include "program_scenario.hpp"

namespace kelvarin::testing {

inline constexpr int STRIP_ROWS[3] = {14, 18, 22};
inline constexpr int COUNT_ROWS[3] = {13, 17, 21};

// Distinct noise: every window of a few dozen samples is unique.
inline std::vector<uint8_t> noise(uint32_t seed, size_t count) {
  std::vector<uint8_t> v(count);
  uint32_t x = seed;
  for (uint8_t& s : v) {
    x = x * 1103515245u + 12345u;
    s = static_cast<uint8_t>(16 + (x >> 16) % 224);
  }
  return v;
}

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What one processed block left: its raw samples and, per pattern, the
// newest value cells of the strip (characters 75..77, attribute of 75), the
// cells the previous value moved to (72..73), and the count.
struct ProcessedBlock {
  std::vector<uint8_t> raw;
  uint64_t processedAt = 0;
  std::array<std::string, 3> value;
  std::array<uint8_t, 3> valueAttribute{};
  std::array<std::string, 3> previousCells;
  std::array<uint16_t, 3> counts{};
  std::string currentTime;
};

// Looks at the machine at every waiting point of the program. A block counts
// as processed at the first wait after its interrupt at which the loop has
// already cleared blockReady (processBlock has then run for it).
class BlockWatcher final : public platform::HostPeer {
 public:
  explicit BlockWatcher(platform::Machine& m) : machine_(m) { machine_.attachPeer(*this); }
  ~BlockWatcher() override { machine_.detachPeer(*this); }
  BlockWatcher(const BlockWatcher&) = delete;
  BlockWatcher& operator=(const BlockWatcher&) = delete;

  void setRunning(std::function<bool()> running) { running_ = std::move(running); }
  // Called at every wait while a comparison runs, after the block bookkeeping.
  void onWait(std::function<void()> action) { onWait_ = std::move(action); }

  void service(platform::Machine& m) override {
    const bool running = running_ && running_();
    const bool started = running && !wasRunning_;
    wasRunning_ = running;
    if (!running) return;
    const SharedState& s = state();
    // Every comparison starts its blocks from toggle 0 and random history.
    if (started) {
      seenToggle_ = 0;
      history_ = s.bitAreas.olderBlockBits;
    }
    if (s.blockToggle != seenToggle_ && s.blockReady == 0) {
      seenToggle_ = s.blockToggle;
      ProcessedBlock b;
      const auto capture = captureBuffer();
      b.raw.assign(capture.begin(), capture.end());
      b.processedAt = m.now();
      for (int k = 0; k < 3; ++k) {
        std::string row;
        for (int c = 0; c < 80; ++c) row += static_cast<char>(m.vga().character(STRIP_ROWS[k], c));
        b.value[k] = row.substr(75, 3);
        b.previousCells[k] = row.substr(72, 2);
        b.valueAttribute[k] = m.vga().attribute(STRIP_ROWS[k], 75);
        b.counts[k] = s.coincidenceCounts[k];
      }
      std::string current;
      for (int c = 39; c < 58; ++c) current += static_cast<char>(m.vga().character(10, c));
      b.currentTime = current;
      blocks_.push_back(std::move(b));
    }
    if (onWait_) onWait_();
  }

  const std::vector<ProcessedBlock>& blocks() const { return blocks_; }
  // The pseudo-random history the first block of the latest comparison was
  // compared against.
  const std::optional<engine::SlopeBits>& history() const { return history_; }

 private:
  platform::Machine& machine_;
  std::function<bool()> running_;
  std::function<void()> onWait_;
  bool wasRunning_ = false;
  uint8_t seenToggle_ = 0;
  std::optional<engine::SlopeBits> history_;
  std::vector<ProcessedBlock> blocks_;
};

class ComparisonScenario : public ProgramScenario {
 protected:
  explicit ComparisonScenario(MachineSetup setup = {}) : ProgramScenario(std::move(setup)) {
    installCard({});
    keys(at(0.2), {"Space"});
    watcher_.setRunning([this] { return comparisonRunning(); });
  }

  // The comparison's key handler is on vector 9 exactly while it runs.
  bool comparisonRunning() { return hasState_ && machine().vector(9) != firmwareKeyboardVector_; }

  void writePattern(int pattern, const std::vector<uint8_t>& samples) {
    std::ofstream out(directory() / ("pattern" + std::to_string(pattern) + ".wav"),
                      std::ios::binary);
    out.write(reinterpret_cast<const char*>(WAV_HEADER_TEMPLATE.data()), WAV_HEADER_SIZE);
    out.write(reinterpret_cast<const char*>(samples.data()), PATTERN_SAMPLES);
  }

  // The keys of `route` to COMPARISON (from SIGNAL SOURCE: EXIT, TEST
  // PERFORMANCE, COMPARISON), a tenth of a second apart, then Enter.
  void startComparison(uint64_t when, std::vector<std::string_view> route = {"Up", "Up", "Up"}) {
    check(when, [this] {
      hasState_ = true;
      firmwareKeyboardVector_ = machine().vector(9);
    });
    uint64_t t = when;
    for (std::string_view key : route) {
      keys(t, {key});
      t += at(0.1);
    }
    keys(t, {"Enter"});
  }

  // Scan codes as they come from the keyboard, without any release.
  void codes(uint64_t when, std::vector<uint8_t> scanCodes) {
    check(when, [this, scanCodes] { machine().pushScanCodes(scanCodes); });
  }

  static engine::SlopeBits slopeBitsOf(std::vector<uint8_t> samples) {
    engine::SlopeBits bits{};
    engine::smoothSamples(samples, PATTERN_SAMPLES - 2);
    engine::computeSlopeBits(
        std::span<const uint8_t, PATTERN_SAMPLES>(samples.data(), PATTERN_SAMPLES), bits);
    return bits;
  }

  // The engine's value for a pattern against a live block and the one before
  // it (for the first block, the pseudo-random history).
  static uint16_t engineValue(const engine::SlopeBits& older, const std::vector<uint8_t>& newestRaw,
                              const std::vector<uint8_t>& pattern) {
    engine::ZeroBitTable table{};
    engine::buildZeroBitTable(table);
    auto areas = std::make_unique<engine::SlopeBitAreas>();
    areas->newestBlockBits = slopeBitsOf(newestRaw);
    areas->olderBlockBits = older;
    areas->patternBits[0] = slopeBitsOf(pattern);
    engine::SimilarityAccumulators accumulators{};
    engine::correlateOne(*areas, table, accumulators);
    return engine::similarityPercent(accumulators.slots[0]);
  }

  // engineValue for every processed block.
  std::vector<uint16_t> engineValues(const std::vector<uint8_t>& pattern) {
    std::vector<uint16_t> values;
    const auto& blocks = watcher_.blocks();
    for (size_t n = 0; n < blocks.size(); ++n) {
      const engine::SlopeBits older = n == 0 ? *watcher_.history() : slopeBitsOf(blocks[n - 1].raw);
      values.push_back(engineValue(older, blocks[n].raw, pattern));
    }
    return values;
  }

  // The value as the strip shows it: right-aligned in two cells, a third
  // digit on the border.
  static std::string shown(uint16_t value) {
    std::string digits = std::to_string(value);
    if (digits.size() < 2) digits.insert(0, 1, ' ');
    return digits.size() == 2 ? digits : digits.substr(0, 3);
  }

  std::string log() const { return fileText(directory() / "listing.lst"); }

  BlockWatcher& watcher() { return watcher_; }

 private:
  BlockWatcher watcher_{machine()};
  bool hasState_ = false;
  platform::FarPointer firmwareKeyboardVector_{};
};

}  // namespace kelvarin::testing
