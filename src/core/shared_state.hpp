#pragma once
// The program's one record of global variables. It lives in the emulated
// PC's memory at a fixed paragraph, so that its sample buffers have the
// physical addresses the DMA controller is programmed with; the capture
// buffer lies directly behind it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/card_config.hpp"
#include "engine/accumulators.hpp"
#include "engine/block_file_format.hpp"
#include "engine/constants.hpp"
#include "engine/slope_bits.hpp"
#include "platform/far_pointer.hpp"

namespace kelvarin {

using platform::FarPointer;

enum class MenuItem : uint16_t {
  SignalSource = 0,
  RecordPattern1 = 1,
  RecordPattern2 = 2,
  RecordPattern3 = 3,
  PlayPattern1 = 4,
  PlayPattern2 = 5,
  PlayPattern3 = 6,
  RemarkPattern1 = 7,
  RemarkPattern2 = 8,
  RemarkPattern3 = 9,
  Comparison = 10,
  SelectPattern1 = 11,
  SelectPattern2 = 12,
  SelectPattern3 = 13,
  TestPerformance = 14,
  Exit = 15,
};

// The cells the highlight of a main-menu item covers.
struct MenuItemCells {
  uint8_t row;
  uint8_t column;
  uint8_t width;
};

inline constexpr std::array<MenuItemCells, 16> MENU_ITEM_TABLE{{
    {9, 13, 15},
    {11, 25, 15},
    {11, 41, 15},
    {11, 57, 15},
    {13, 25, 15},
    {13, 41, 15},
    {13, 57, 15},
    {15, 25, 15},
    {15, 41, 15},
    {15, 57, 15},
    {17, 13, 12},
    {17, 30, 3},
    {17, 46, 3},
    {17, 62, 3},
    {19, 13, 18},
    {21, 13, 6},
}};

// A length byte and room for 15 characters.
struct CountedText {
  uint8_t length = 0;
  std::array<char, 15> characters{};
};

constexpr CountedText countedText(const char* text) {
  CountedText t;
  while (text[t.length] != 0 && t.length < 15) {
    t.characters[t.length] = text[t.length];
    ++t.length;
  }
  return t;
}

inline constexpr uint16_t MIXER_SNAPSHOT_SIZE = 0x46 - 0x04 + 1;  // registers 0x04..0x46
inline constexpr uint16_t RECORD_LEAD_IN = 256;
inline constexpr uint16_t MONITOR_SAMPLES = 480;
inline constexpr uint16_t MONITOR_SLOPE_WORDS = MONITOR_SAMPLES / 16;

struct SharedState {
  CardConfig cardConfig{};
  uint8_t mmxPresent = 0;
  FarPointer savedStack{};
  FarPointer savedIrqVector{};
  FarPointer savedKeyboardVector{};
  std::array<uint8_t, MIXER_SNAPSHOT_SIZE> mixerSnapshot{};
  uint16_t captureSegment = 0;

  uint8_t signalSource = static_cast<uint8_t>(SignalSource::Cd);  // a SignalSource
  uint8_t inputVolume = 28;                                       // 0..31
  uint8_t threshold = 27;                                         // 0..99
  uint8_t checkFilesEnabled = 0;

  uint16_t menuCursor = 0;  // a MenuItem
  std::array<MenuItemCells, 16> menuItemTable = MENU_ITEM_TABLE;
  uint8_t patternPresence = 0;  // bits 0..2: patterns 1..3
  uint8_t comparisonSelection = 7;
  uint8_t savedSelection = 0;
  std::array<CountedText, 3> patternRemarks{countedText("Pattern-1"), countedText("Pattern-2"),
                                            countedText("Pattern-3")};

  uint8_t transferDirection = 0;
  uint8_t transferDone = 0;
  uint8_t blockToggle = 0;
  uint8_t blockReady = 0;
  uint16_t monitorKey = 0;  // character in the low byte, scan code in the high byte
  uint8_t monitorFilter = 1;
  uint8_t monitorRedLine = 0;

