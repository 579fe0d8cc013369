#pragma once
// The whole program on the emulated PC with the virtual clock: keys and
// checks are scheduled at machine times, the program runs until it ends (its
// return code) or until the scenario's end, and the screen, the files and
// the card can then be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dos_text.hpp"
#include "core/shared_state.hpp"
#include "platform/host_peer.hpp"
#include "platform/pc_keys.hpp"
#include "platform/reentry.hpp"
#include "platform/services.hpp"
#include "platform/sound_blaster16.hpp"
#include "shell/program.hpp"
#include "support/card_fixture.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::testing {

constexpr uint64_t at(double seconds) {
  return platform::unitsFromSeconds(seconds);
}

// A screen text as the program writes it: code page 437 bytes.
template <DosText Text>
std::string cp437() {
  return std::string(Text.bytes.data(), Text.length);
}

// Runs scheduled actions at their machine times and stops the machine at the
// scenario's end.
class ScenarioPeer final : public platform::HostPeer {
 public:
  void schedule(uint64_t when, std::function<void()> action) {
    const auto place = std::ranges::upper_bound(events_, when, {}, &Event::at);
    events_.insert(place, Event{when, std::move(action)});
  }
  void setEnd(uint64_t when) { endAt_ = when; }
  size_t pending() const { return events_.size() - next_; }

  uint64_t nextEventAt() const override {
    return next_ < events_.size() ? std::min(events_[next_].at, endAt_) : endAt_;
  }
  void service(platform::Machine& machine) override {
    while (next_ < events_.size() && events_[next_].at <= machine.now()) events_[next_++].action();
    if (machine.now() >= endAt_) throw platform::MachineQuit{};
  }

 private:
  struct Event {
    uint64_t at;
    std::function<void()> action;
  };
  std::vector<Event> events_;
  size_t next_ = 0;
  uint64_t endAt_ = platform::NEVER;
};

class ProgramScenario : public MachineFixture {
 protected:
  explicit ProgramScenario(MachineSetup setup = {}) : MachineFixture(std::move(setup)) {}

  // A Sound Blaster 16 in the machine, its output collected from the start.
  void installCard(platform::SoundBlasterConfig config) {
    slot_ = std::make_unique<platform::SoundBlasterSlot>(machine(), config);
    slot_->card().setSink(&sink_);
  }
  platform::SoundBlaster16& card() { return slot_->card(); }
  uint8_t mixerRegister(uint8_t index) { return card().mixerRegister(index); }
  void setInput(platform::CardInput input, std::vector<uint8_t> samples) {
    auto& source = sources_[static_cast<size_t>(input)];
    source = std::make_unique<SampleTableSource>(std::move(samples));
    card().setSource(input, source.get());
  }
  // Everything the card's output gave, from the machine's start.
  const std::vector<uint8_t>& heard() const { return sink_.samples(); }

  // Keys pressed and released one after the other from `when` on, as fast as
  // the keyboard controller takes them.
  void keys(uint64_t when, std::initializer_list<std::string_view> names) {
    std::vector<uint8_t> codes;
    for (std::string_view name : names) {
      const auto stroke = platform::keyStrokeFromName(name);
      if (!stroke) ADD_FAILURE() << "no key " << name;
      const auto c = platform::strokeCodes(*stroke);
      codes.insert(codes.end(), c.begin(), c.end());
    }
    peer_.schedule(when, [this, codes] { machine().pushScanCodes(codes); });
  }
  // Keys that piled up in the BIOS key buffer while the program was busy:
  // all of them are waiting when it next looks.
  void typeAhead(uint64_t when, std::initializer_list<std::string_view> names) {
    std::vector<uint8_t> codes;
    for (std::string_view name : names) {
      const auto c = platform::strokeCodes(*platform::keyStrokeFromName(name));
      codes.insert(codes.end(), c.begin(), c.end());
    }
    peer_.schedule(when, [this, codes] {
      for (uint8_t code : codes) machine().biosKeyboard().handleScanCode(code);
    });
  }
  // Each key a tenth of a second after the previous one, from `when` on.
  void keysApart(uint64_t when, std::initializer_list<std::string_view> names) {
    uint64_t t = when;
    for (std::string_view name : names) {
      keys(t, {name});
      t += at(0.1);
    }
  }
  void type(uint64_t when, std::string_view text) {
    std::vector<uint8_t> codes;
    for (char c : text) {
      const auto stroke = platform::keyStrokeFor(c);
      if (!stroke) ADD_FAILURE() << "no key for " << c;
      const auto k = platform::strokeCodes(*stroke);
      codes.insert(codes.end(), k.begin(), k.end());
    }
    peer_.schedule(when, [this, codes] { machine().pushScanCodes(codes); });
  }
  void check(uint64_t when, std::function<void()> action) {
    peer_.schedule(when, std::move(action));
  }

  // The program from its entry until it ends (its return code) or until
  // `end` (nothing).
  std::optional<int> run(uint64_t end) {
    peer_.setEnd(end);
    machine().attachPeer(peer_);
    std::optional<int> returnCode;
    try {
      runProgram();
    } catch (const platform::ProgramExit& exit) {
      returnCode = exit.returnCode;
    } catch (const platform::MachineQuit&) {
    }
    machine().detachPeer(peer_);
    EXPECT_EQ(peer_.pending(), 0u) << "keys or checks scheduled after the program ended";
    return returnCode;
  }

  uint8_t attribute(int row, int column) { return machine().vga().attribute(row, column); }
  // The attributes of `count` cells from (row, column), all equal to `expected`.
  bool cellsHave(int row, int column, int count, uint8_t expected) {
    for (int c = column; c < column + count; ++c)
      if (attribute(row, c) != expected) return false;
    return true;
  }
  std::string textAt(int row, int column, size_t length) const {
    return screenRow(row).substr(static_cast<size_t>(column), length);
  }
  // Characters and attributes of the whole screen.
  std::vector<uint8_t> screen() {
    const auto memory = machine().vga().textMemory();
    return {memory.begin(), memory.end()};
  }

 private:
  ScenarioPeer peer_;
  // Declared before the card, which must go first.
  std::array<std::unique_ptr<SampleTableSource>, 3> sources_;
  CollectingSink sink_;
  std::unique_ptr<platform::SoundBlasterSlot> slot_;
};

}  // namespace kelvarin::testing
