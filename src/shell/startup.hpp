#pragma once
// The program's entry screen: processor and card detection, the card's
// configuration, the hardware state that the exit gives back, and the voice
// clip that plays until a key is pressed.
#include <array>
#include <cstdint>

#include "platform/sound_blaster_ports.hpp"

namespace kelvarin {

// Probed in this order.
inline constexpr std::array<uint16_t, 4> CARD_BASE_PORTS = platform::SOUND_BLASTER_BASE_PORTS;

// The whole start-up: records the stack position, sets text mode, shows the
// banner, detects MMX, probes the card and checks its DSP version, shows its
// configuration and the fixed parameters, saves the card's vector and mixer,
// programs the input and plays the voice clip until a key. Ends in
// restartInTextMode, or in DOS terminate with return code 1 when there is
// no usable card.
[[noreturn]] void runStartup();

// Sets mmxPresent when the processor identifies itself and reports MMX, and
// completes the MMX line with "Detect" or "Not detect".
void detectMmx();
// Tries the four base ports in order; the first DSP that answers its reset is
// the card. Without one: the refusal message and return code 1.
void probeCard();
// Asks the DSP its version; a card older than version 4 is refused.
void checkDspVersion();
// "4.13", or "4. 5" for a minor number below 10.
void printDspVersion();
// Prints base address, interrupt and 8-bit DMA channel, decoding the last two
// from mixer registers 0x80 and 0x81.
void showConfiguration();
// Plays the clip every 10 seconds until a key; the key is discarded.
[[noreturn]] void startupVoiceLoop();

}  // namespace kelvarin
