// The signal monitor's screen on the running program: its texts and their
// colours, the scope frame, the trace with its erase rule, the slope-bit row
// and the filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "monitor_scenario.hpp"

namespace kelvarin {
namespace {

using namespace testing;

class MonitorScreenTest : public MonitorScenario {};

TEST_F(MonitorScreenTest, TextsInTheirPlacesAndColours) {
  check(at(1.0), [this] {
    ASSERT_TRUE(vga().graphicsMode());
    struct Text {
      int row, column;
      std::string text;
      uint8_t colour;
    };
    const Text texts[] = {
        {0, 23, "*** Kelvarin ***", GREY},
        {0, 76, "v2.2", GREY},
        {23, 21, "Signal Source..<", GREY},
        {23, 37, "Enter", YELLOW},
        {23, 42, ">..", GREY},
        {23, 45, "CD", WHITE},
        {24, 28, "Volume....<", GREY},
        {24, 39, "\x12", YELLOW},
        {24, 40, ">....", GREY},
        {24, 45, "28", WHITE},
        {24, 47, "/31", GREY},
        {25, 28, "Filter....<", GREY},
        {25, 39, "F", YELLOW},
        {25, 45, "On", WHITE},
        {26, 26, "Red line....<", GREY},
        {26, 39, "R", YELLOW},
        {26, 45, "Off", WHITE},
        {27, 15, "Return to MAIN MENU...<", GREY},
        {27, 38, "Esc", YELLOW},
        {27, 41, ">", GREY},
    };
    for (const Text& t : texts) {
      const int n = static_cast<int>(t.text.size());
      EXPECT_EQ(graphicsText(t.row, t.column, n), t.text) << "row " << t.row;
      EXPECT_EQ(textColour(t.row, t.column, n), t.colour) << t.text;
    }
    EXPECT_EQ(graphicsText(23, 45, 10), "CD        ");
    EXPECT_EQ(graphicsText(25, 45, 3), "On ");
  });
  run(at(1.1));
}

TEST_F(MonitorScreenTest, FrameDotsEveryThirdPixel) {
  check(at(1.0), [this] {
    for (int y : {55, 312})
      for (int x = 70; x < 570; ++x)
        EXPECT_EQ(pixel(x, y),
                  (x >= 79 && x <= 559 && gridColumn(x)) || (x == 560 && y == 55) ? GRID : 0)
            << x << "," << y;
    for (int x : {79, 560})
      for (int y = 50; y < 320; ++y) {
        const bool dot = y >= 55 && y <= 310 && (y - 55) % 3 == 0;
        const bool row = (y == 55 || y == 184 || y == 312) && x == 79;
        EXPECT_EQ(pixel(x, y), dot || row ? GRID : 0) << x << "," << y;
      }
  });
  run(at(1.1));
}

// No source behind the CD input: silence, every sample 128, the zero line.
TEST_F(MonitorScreenTest, SilenceDrawsTheTraceOnTheZeroLine) {
  check(at(1.0), [this] {
    for (int x = TRACE_FIRST_X; x <= TRACE_LAST_X; ++x) {
      EXPECT_EQ(pixel(x, ZERO_LINE_Y), gridColumn(x) ? TRACE_ON_GRID : TRACE) << x;
      EXPECT_EQ(traceY(x), ZERO_LINE_Y) << x;
      // The first frame removed its points from row 112, inside the black scope.
      EXPECT_EQ(pixel(x, 112), 0) << x;
    }
    for (int x = 0; x < 640; ++x) EXPECT_EQ(pixel(x, RED_LINE_Y), 0) << "red line off, " << x;
  });
  run(at(1.1));
}

// The frame handler asks for a key once and returns: machine time passes
// only while the foreground waits, never inside the card's interrupt, so a
// frame is never held up (nor a second interrupt nested) by the key check.
TEST_F(MonitorScreenTest, TheFrameHandlerNeverWaits) {
  int insideHandler = 0;
  for (double t = 0.7; t < 1.7; t += 0.005)
    check(at(t), [&] { insideHandler += machine().interruptDepth() > 0; });
  check(at(1.7), [&] {
    EXPECT_EQ(insideHandler, 0);
    EXPECT_GT(state().blockToggle, 20) << "frames go on";
  });
  run(at(1.8));
}

TEST_F(MonitorScreenTest, ASignalMovingAwayGivesTheGridDotsBack) {
  // Silence for the first 1.5 s, then a sine; on repeat from the machine's start.
  std::vector<uint8_t> input(6144 * 3, 128);
  const auto wave = sine(50, 97, 6144 * 3 / 2);
  std::copy(wave.begin(), wave.end(), input.begin() + 6144 * 3 / 2);
  setInput(platform::CardInput::Cd, input);
  check(at(1.2), [this] { EXPECT_EQ(pixel(82, ZERO_LINE_Y), TRACE_ON_GRID); });
  check(at(2.5), [this] {
    int moved = 0;
    for (int x = TRACE_FIRST_X; x <= TRACE_LAST_X; ++x) {
      const int y = traceY(x);
      ASSERT_GE(y, 0) << "one trace point in column " << x;
      if (y == ZERO_LINE_Y) continue;
      ++moved;
      EXPECT_EQ(pixel(x, ZERO_LINE_Y), gridColumn(x) ? GRID : 0) << x;
      EXPECT_EQ(pixel(x, y), y == 55 || y == 312 ? TRACE_ON_GRID : TRACE) << x;
    }
    EXPECT_GT(moved, 400);
  });
  run(at(2.6));
}

// With the red line on, a dot wherever the trace goes down the screen in the
// next column (a greater sample lies lower), never in the last column.
TEST_F(MonitorScreenTest, RedLineShowsWhereTheNextSampleIsGreater) {
  setInput(platform::CardInput::Cd, sine(40, 61));
  keys(at(1.0), {"R"});
  const auto expectSlopes = [this] {
    EXPECT_EQ(graphicsText(26, 45, 3), "On ");
    int rising = 0, falling = 0;
    for (int x = TRACE_FIRST_X; x < TRACE_LAST_X; ++x) {
      const int here = traceY(x), next = traceY(x + 1);
      ASSERT_GE(here, 0);
      ASSERT_GE(next, 0);
      EXPECT_EQ(pixel(x, RED_LINE_Y), next > here ? SLOPE : 0) << x;
      (next > here ? rising : falling)++;
    }
    EXPECT_EQ(pixel(TRACE_LAST_X, RED_LINE_Y), 0) << "the last sample has no successor";
    EXPECT_GT(rising, 100);
    EXPECT_GT(falling, 100);
  };
  check(at(1.5), expectSlopes);
  check(at(1.9), expectSlopes);
  keys(at(2.0), {"r"});
  check(at(2.5), [this] {
    EXPECT_EQ(graphicsText(26, 45, 3), "Off");
    for (int x = 0; x < 640; ++x) EXPECT_EQ(pixel(x, RED_LINE_Y), 0) << x;
  });
  run(at(2.6));
}

// A square wave of 8 samples up, 8 down, that clips at both ends: raw, the
// trace has two rows only; smoothed, the edges pass through rows between.
TEST_F(MonitorScreenTest, TheFilterSmoothsWhatIsDrawnAndFTwiceTurnsItBack) {
  std::vector<uint8_t> square(16);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i < 8 ? 250 : 6;
  setInput(platform::CardInput::Cd, square);
  const auto rowsOfTrace = [this] {
    std::set<int> rows;
    for (int x = TRACE_FIRST_X; x <= TRACE_LAST_X; ++x) rows.insert(traceY(x));
    return rows;
  };
  check(at(1.0), [&] {
    EXPECT_EQ(graphicsText(25, 45, 3), "On ");
    EXPECT_GT(rowsOfTrace().size(), 4u) << "smoothed edges";
  });
  keys(at(1.1), {"F"});
  check(at(1.6), [&] {
    EXPECT_EQ(graphicsText(25, 45, 3), "Off");
    EXPECT_EQ(state().monitorFilter, 2);
    const std::set<int> rows = rowsOfTrace();
    EXPECT_EQ(rows.size(), 2u) << "raw samples, two levels";
    EXPECT_FALSE(rows.contains(-1));
  });
  keys(at(1.7), {"f"});
  check(at(2.2), [&] {
    EXPECT_EQ(graphicsText(25, 45, 3), "On ");
    EXPECT_EQ(textColour(25, 45, 3), WHITE);
    EXPECT_GT(rowsOfTrace().size(), 4u);
  });
  run(at(2.3));
}

}  // namespace
}  // namespace kelvarin
