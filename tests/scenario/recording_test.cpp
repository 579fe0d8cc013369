// Recording a pattern from the CD input and playing it back, on the running
// program with the card's inputs and output bound to test signals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/audio/audio_sources.hpp"
#include "host/machine/card_audio_links.hpp"
#include "program_scenario.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;
using testing::at;

constexpr size_t FILE_BYTES = 18476;

// A minute of distinct samples: every window of a few dozen is unique.
std::vector<uint8_t> noiseSamples() {
  std::vector<uint8_t> v(60 * SAMPLE_RATE);
  uint32_t x = 12345;
  for (uint8_t& s : v) {
    x = x * 1103515245u + 12345u;
    s = static_cast<uint8_t>(16 + (x >> 16) % 224);
  }
  return v;
}

class RecordingTest : public testing::ProgramScenario {
 protected:
  RecordingTest() {
    installCard({});
    keys(at(0.2), {"Space"});
  }
  std::vector<uint8_t> fileBytes(const std::string& name) const {
    std::ifstream in(directory() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(directory() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> patternFile(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> v(FILE_BYTES);
    std::ranges::copy(WAV_HEADER_TEMPLATE, v.begin());
    std::ranges::copy(samples, v.begin() + WAV_HEADER_SIZE);
    return v;
  }
  static constexpr uint64_t ENTER = at(1.5);
  // Bar (3 s) and the end of the recording behind it.
  static constexpr uint64_t RECORDED = ENTER + at(3.2);
};

TEST_F(RecordingTest, PatternTwoIsTheInputBehindTheLeadIn) {
  const std::vector<uint8_t> source = noiseSamples();
  setInput(platform::CardInput::Cd, source);
  keysApart(at(1), {"Down", "Right"});  // RECORD Pattern-2
  keys(ENTER, {"Enter"});
  check(ENTER + at(0.5), [this] {
    // "Pattern is Recording ..." under the menu, the bar begun.
    testing::expectStoredScreen(machine().vga(), "recording_pattern_2");
  });
  std::vector<uint8_t> recorded;
  check(RECORDED + at(0.5), [&] {
    const SharedState& s = state();
    recorded.assign(s.recordLeadIn.begin(), s.recordLeadIn.end());
    recorded.insert(recorded.end(), s.sampleBufferA.begin(), s.sampleBufferA.end());
    EXPECT_EQ(s.menuCursor, 2);
    // RECORD Pattern-2 highlighted, pattern 2 bright with "Yes", status line
    // and bar gone.
    testing::expectStoredScreen(machine().vga(), "menu_on_record_pattern_2");
  });
  run(RECORDED + at(1));

  const std::vector<uint8_t> file = fileBytes("pattern2.wav");
  ASSERT_EQ(file.size(), FILE_BYTES);
  EXPECT_TRUE(std::equal(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end(), file.begin()));
  // The 18,688 samples moved are one stretch of the input, from about the
  // moment of Enter; the file holds the 18,432 behind the first 256.
  ASSERT_EQ(recorded.size(), RECORD_LEAD_IN + PATTERN_SAMPLES);
  const auto start = std::ranges::search(source, std::span(recorded).first(64));
  ASSERT_NE(start.begin(), source.end()) << "the lead-in is input";
  const auto first = static_cast<size_t>(start.begin() - source.begin());
  EXPECT_NEAR(static_cast<double>(first), 1.5 * SAMPLE_RATE, 0.05 * SAMPLE_RATE);
  ASSERT_LE(first + recorded.size(), source.size());
  EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), source.begin() + first));
  EXPECT_TRUE(std::equal(file.begin() + WAV_HEADER_SIZE, file.end(),
                         source.begin() + first + RECORD_LEAD_IN));
  EXPECT_FALSE(fs::exists(directory() / "pattern2.tmp"));
}