  std::array<uint16_t, 3> coincidenceCounts{};
  uint16_t blockStartTicks = 0;
  uint64_t blockStartFineTime = 0;  // the same moment on the finer, monotonic count
  uint16_t lfsrState = 0x0F0F;
  uint16_t fileHandle = 0;

  std::array<char, 20> dateTimeText{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '$'};
  std::array<char, 20> checkFilePath{'c', 'h', 'e', 'c', 'k', 'X', '\\', 'X', 'X', 'X',
                                     'X', 'X', 'X', 'X', 'X', '.', 'w',  'a', 'v', 0};
  std::array<uint8_t, WAV_HEADER_SIZE> wavHeaderTemplate = WAV_HEADER_TEMPLATE;

  // DMA regions. A recording runs through the lead-in and buffer A as one
  // region, the voice clip and the comparison capture through A and B.
  alignas(16) std::array<uint8_t, RECORD_LEAD_IN> recordLeadIn{};
  std::array<uint8_t, PATTERN_SAMPLES> sampleBufferA{};
  std::array<uint8_t, PATTERN_SAMPLES> sampleBufferB{};
  std::array<uint8_t, MONITOR_SAMPLES> monitorDmaBuffer{};

  SlopeBitAreas bitAreas{};  // newestBlockBits, olderBlockBits, patternBits slots 1..3
  ZeroBitTable zeroBitTable{};
  SimilarityAccumulators similarityAccumulators{};

  std::array<uint8_t, MONITOR_SAMPLES> monitorFrame{};
  std::array<uint16_t, MONITOR_SAMPLES> monitorTraceY{};
  std::array<uint16_t, MONITOR_SLOPE_WORDS> monitorSlopeWords{};
};

// Where the program's data segment starts in physical memory.
inline constexpr uint16_t STATE_SEGMENT = 0x1000;
inline constexpr uint32_t STATE_PHYSICAL = uint32_t{STATE_SEGMENT} << 4;
// The capture buffer: the paragraphs directly behind the record.
inline constexpr uint16_t CAPTURE_SEGMENT =
    static_cast<uint16_t>(STATE_SEGMENT + (sizeof(SharedState) + 15) / 16);

static_assert(std::is_standard_layout_v<SharedState>);
static_assert(sizeof(CardConfig) <= 12);
static_assert(offsetof(SharedState, sampleBufferA) ==
              offsetof(SharedState, recordLeadIn) + RECORD_LEAD_IN);
static_assert(offsetof(SharedState, sampleBufferB) ==
              offsetof(SharedState, sampleBufferA) + PATTERN_SAMPLES);
static_assert(sizeof(CountedText) == 16);
static_assert(sizeof(SharedState::dateTimeText) == 20 && sizeof(SharedState::checkFilePath) == 20);

constexpr bool withinOnePage(uint32_t first, uint32_t length) {
  return (first >> 16) == ((first + length - 1) >> 16);
}
// The DMA controller does not carry into the page register: no region may
// cross a 64 KiB boundary.
static_assert(withinOnePage(STATE_PHYSICAL + offsetof(SharedState, recordLeadIn),
                            RECORD_LEAD_IN + 2 * PATTERN_SAMPLES));
static_assert(withinOnePage(STATE_PHYSICAL + offsetof(SharedState, monitorDmaBuffer),
                            MONITOR_SAMPLES));
static_assert(uint32_t{CAPTURE_SEGMENT} * 16 + PATTERN_SAMPLES <= 0xA0000,
              "the capture buffer must lie in conventional memory");

// The record of the bound machine. Only valid after initialiseSharedState.
SharedState& state();
// Places a fresh record (all initial values) in the machine's memory; the
// voice clip, when given, becomes the content of sample buffers A and B.
void initialiseSharedState(std::span<const uint8_t> voiceClip = {});
// The 18,432 bytes at captureSegment:0.
std::span<uint8_t, PATTERN_SAMPLES> captureBuffer();

}  // namespace kelvarin
