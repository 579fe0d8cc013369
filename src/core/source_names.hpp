#pragma once
// The card's inputs by name, padded to one width, as the comparison screen
// and the signal monitor show them.
#include <array>
#include <cstddef>

#include "core/card_config.hpp"
#include "core/dos_text.hpp"

namespace kelvarin {

inline constexpr std::array<DosText<11>, 3> SIGNAL_SOURCE_NAMES{
    DosText{"Line-In   "}, DosText{"CD        "}, DosText{"Microphone"}};

// A value beyond the microphone's, which no key selects, shows as the microphone.
constexpr const char* signalSourceName(SignalSource source) {
  const auto index = static_cast<size_t>(source);
  return SIGNAL_SOURCE_NAMES[index < SIGNAL_SOURCE_NAMES.size() ? index : 2].dollarText();
}

}  // namespace kelvarin