// The demo recording that the run script plays on the CD input, read as the
// host reads a WAV file: what is recorded is the file's own samples.
TEST_F(RecordingTest, PatternFromTheDemoWavFile) {
  const fs::path root = KELVARIN_SOURCE_DIR;
  auto demo = host::RepeatingFileSource::load(root / "assets" / "demo.wav");
  ASSERT_EQ(demo->length(), 60u * SAMPLE_RATE);
  host::CardSourceLink cd(*demo);
  card().setSource(platform::CardInput::Cd, &cd);
  keysApart(at(1), {"Down"});  // RECORD Pattern-1
  keys(ENTER, {"Enter"});
  run(RECORDED + at(1));
  card().setSource(platform::CardInput::Cd, nullptr);

  const std::vector<uint8_t> file = fileBytes("pattern1.wav");
  ASSERT_EQ(file.size(), FILE_BYTES);
  std::vector<float> expected(PATTERN_SAMPLES);
  // The recording began within a few milliseconds of Enter; find where.
  bool found = false;
  for (uint64_t first = static_cast<uint64_t>(1.49 * SAMPLE_RATE);
       first < static_cast<uint64_t>(1.52 * SAMPLE_RATE) && !found; ++first) {
    demo->read(first + RECORD_LEAD_IN, expected, SAMPLE_RATE);
    found = std::equal(file.begin() + WAV_HEADER_SIZE, file.end(), expected.begin(),
                       [](uint8_t got, float want) { return got == want + 128.0f; });
  }
  EXPECT_TRUE(found) << "the file holds the demo's samples behind the lead-in";
  EXPECT_EQ(state().patternPresence & 1, 1);
}

TEST_F(RecordingTest, RecordingSwitchesThePatternOnAgain) {
  writeFile("pattern2.wav", patternFile(std::vector<uint8_t>(PATTERN_SAMPLES, 0x40)));
  // RECORD 2 → PLAY 2 → REMARK 2 → Yes/No 2: switched off.
  keysApart(at(1), {"Down", "Right", "Down", "Down", "Down", "Enter"});
  check(at(2), [this] { EXPECT_EQ(textAt(17, 46, 3), "No "); });
  keysApart(at(2), {"Up", "Up", "Up", "Enter"});  // REMARK 2, PLAY 2, RECORD 2
  run(at(2.3) + at(4.5));
  EXPECT_EQ(state().comparisonSelection & 2, 2);
  EXPECT_EQ(textAt(17, 46, 3), "Yes");
  EXPECT_NE(fileBytes("pattern2.wav"), patternFile(std::vector<uint8_t>(PATTERN_SAMPLES, 0x40)))
      << "the old file is replaced";
}

TEST_F(RecordingTest, FailedWriteKeepsTheOldPatternAndSaysSo) {
  const std::vector<uint8_t> old = patternFile(std::vector<uint8_t>(PATTERN_SAMPLES, 0x33));
  writeFile("pattern2.wav", old);
  // Write-protected: the create is refused, also as root.
  fs::permissions(directory() / "pattern2.wav", fs::perms::owner_read | fs::perms::group_read,
                  fs::perm_options::replace);
  setInput(platform::CardInput::Cd, noiseSamples());
  keysApart(at(1), {"Down", "Right"});
  keys(ENTER, {"Enter"});
  check(RECORDED + at(0.5), [this] {
    // "Pattern file not written", the bar gone.
    testing::expectStoredScreen(machine().vga(), "recording_not_written");
  });
  check(RECORDED + at(2.5),
        [this] { testing::expectStoredScreen(machine().vga(), "menu_on_record_pattern_2"); });
  run(RECORDED + at(3));
  EXPECT_EQ(fileBytes("pattern2.wav"), old);
  EXPECT_EQ(machine().files().openHandleCount(), 0);
}

// A card whose interrupt never comes: after the bar the recording waits
// TRANSFER_DONE_LIMIT, says so and keeps the old file; the menu comes back.
TEST_F(RecordingTest, RecordingWithoutTheCardsInterruptIsNotSaved) {
  const std::vector<uint8_t> old = patternFile(std::vector<uint8_t>(PATTERN_SAMPLES, 0x33));
  writeFile("pattern2.wav", old);
  setInput(platform::CardInput::Cd, noiseSamples());
  keysApart(at(1), {"Down", "Right"});
  keys(ENTER, {"Enter"});
  // The card's line 5 masked at the first controller after the set-up.
  check(ENTER + at(1), [this] { machine().out8(0x21, machine().in8(0x21) | 0x20); });
  const uint64_t gaveUp = ENTER + at(3.0 + 10.0);
  check(gaveUp - at(0.5),
        [this] { EXPECT_EQ(textAt(22, 29, 24), "Pattern is Recording ...") << "still waiting"; });
  check(gaveUp + at(1), [this] { EXPECT_EQ(textAt(22, 29, 22), "Card silent: not saved"); });
  check(gaveUp + at(3), [this] {
    EXPECT_EQ(state().menuCursor, 2);
    testing::expectStoredScreen(machine().vga(), "menu_on_record_pattern_2");
  });
  run(gaveUp + at(3.5));
  EXPECT_EQ(fileBytes("pattern2.wav"), old);
}

