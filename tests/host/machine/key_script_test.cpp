/*
 * Checks key scripts in two stages: text parsed into timed commands, then those commands played on
 * a virtual-clock machine. The parsing tests compare scan codes, times, line numbers and message
 * beginnings without starting a machine. The playback tests attach a KeyScriptPeer through the
 * fixture's play and then let machine time pass with waitUntil or halt, which is when keys and
 * dumps happen. The end of a script surfaces as a MachineQuit exception, so a test that goes past
 * the end has to expect it.
 */
#include "host/machine/key_script.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine/key_script_peer.hpp"
#include "platform/reentry.hpp"
#include "platform/services.hpp"
#include "platform/time_units.hpp"
#include "support/machine_fixture.hpp"

namespace kelvarin::host {
namespace {

using platform::unitsFromSeconds;
using Codes = std::vector<uint8_t>;

// The second argument is the name that error messages begin with, and the third is the directory
// that relative dump files are joined to.
KeyScript parse(std::string_view text) {
  return parseKeyScript(text, "keys.txt", "/base");
}

TEST(KeyScriptParsing, EachCommandBecomesScanCodesOrADumpAtItsScriptTime) {
  struct Case {
    const char* text;
    double atSeconds;
    int line;
    Codes codes;
  };
  const Case cases[] = {
      {"key Enter", 0, 1, {0x1C, 0x9C}},
      {"wait 1.5\nkey Esc", 1.5, 2, {0x01, 0x81}},
      {"wait 0.25\nwait 0.25\nkey a", 0.5, 3, {0x1E, 0x9E}},
      {"key Up", 0, 1, {0xE0, 0x48, 0xE0, 0xC8}},
      {"key F12", 0, 1, {0x58, 0xD8}},
      {"key #", 0, 1, {0x2A, 0x04, 0x84, 0xAA}},
      {"press Shift", 0, 1, {0x2A}},
      {"release Ctrl", 0, 1, {0x9D}},
      {"press A", 0, 1, {0x2A, 0x1E}},
      {"release A", 0, 1, {0x9E, 0xAA}},
      {"type aB 1", 0, 1, {0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA, 0x39, 0xB9, 0x02, 0x82}},
      {"# a comment\n\n   # indented comment\n\tkey Tab  ", 0, 4, {0x0F, 0x8F}},
      {"wait 2\r\nkey Space\r\n", 2, 2, {0x39, 0xB9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const KeyScript script = parse(c.text);
    // An assertion, since the next line indexes the first command; even "type aB 1" with its ten
    // codes is one command.
    ASSERT_EQ(script.commands.size(), 1u);
    const ScriptCommand& command = script.commands[0];
    EXPECT_EQ(command.action, ScriptAction::Keys);
    EXPECT_EQ(command.at, unitsFromSeconds(c.atSeconds));
    EXPECT_EQ(command.line, c.line);
    EXPECT_EQ(command.scanCodes, c.codes);
  }
}

TEST(KeyScriptParsing, ScreenFilesAreRelativeToTheBaseAndTheEndCountsTrailingWaits) {
  const KeyScript script = parse("screen shots/first.txt\nwait 1\nscreen /tmp/second.txt\nwait 2");
  ASSERT_EQ(script.commands.size(), 2u);
  EXPECT_EQ(script.commands[0].action, ScriptAction::Screen);
  // A relative name goes under the base; the absolute one below keeps its own path.
  EXPECT_EQ(script.commands[0].screenFile, "/base/shots/first.txt");
  EXPECT_EQ(script.commands[1].screenFile, "/tmp/second.txt");
  EXPECT_EQ(script.commands[1].at, unitsFromSeconds(1));
  // 1 + 2 seconds: the last command is at 1, but the wait after it moves the end to 3.
  EXPECT_EQ(script.endAt, unitsFromSeconds(3));
}

TEST(KeyScriptParsing, MistakesNameTheFileTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* expected;  // the start of the message
  };
  const Case cases[] = {
      {"jump 3", "keys.txt:1: unknown command \"jump\""},
      {"key a\nwait", "keys.txt:2: wait needs a number of seconds"},
      {"wait soon", "keys.txt:1: \"soon\" is not a number of seconds"},
      {"wait 1x", "keys.txt:1: \"1x\" is not a number of seconds"},
      {"wait inf", "keys.txt:1: \"inf\" is not a number of seconds"},
      {"wait -1", "keys.txt:1: wait cannot go back in time"},
      {"wait 20000000", "keys.txt:1: the script waits longer"},
      {"\n\nkey", "keys.txt:3: key needs a key name"},
      {"key Enterr", "keys.txt:1: unknown key name \"Enterr\""},
      {"press a b", "keys.txt:1: press takes one key name"},
      {"release F13", "keys.txt:1: unknown key name \"F13\""},
      // Found by fuzzing: the number of a long F-name overflowed.
      {"key F12555555555555555555", "keys.txt:1: unknown key name \"F12555555555555555555\""},
      {"type", "keys.txt:1: type needs the text"},
      {"type caf\xC3\xA9", "keys.txt:1: cannot type \"\xC3\xA9\""},
      {"screen", "keys.txt:1: screen needs the name of the file"},
      {"Key a", "keys.txt:1: unknown command \"Key\""},
      // Quoted with what would act on the terminal escaped.
      {"key \x1b[2J\x1b]0;owned\x07",
       "keys.txt:1: unknown key name \"\\x1b[2J\\x1b]0;owned\\x07\""},
      {"type \xC2\x9B"
       "2J",
       "keys.txt:1: cannot type \"\\xc2\\x9b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse(c.text);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const KeyScriptError& e) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test and the rest of the message is free to change.
      EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
    }
  }
}

TEST(KeyScriptParsing, AnUnreadableFileIsNamed) {
  try {
    loadKeyScript("/nonexistent/keys.txt");
    ADD_FAILURE() << "no error";
  } catch (const KeyScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/keys.txt"), std::string::npos);
  }
}

// The script played on a machine with the virtual clock.
class KeyScriptPlayback : public testing::MachineFixture {
 protected:
  void play(std::string_view text) {
    // The peer lives in the fixture because the machine goes on using it after this call returns.
    peer_.emplace(parseKeyScript(text, "keys.txt", directory()));
    machine().attachPeer(*peer_);
  }
  ~KeyScriptPlayback() override {
    // The destructor body runs before peer_ is destroyed, so the machine lets go of the peer while
    // it still exists. A test that never called play has nothing to detach.
    if (peer_) machine().detachPeer(*peer_);
  }
  // Waits at the program's waiting points until a key is in the BIOS buffer.
  bool waitForKey(double untilSeconds) {
    // The time limit turns a key that never arrives into a false result. If the script ends first,
    // halt throws MachineQuit out of here instead.
    while (machine().now() < unitsFromSeconds(untilSeconds)) {
      if (machine().biosKeyboard().peek()) return true;
      platform::halt();
    }
    return false;
  }

 private:
  std::optional<KeyScriptPeer> peer_;
};

TEST_F(KeyScriptPlayback, AKeyReachesTheBiosBufferAtItsScriptedTime) {
  play("wait 2\nkey a\nwait 1");
  machine().waitUntil(unitsFromSeconds(1.99));
  EXPECT_FALSE(machine().biosKeyboard().peek()) << "not before its time";
  ASSERT_TRUE(waitForKey(5));
  // The buffer entry pairs the character with the press code 0x1E; the release code adds no entry
  // of its own.
  EXPECT_EQ(*machine().biosKeyboard().take(), (platform::BiosKey{'a', 0x1E}));
  EXPECT_GE(machine().now(), unitsFromSeconds(2));
  EXPECT_LT(machine().now(), unitsFromSeconds(2.05)) << "the virtual clock jumps to the key";
  // The machine quits when the script is over, the trailing wait included.
  EXPECT_THROW(machine().waitUntil(unitsFromSeconds(10)), platform::MachineQuit);
  EXPECT_GE(machine().now(), unitsFromSeconds(3));
  EXPECT_LT(machine().now(), unitsFromSeconds(3.05));
}

TEST_F(KeyScriptPlayback, TheMachineQuitsOnlyAfterTheLastKeysHaveReachedTheProgram) {
  play("type xy");
  // With no waits the script's end is at time 0, yet both keys must arrive before the quit. The
  // loop bound makes a quit that never comes a failure rather than a hang.
  EXPECT_THROW(for (int i = 0; i < 100000; ++i) platform::halt(), platform::MachineQuit);
  EXPECT_EQ(machine().biosKeyboard().size(), 2u);
}

void keyboardHandlerThatNeverReads() {
  // Signals end of interrupt to the interrupt controller but leaves the scan code unread, so the
  // keyboard's queue is not drained.
  platform::out8(0x20, 0x20);
}

TEST_F(KeyScriptPlayback, KeysNobodyTakesHoldTheEndBackForASecondAtMost) {
  // Vector 0x09 is the keyboard interrupt; the handler has to be in place before the key is sent
  // at 1 second.
  platform::dosSetVector(0x09, platform::handlerAddress(&keyboardHandlerThatNeverReads));
  play("wait 1\nkey a");
  EXPECT_THROW(machine().waitUntil(unitsFromSeconds(60)), platform::MachineQuit);
  EXPECT_GE(machine().now(), unitsFromSeconds(1 + KeyScriptPeer::KEY_DRAIN_LIMIT_SECONDS));
  EXPECT_LT(machine().now(), unitsFromSeconds(1.05 + KeyScriptPeer::KEY_DRAIN_LIMIT_SECONDS));
}

TEST_F(KeyScriptPlayback, AScreenDumpShowsTheScreenAtItsScriptedTime) {
  play("wait 0.5\nscreen shot.txt\nwait 1");
  for (char c : std::string("before")) platform::dosCharacterOutput(static_cast<uint8_t>(c));
  // Past the dump at 0.5 but short of the script's end at 1.5, so no MachineQuit is thrown here.
  machine().waitUntil(unitsFromSeconds(0.7));
  for (char c : std::string(" after")) platform::dosCharacterOutput(static_cast<uint8_t>(c));
  std::ifstream in(directory() / "shot.txt");
  std::string firstRow;
  ASSERT_TRUE(std::getline(in, firstRow));
  // The row is padded to the full 80 columns: 6 letters and 74 spaces. " after" was written later
  // and must not show.
  EXPECT_EQ(firstRow, "before" + std::string(74, ' '));
}

namespace p = platform;

TEST(PictureScriptTest, PictureTakesAFileNamedBesideTheScript) {
  const KeyScript script = parseKeyScript("wait 1\npicture shots/menu.png\n", "k.txt", "/base");
  ASSERT_EQ(script.commands.size(), 1u);
  EXPECT_EQ(script.commands[0].action, ScriptAction::Picture);
  // Pictures share the screenFile field with text dumps; the action tells them apart.
  EXPECT_EQ(script.commands[0].screenFile, std::filesystem::path("/base/shots/menu.png"));
  EXPECT_EQ(script.commands[0].at, p::unitsFromSeconds(1));
  EXPECT_THROW(parseKeyScript("picture\n", "k.txt", "/base"), KeyScriptError);
}

}  // namespace
}  // namespace kelvarin::host
