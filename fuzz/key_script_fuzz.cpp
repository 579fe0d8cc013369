// Any bytes as a key script: a script whose times never go back, or an error
// whose message can be printed as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/printable_text.hpp"
#include "host/machine/key_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto script = kelvarin::host::parseKeyScript(text, "fuzz.keys", "/base");
    uint64_t at = 0;
    for (const auto& command : script.commands) {
      if (command.at < at) std::abort();
      at = command.at;
      const bool keys = command.action == kelvarin::host::ScriptAction::Keys;
      if (keys == command.scanCodes.empty()) std::abort();
      if (!keys && !command.screenFile.is_absolute()) std::abort();
    }
    if (script.endAt < at) std::abort();
  } catch (const kelvarin::host::KeyScriptError& e) {
    const std::string_view message = e.what();
    if (kelvarin::base::printableText(message) != message) std::abort();
  }
  return 0;
}
