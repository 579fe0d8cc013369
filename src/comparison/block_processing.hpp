#pragma once

namespace kelvarin {

// Once per live block: the kernel for the current selection, the Current
// time on the screen, then each taking-part pattern's value, in ascending
// pattern order, to the coincidence display.
void processBlock();

}  // namespace kelvarin
