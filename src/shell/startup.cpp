#include "shell/startup.hpp"

#include <algorithm>

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "core/card_registers.hpp"
#include "core/dos_text.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"
#include "platform/vga.hpp"
#include "shell/program.hpp"

namespace kelvarin {

namespace p = platform;

namespace {

using namespace card;

constexpr uint8_t OLDEST_ACCEPTED_DSP_MAJOR = 4;

constexpr uint16_t CLIP_LEAD_TICKS = 36;   // about 2 seconds before the first clip
constexpr uint16_t CLIP_PAUSE_TICKS = 72;  // about 4 seconds between two clips

// Rows 1 to 8; the MMX line is completed by detectMmx.
constexpr DosText BANNER{
    "  Kelvarin  v2.2\r\n"
    "                   Free software under GPL-3.0-or-later, see README.md\r\n"
    "            Minimum request: SOUND BLASTER 16 & PENTIUM-133\r\n"
    "\r\n"
    "\r\n"
    "Detect configuration:\r\n"
    "\r\n"
    "      MMX support = "};
constexpr Cell BANNER_CELL{1, 21};
// The name line and the minimum request are bright.
constexpr Cell BANNER_BRIGHT_CELL{1, 0};
constexpr uint8_t BANNER_BRIGHT_CELLS = 49;
constexpr Cell REQUEST_BRIGHT_CELL{3, 12};
constexpr uint8_t REQUEST_BRIGHT_CELLS = 16;

constexpr DosText FIXED_PARAMETERS{"This Version is designed for fixed patterns parameters:"};
constexpr DosText SAMPLING_RATE{"Sampling rate = 6144 Hz"};
constexpr DosText DURATION{"Duration period = 3 seconds"};
constexpr DosText CONTACT_1{"Kelvarin is free software (GPL-3.0-or-later), with no warranty."};
constexpr DosText CONTACT_2{"Manual and source: see README.md"};
constexpr DosText KEY_PROMPT{"After hearing the voise Press any key, please"};
constexpr Cell KEY_PROMPT_CELL{24, 15};
constexpr std::array<PlacedText, 6> FIXED_PARAMETER_TEXTS{{
    {{17, 12}, FIXED_PARAMETERS.dollarText()},
    {{18, 24}, SAMPLING_RATE.dollarText()},
    {{19, 22}, DURATION.dollarText()},
    {{20, 5}, CONTACT_1.dollarText()},
    {{21, 39}, CONTACT_2.dollarText()},
    {KEY_PROMPT_CELL, KEY_PROMPT.dollarText()},
}};

struct InterruptLine {
  uint8_t testMask;
  uint16_t irq;
  uint8_t vector;
};
// First matching row wins, so several bits set give the highest line.
constexpr std::array<InterruptLine, 4> INTERRUPT_LINES{{
    {0x08, 10, 0x72},
    {0x04, 7, 0x0F},
    {0x02, 5, 0x0D},
    {0x00, 2, 0x0A},
}};

struct DmaChannel {
  uint8_t testMask;
  uint16_t channel;
};
constexpr std::array<DmaChannel, 3> DMA_CHANNELS{{{0x01, 0}, {0x02, 1}, {0x00, 3}}};

// The first row whose test bit is set in the setup register; the last row,
// which tests nothing, is what is left.
template <typename Row, size_t N>
const Row& firstMatching(const std::array<Row, N>& rows, uint8_t setup) {
  for (const Row& row : rows)
    if (row.testMask == 0 || (setup & row.testMask) != 0) return row;
  return rows.back();
}
static_assert(INTERRUPT_LINES.back().testMask == 0 && DMA_CHANNELS.back().testMask == 0);

// The flags bit can be changed only on a processor that has CPUID.
bool identificationBitToggles() {
  const uint32_t before = p::readFlagsRegister();
  p::writeFlagsRegister(before ^ p::FLAGS_IDENTIFICATION);
  const uint32_t after = p::readFlagsRegister();
  return ((before ^ after) & p::FLAGS_IDENTIFICATION) != 0;
}

void showFixedParameters() {
  printPlaced(FIXED_PARAMETER_TEXTS);
  paintCells(KEY_PROMPT_CELL, static_cast<uint8_t>(KEY_PROMPT.length), ATTRIBUTE_BRIGHT_WHITE);
  parkCursor();
}

void prepareHardware() {
  SharedState& s = state();
  p::disableInterrupts();
  s.savedIrqVector = p::dosGetVector(s.cardConfig.irqVector);
  p::enableInterrupts();
  saveMixerSnapshot();
  // The capture buffer takes the paragraphs right behind the record; it
  // starts out silent so that nothing stale is ever written from it.
  s.captureSegment = CAPTURE_SEGMENT;
  std::ranges::fill(captureBuffer(), uint8_t{0x80});
  p::dosFlushKeyboard();
  programInput();
  writeMixer(MIXER_OUTPUT_SWITCHES, 0);  // the live input is not heard over the clip
}

uint16_t tickLow() {
  return static_cast<uint16_t>(p::biosTickCount());
}

// Polls the keyboard until the low tick word reaches `target`; false when a
// key came first.
bool waitForTickWithoutKey(uint16_t target) {
  for (;;) {
    if (p::dosInputStatus()) return false;
    if (tickLow() == target) return true;
  }
}

// A card that never interrupts leaves the loop waiting for a key, which
// still ends it.
bool waitForClipEndWithoutKey() {
  while (state().transferDone == 0)
    if (p::dosInputStatus()) return false;
  return true;
}

}  // namespace

void detectMmx() {
  SharedState& s = state();
  // Twice: the second toggle also puts the bit back.
  const bool identifies = identificationBitToggles() && identificationBitToggles();
  if (identifies && (p::cpuid(1).edx & p::CPUID_EDX_MMX) != 0) {
    s.mmxPresent = 1;
    printText("Detect\r\n$");
  } else {
    printText("Not detect\r\n$");
  }
}

void probeCard() {
  SharedState& s = state();
  for (const uint16_t base : CARD_BASE_PORTS) {
    s.cardConfig.basePort = base;
    if (resetDsp() == DSP_RESET_ANSWER) return;
  }
  printText("\r\n*** Failed to reset DSP: Sound Blaster not detected !\r\n$");
  p::dosTerminate(PROGRAM_RETURN_CODE);
}

void checkDspVersion() {
  SharedState& s = state();
  // A DSP that passed the reset but does not answer here reads as version
  // 0. 0 (readDsp gives 0 when its wait runs out) and is refused like an old one.
  writeDsp(DSP_GET_VERSION);
  s.cardConfig.dspMajor = readDsp();
  s.cardConfig.dspMinor = readDsp();
  if (s.cardConfig.dspMajor >= OLDEST_ACCEPTED_DSP_MAJOR) return;
  printText("\r\n*** Sorry, you have early Sound Card (DSP version $");
  printDspVersion();
  printText(") !\r\n$");
  p::dosTerminate(PROGRAM_RETURN_CODE);
}

void printDspVersion() {
  const CardConfig& c = state().cardConfig;
  printNumber(c.dspMajor, 1);
  printChar('.');
  printNumber(c.dspMinor, 2);
}

void showConfiguration() {
  CardConfig& c = state().cardConfig;
  printText("   SB16 or higher = Detect\r\n      DSP version = $");
  printDspVersion();
  printText("\r\n     Base Address = $");
  printHex(c.basePort, 3);
  printText("h\r\n              IRQ = $");
  const InterruptLine& line = firstMatching(INTERRUPT_LINES, readMixer(MIXER_INTERRUPT_SETUP));
  c.irq = line.irq;
  c.irqVector = line.vector;
  printNumber(c.irq, 1);
  printText("\r\n        DMA 8-bit = $");
  c.dma8 = firstMatching(DMA_CHANNELS, readMixer(MIXER_DMA_SETUP)).channel;
  printHex(c.dma8, 1);
}

void startupVoiceLoop() {
  if (waitForTickWithoutKey(static_cast<uint16_t>(tickLow() + CLIP_LEAD_TICKS))) {
    for (;;) {
      startVoicePlayback();
      if (!waitForClipEndWithoutKey()) break;
      if (!waitForTickWithoutKey(static_cast<uint16_t>(tickLow() + CLIP_PAUSE_TICKS))) break;
    }
  }
  // The key only ends the greeting; it selects nothing in the menu.
  p::dosFlushKeyboard();
  restartInTextMode();
}

void runStartup() {
  state().savedStack = PROGRAM_STACK_TOP;
  p::biosSetVideoMode(p::VIDEO_MODE_TEXT);
  printAt(BANNER_CELL, BANNER);
  paintCells(BANNER_BRIGHT_CELL, BANNER_BRIGHT_CELLS, ATTRIBUTE_BRIGHT_WHITE);
  paintCells(REQUEST_BRIGHT_CELL, REQUEST_BRIGHT_CELLS, ATTRIBUTE_BRIGHT_WHITE);
  detectMmx();
  probeCard();
  checkDspVersion();
  showConfiguration();
  showFixedParameters();
  prepareHardware();
  startupVoiceLoop();
}

}  // namespace kelvarin
