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

#include "base/block_file_format.hpp"
#include "base/constants.hpp"
#include "base/detection_log_format.hpp"
#include "base/random_words.hpp"
#include "base/threshold.hpp"
#include "core/card_config.hpp"
#include "core/card_registers.hpp"
#include "core/main_menu_layout.hpp"
#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"
#include "platform/far_pointer.hpp"
#include "platform/time_units.hpp"

namespace kelvarin {

using platform::FarPointer;

// A length byte and room for 15 characters.
inline constexpr uint8_t COUNTED_TEXT_CAPACITY = REMARK_CAPACITY;
struct CountedText {
  uint8_t length = 0;
  std::array<char, COUNTED_TEXT_CAPACITY> characters{};
};

constexpr CountedText countedText(const char* text) {
  CountedText t;
  while (text[t.length] != 0 && t.length < COUNTED_TEXT_CAPACITY) {
    t.characters[t.length] = text[t.length];
    ++t.length;
  }
  return t;
}

inline constexpr uint16_t MIXER_SNAPSHOT_SIZE =
    card::MIXER_SNAPSHOT_LAST - card::MIXER_SNAPSHOT_FIRST + 1;
inline constexpr uint16_t RECORD_LEAD_IN = 256;
inline constexpr uint8_t MAX_INPUT_VOLUME = card::MIXER_LEVEL_MAX;
inline constexpr uint16_t MONITOR_SAMPLES = 480;
inline constexpr uint16_t MONITOR_SLOPE_WORDS = MONITOR_SAMPLES / 16;

// checkFilePath, "checkN\MMDDhhmm.wav": 19 characters and a terminating zero,
// with the pattern's digit, month, day, hour and minute at these places.
inline constexpr uint8_t CHECK_FILE_PATH_LENGTH = 19;
inline constexpr size_t CHECK_PATH_PATTERN_AT = 5;
inline constexpr size_t CHECK_PATH_MONTH_AT = 7;
inline constexpr size_t CHECK_PATH_DAY_AT = 9;
inline constexpr size_t CHECK_PATH_HOUR_AT = 11;
inline constexpr size_t CHECK_PATH_MINUTE_AT = 13;

struct SharedState {
  CardConfig cardConfig{};
  uint8_t mmxPresent = 0;
  FarPointer savedStack{};
  FarPointer savedIrqVector{};
  FarPointer savedKeyboardVector{};
  std::array<uint8_t, MIXER_SNAPSHOT_SIZE> mixerSnapshot{};
  uint16_t captureSegment = 0;

  SignalSource signalSource = SignalSource::Cd;
  uint8_t inputVolume = 28;               // 0..MAX_INPUT_VOLUME
  uint8_t threshold = DEFAULT_THRESHOLD;  // 0..MAX_THRESHOLD
  uint8_t checkFilesEnabled = 0;

  MenuItem menuCursor = MenuItem::SignalSource;
  std::array<MenuItemCells, MENU_ITEM_COUNT> menuItemTable = MENU_ITEM_TABLE;
  uint8_t patternPresence = 0;  // bits 0..2: patterns 1..3
  uint8_t comparisonSelection = 7;
  uint8_t savedSelection = 0;
  std::array<CountedText, 3> patternRemarks{countedText("Pattern-1"), countedText("Pattern-2"),
                                            countedText("Pattern-3")};

  TransferDirection transferDirection = TransferDirection::Record;
  uint8_t transferDone = 0;
  uint8_t blockToggle = 0;
  uint8_t blockReady = 0;
  uint16_t monitorKey = 0;  // character in the low byte, scan code in the high byte
  uint8_t monitorFilter = 1;
  uint8_t monitorRedLine = 0;

  std::array<uint16_t, 3> coincidenceCounts{};
  uint16_t blockStartTicks = 0;
  platform::MachineDuration blockStartFineTime{};  // the same moment on the finer count
  uint16_t lfsrState = INITIAL_LFSR_STATE;
  uint16_t fileHandle = 0;