// A playback whose interrupt never comes ends after the limit like one that
// finished: the input is heard again and the key loop goes on.
TEST_F(RecordingTest, PlaybackWithoutTheCardsInterruptEndsAfterTheLimit) {
  writeFile("pattern1.wav", patternFile(std::vector<uint8_t>(PATTERN_SAMPLES, 0x50)));
  keysApart(at(1), {"Down", "Down"});  // PLAY 1
  keys(ENTER, {"Enter"});
  check(ENTER + at(1), [this] { machine().out8(0x21, machine().in8(0x21) | 0x20); });
  const uint64_t gaveUp = ENTER + at(3.0 + 10.0);
  check(gaveUp - at(0.5), [this] { EXPECT_EQ(mixerRegister(0x3C), 0); });
  check(gaveUp + at(0.5), [this] {
    EXPECT_EQ(textAt(22, 29, 24), std::string(24, ' '));
    EXPECT_EQ(mixerRegister(0x3C), 0x06);
  });
  keys(gaveUp + at(0.6), {"Up"});
  check(gaveUp + at(0.8), [this] { EXPECT_EQ(state().menuCursor, 1); });
  run(gaveUp + at(1));
}

TEST_F(RecordingTest, PlaybackSendsExactlyThePatternWithTheInputMuted) {
  std::vector<uint8_t> samples(PATTERN_SAMPLES);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<uint8_t>(0x20 + (i * 7) % 0x40);
  writeFile("pattern1.wav", patternFile(samples));
  // A steady signal on the CD input, heard through the output switches.
  setInput(platform::CardInput::Cd, std::vector<uint8_t>(SAMPLE_RATE, 0xA0));
  keysApart(at(1), {"Down", "Down"});  // RECORD 1, PLAY 1
  std::vector<uint8_t> menu;
  check(ENTER - at(0.1), [&] {
    menu = screen();
    EXPECT_EQ(mixerRegister(0x3C), 0x06);
  });
  keys(ENTER, {"Enter"});
  // The bar fills a cell every 99,999 microseconds.
  for (int cells : {1, 6, 16, 30}) {
    check(ENTER + at(0.1 * (cells - 1) + 0.05), [this, cells] {
      const std::string bar = textAt(21, 26, 30);
      EXPECT_EQ(bar, std::string(cells, '\xDB') + std::string(30 - cells, '\xB0'));
    });
  }
  check(ENTER + at(1.5), [this] {
    EXPECT_EQ(mixerRegister(0x3C), 0) << "no input heard during a playback";
    EXPECT_EQ(textAt(22, 29, 23), " Pattern is Playing ...");
  });
  keys(ENTER + at(1.6), {"Down"});  // discarded
  check(ENTER + at(3.5), [&] {
    EXPECT_EQ(mixerRegister(0x3C), 0x06) << "the CD input is heard again";
    EXPECT_EQ(screen(), menu) << "menu, status line and bar as before";
    EXPECT_EQ(state().menuCursor, 4);
  });
  keys(ENTER + at(3.6), {"Up"});  // the key loop goes on without a redraw
  check(ENTER + at(3.8), [this] { EXPECT_EQ(state().menuCursor, 1); });
  run(ENTER + at(4));

  const std::vector<uint8_t>& heard = this->heard();
  const auto found = std::ranges::search(heard, samples);
  ASSERT_FALSE(found.empty()) << "the pattern as one run, without the input mixed in";
  EXPECT_EQ(std::ranges::search(found.end(), heard.end(), samples.begin(), samples.end()).begin(),
            heard.end())
      << "played once";
}

}  // namespace
}  // namespace kelvarin
