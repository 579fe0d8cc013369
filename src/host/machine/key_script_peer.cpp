#include "host/machine/key_script_peer.hpp"

#include "host/display/picture.hpp"
#include "host/display/screen_dump.hpp"
#include "platform/machine.hpp"
#include "platform/reentry.hpp"

namespace kelvarin::host {

namespace {
constexpr uint64_t KEY_DRAIN_LIMIT =
    platform::unitsFromSeconds(KeyScriptPeer::KEY_DRAIN_LIMIT_SECONDS);
}

uint64_t KeyScriptPeer::nextEventAt() const {
  if (next_ < script_.commands.size()) return script_.commands[next_].at;
  // At the end only the keyboard controller's own events are awaited, with
  // the drain limit as the last word.
  return reachedEnd_ ? script_.endAt + KEY_DRAIN_LIMIT : script_.endAt;
}

void KeyScriptPeer::service(platform::Machine& machine) {
  const uint64_t now = machine.now();
  for (; next_ < script_.commands.size() && script_.commands[next_].at <= now; ++next_) {
    const ScriptCommand& c = script_.commands[next_];
    switch (c.action) {
      case ScriptAction::Keys:
        machine.pushScanCodes(c.scanCodes);
        break;
      case ScriptAction::Screen:
        writeScreenDump(machine.vga(), c.screenFile);
        break;
      case ScriptAction::Picture:
        writePicture(machine.vga(), c.screenFile);
        break;
    }
  }
  if (next_ < script_.commands.size() || now < script_.endAt) return;
  // Keys still queued at the controller have not reached the program yet:
  // quit at a later waiting point, once it has handed them over.
  reachedEnd_ = true;
  if (machine.keyboardController().idle() || now >= script_.endAt + KEY_DRAIN_LIMIT)
    throw platform::MachineQuit{};
}

}  // namespace kelvarin::host