  // DATE_TIME_LENGTH characters and the "$" that ends them for printing.
  std::array<char, DATE_TIME_LENGTH + 1> dateTimeText{' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                      ' ', ' ', ' ', ' ', ' ', '$'};
  std::array<char, CHECK_FILE_PATH_LENGTH + 1> checkFilePath{'c', 'h', 'e', 'c', 'k', 'X', '\\',
                                                             'X', 'X', 'X', 'X', 'X', 'X', 'X',
                                                             'X', '.', 'w', 'a', 'v', 0};
  std::array<uint8_t, WAV_HEADER_SIZE> wavHeaderTemplate = WAV_HEADER_TEMPLATE;

  // DMA regions. A recording runs through the lead-in and buffer A as one
  // region, the voice clip and the comparison capture through A and B.
  alignas(16) std::array<uint8_t, RECORD_LEAD_IN> recordLeadIn{};
  std::array<uint8_t, PATTERN_SAMPLES> sampleBufferA{};
  std::array<uint8_t, PATTERN_SAMPLES> sampleBufferB{};
  std::array<uint8_t, MONITOR_SAMPLES> monitorDmaBuffer{};

  engine::SlopeBitAreas bitAreas{};  // newestBlockBits, olderBlockBits, patternBits slots 1..3
  engine::ZeroBitTable zeroBitTable{};
  engine::SimilarityAccumulators similarityAccumulators{};

  std::array<uint8_t, MONITOR_SAMPLES> monitorFrame{};
  std::array<uint16_t, MONITOR_SAMPLES> monitorTraceY{};
  std::array<uint16_t, MONITOR_SLOPE_WORDS> monitorSlopeWords{};
};

// Conventional memory, where the program and its buffers lie, ends here.
inline constexpr uint32_t CONVENTIONAL_MEMORY_END = 0xA0000;
// Where the program's data segment starts in physical memory.
inline constexpr uint16_t STATE_SEGMENT = 0x1000;
inline constexpr uint32_t STATE_PHYSICAL = uint32_t{STATE_SEGMENT} << 4;
// The capture buffer: the paragraphs directly behind the record.
inline constexpr uint16_t CAPTURE_SEGMENT =
    static_cast<uint16_t>(STATE_SEGMENT + (sizeof(SharedState) + 15) / 16);

static_assert(std::is_standard_layout_v<SharedState>);
// The typed fields keep the widths of their values.
static_assert(sizeof(SharedState::signalSource) == 1 && sizeof(SharedState::menuCursor) == 2 &&
              sizeof(SharedState::transferDirection) == 1 &&
              sizeof(SharedState::blockStartFineTime) == 8);
static_assert(sizeof(CardConfig) <= 12);
static_assert(offsetof(SharedState, sampleBufferA) ==
              offsetof(SharedState, recordLeadIn) + RECORD_LEAD_IN);
static_assert(offsetof(SharedState, sampleBufferB) ==
              offsetof(SharedState, sampleBufferA) + PATTERN_SAMPLES);
static_assert(sizeof(CountedText) == 16);
static_assert(sizeof(SharedState::dateTimeText) == DATE_TIME_LENGTH + 1 &&
              sizeof(SharedState::checkFilePath) == CHECK_FILE_PATH_LENGTH + 1);

constexpr bool withinOnePage(uint32_t first, uint32_t length) {
  return (first >> 16) == ((first + length - 1) >> 16);
}
// The DMA controller does not carry into the page register: no region may
// cross a 64 KiB boundary.
static_assert(withinOnePage(STATE_PHYSICAL + offsetof(SharedState, recordLeadIn),
                            RECORD_LEAD_IN + 2 * PATTERN_SAMPLES));
static_assert(withinOnePage(STATE_PHYSICAL + offsetof(SharedState, monitorDmaBuffer),
                            MONITOR_SAMPLES));
static_assert(uint32_t{CAPTURE_SEGMENT} * 16 + PATTERN_SAMPLES <= CONVENTIONAL_MEMORY_END,
              "the capture buffer must lie in conventional memory");

// The record of the bound machine. Only valid after initialiseSharedState.
SharedState& state();
// Places a fresh record (all initial values) in the machine's memory; the
// voice clip, when given, becomes the content of sample buffers A and B.
void initialiseSharedState(std::span<const uint8_t> voiceClip = {});
// The 18,432 bytes at captureSegment:0.
std::span<uint8_t, PATTERN_SAMPLES> captureBuffer();

}  // namespace kelvarin
