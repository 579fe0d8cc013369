#pragma once

namespace kelvarin {

// The main job: compares the live input block by block with the selected
// patterns until Esc is released.
[[noreturn]] void runComparison();

}  // namespace kelvarin
