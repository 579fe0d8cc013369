#pragma once

namespace kelvarin {

// Main menu items 7..9: edits the pattern's remark in place in its highlighted
// REMARK cell; the main Enter key ends it, back in the menu's key loop.
[[noreturn]] void editRemark();

}  // namespace kelvarin
