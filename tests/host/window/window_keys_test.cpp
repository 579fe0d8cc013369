// The window front-end's keys: SDL's key positions as PC scan codes, and the
// events of an SDL window (on SDL's offscreen video driver) turned into make
// and break codes at the keyboard controller, and a closed window into the
// machine quitting.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/window/window_frontend.hpp"
#include "host/window/window_keys.hpp"
#include "platform/reentry.hpp"
#include "platform/services.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::host {
namespace {

namespace p = platform;

TEST(WindowKeysTest, SdlKeyPositionsAreThePcKeysOfAUsKeyboard) {
  struct Case {
    SDL_Scancode sdl;
    p::PcKey pc;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}},      {SDL_SCANCODE_RETURN, {0x1C}},
      {SDL_SCANCODE_A, {0x1E}},           {SDL_SCANCODE_F, {0x21}},
      {SDL_SCANCODE_R, {0x13}},           {SDL_SCANCODE_Z, {0x2C}},
      {SDL_SCANCODE_1, {0x02}},           {SDL_SCANCODE_0, {0x0B}},
      {SDL_SCANCODE_F1, {0x3B}},          {SDL_SCANCODE_F10, {0x44}},
      {SDL_SCANCODE_F12, {0x58}},         {SDL_SCANCODE_UP, {0x48, true}},
      {SDL_SCANCODE_DOWN, {0x50, true}},  {SDL_SCANCODE_KP_8, {0x48}},
      {SDL_SCANCODE_RCTRL, {0x1D, true}}, {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
      {SDL_SCANCODE_LSHIFT, {0x2A}},      {SDL_SCANCODE_BACKSPACE, {0x0E}},
  };
  for (const Case& c : cases) {
    const auto key = pcKeyForSdlScancode(c.sdl);
    ASSERT_TRUE(key) << SDL_GetScancodeName(c.sdl);
    EXPECT_EQ(*key, c.pc) << SDL_GetScancodeName(c.sdl);
  }
  EXPECT_FALSE(pcKeyForSdlScancode(SDL_SCANCODE_APPLICATION));
}

class WindowEventsTest : public testing::MachineFixture {
 protected:
  WindowEventsTest() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    p::disableInterrupts();  // the bytes stay at the controller for the test to read
  }
  ~WindowEventsTest() override { unsetenv("SDL_VIDEODRIVER"); }

  static void key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
  }
  static void windowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<uint8_t>(id);
    SDL_PushEvent(&e);
  }
  // Every byte the keyboard controller hands over in the next 100 ms.
  std::vector<uint8_t> scanCodes() {
    std::vector<uint8_t> codes;
    const uint64_t end = machine().now() + p::unitsFromSeconds(0.1);
    while (machine().now() < end) {
      machine().clock().advanceTo(machine().now() + 100);
      if (p::in8(0x64) & 1) codes.push_back(p::in8(0x60));
    }
    return codes;
  }
};

TEST_F(WindowEventsTest, PressesAndReleasesBecomeMakeAndBreakCodes) {
  WindowFrontend window;
  key(SDL_SCANCODE_ESCAPE, true);
  window.service(machine());
  EXPECT_EQ(scanCodes(), (std::vector<uint8_t>{0x01})) << "no break before the release";
  key(SDL_SCANCODE_ESCAPE, false);
  key(SDL_SCANCODE_UP, true);
  key(SDL_SCANCODE_UP, false);
  window.service(machine());
  EXPECT_EQ(scanCodes(), (std::vector<uint8_t>{0x81, 0xE0, 0x48, 0xE0, 0xC8}));
}

TEST_F(WindowEventsTest, KeysHeldWhenTheWindowLosesFocusAreReleased) {
  WindowFrontend window;
  key(SDL_SCANCODE_A, true);
  key(SDL_SCANCODE_LSHIFT, true);
  window.service(machine());
  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  key(SDL_SCANCODE_B, false);  // its press went elsewhere: nothing
  window.service(machine());
  EXPECT_EQ(scanCodes(), (std::vector<uint8_t>{0x1E, 0x2A, 0x9E, 0xAA}));
}

TEST_F(WindowEventsTest, ClosingTheWindowQuitsTheMachine) {
  WindowFrontend window;
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_THROW(window.service(machine()), p::MachineQuit);
}

}  // namespace
}  // namespace kelvarin::host
