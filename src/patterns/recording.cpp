#include "patterns/recording.hpp"

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "core/card_registers.hpp"
#include "core/dos_text.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "patterns/pattern_files.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;

namespace {

constexpr uint8_t STATUS_ROW = 22, STATUS_COLUMN = 29, STATUS_WIDTH = 24;
constexpr uint8_t BAR_ROW = 21, BAR_COLUMN = 26, BAR_STEPS = 30;
constexpr uint32_t BAR_STEP_MICROSECONDS = 99'999;
constexpr uint8_t LIGHT_SHADE = cp437Byte(U'░'), FULL_BLOCK = cp437Byte(U'█');

// Each fits the 24 cells of the status line.
constexpr DosText RECORDING{"Pattern is Recording ..."};
constexpr DosText PLAYING{" Pattern is Playing ..."};
constexpr DosText NOT_SAVED{"Pattern file not written"};
constexpr DosText NO_CARD_ANSWER{"Card silent: not saved"};
constexpr DosText NOT_READABLE{"Pattern file unreadable"};
static_assert(NOT_SAVED.length <= STATUS_WIDTH && NO_CARD_ANSWER.length <= STATUS_WIDTH &&
              NOT_READABLE.length <= STATUS_WIDTH);

void directOutput(uint8_t ch, int times) {
  for (int i = 0; i < times; ++i) p::dosDirectConsoleOutput(ch);
}

void showStatus(const char* dollarText) {
  setCursor(STATUS_ROW, STATUS_COLUMN);
  printText(dollarText);
}

void clearStatus() {
  setCursor(STATUS_ROW, STATUS_COLUMN);
  directOutput(' ', STATUS_WIDTH);
  parkCursor();
}

// A message the user must see before the menu comes back: the old pattern
// still shows as present, so without it a failure would pass for success.
void showFailure(const char* dollarText) {
  clearStatus();
  showStatus(dollarText);
  parkCursor();
  p::biosWait(STATUS_MESSAGE_MICROSECONDS);
  clearStatus();
}

// True when the card reported the end of the transfer within the limit.
bool waitForTransferDone() {
  const p::MachineDuration deadline = p::fineTime() + TRANSFER_DONE_LIMIT;
  while (state().transferDone == 0) {
    if (p::fineTime() >= deadline) return false;
    p::halt();
  }
  return true;
}

// RECORD and PLAY items both give pattern 0..2; the third column takes any
// other item.
int recordedPattern(MenuItem cursor) {
  return cursor == MenuItem::RecordPattern1 ? 0 : cursor == MenuItem::RecordPattern2 ? 1 : 2;
}
int playedPattern(MenuItem cursor) {
  return cursor == MenuItem::PlayPattern1 ? 0 : cursor == MenuItem::PlayPattern2 ? 1 : 2;
}

}  // namespace

void showProgressBar() {
  setCursor(BAR_ROW, BAR_COLUMN);
  directOutput(LIGHT_SHADE, BAR_STEPS);
  for (uint8_t i = 0; i < BAR_STEPS; ++i) {
    setCursor(BAR_ROW, static_cast<uint8_t>(BAR_COLUMN + i));
    p::dosDirectConsoleOutput(FULL_BLOCK);
    parkCursor();
    p::dosFlushKeyboard();
    p::biosWait(BAR_STEP_MICROSECONDS);
  }
  setCursor(BAR_ROW, BAR_COLUMN);
  directOutput(' ', BAR_STEPS);
  parkCursor();
}

void recordPattern() {
  SharedState& s = state();
  showStatus(RECORDING.dollarText());
  s.transferDirection = TransferDirection::Record;
  startSingleTransfer();
  showProgressBar();
  const bool complete = waitForTransferDone();
  clearStatus();
  const int k = recordedPattern(s.menuCursor);
  s.comparisonSelection |= static_cast<uint8_t>(1 << k);
  // A recording the card never finished is not a pattern: the old file stays.
  if (!complete)
    showFailure(NO_CARD_ANSWER.dollarText());
  else if (!writePatternFile(PATTERN_FILE_NAMES[k]))
    showFailure(NOT_SAVED.dollarText());
  restartPoint();
}

void playPattern() {
  SharedState& s = state();
  writeMixer(card::MIXER_OUTPUT_SWITCHES, 0);  // only the pattern is heard
  const int k = playedPattern(s.menuCursor);
  if (!readPatternFile(PATTERN_FILE_NAMES[k])) {
    // Playing would give whatever the buffer held before; the redrawn menu
    // shows whether the file is still there.
    showFailure(NOT_READABLE.dollarText());
    restartPoint();
  }
  s.transferDirection = TransferDirection::Play;
  startSingleTransfer();
  showStatus(PLAYING.dollarText());
  showProgressBar();
  if (!waitForTransferDone()) resetDsp();  // stops a transfer the card never ended
  clearStatus();
  p::dosFlushKeyboard();
  programInput();
  menuKeyLoop();
}

}  // namespace kelvarin
