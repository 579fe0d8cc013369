// The card's options on the machine's command line.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "host/machine/sound_card_options.hpp"

namespace kelvarin::host {
namespace {

// Parses `args` (without the program name) with only the card's options.
SoundCardChoice parse(std::vector<std::string> args) {
  // A fresh app and choice for each call, so no option carries over from an earlier parse.
  CLI::App app;
  SoundCardChoice card;
  addSoundCardOptions(app, card);
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
  app.parse(reversed);
  return card;
}

TEST(CardOptionsTest, DefaultsAreTheCommonCard) {
  const SoundCardChoice card = parse({});
  EXPECT_TRUE(card.present);
  EXPECT_EQ(card.config.basePort, 0x220);
  EXPECT_EQ(card.config.irq, 5);
  EXPECT_EQ(card.config.dma8, 1);
  EXPECT_EQ(card.config.dspMajor, 4);
  EXPECT_EQ(card.config.dspMinor, 5);
}

// Each value differs from its default, so an option that was dropped would show. The port is read
// as hexadecimal, and the two digits after the point are the minor number: "3.02" gives 2, "4.13"
// gives 13.
TEST(CardOptionsTest, EveryOptionReachesTheCard) {
  const SoundCardChoice card =
      parse({"--sb-port", "280", "--sb-irq", "10", "--sb-dma", "3", "--dsp-version", "3.02"});
  EXPECT_TRUE(card.present);
  EXPECT_EQ(card.config.basePort, 0x280);
  EXPECT_EQ(card.config.irq, 10);
  EXPECT_EQ(card.config.dma8, 3);
  EXPECT_EQ(card.config.dspMajor, 3);
  EXPECT_EQ(card.config.dspMinor, 2);
  EXPECT_EQ(parse({"--dsp-version", "4.13"}).config.dspMinor, 13);
}

TEST(CardOptionsTest, NoneLeavesTheMachineWithoutACard) {
  EXPECT_FALSE(parse({"--sb-port", "none"}).present);
  EXPECT_FALSE(parse({"--sb-port", "None"}).present);
}

TEST(CardOptionsTest, ValuesNoCardCanHaveAreRefused) {
  // 230 is no possible base port, and a 0x prefix is refused. The minor number needs exactly two
  // digits, so 4.5 and 4.005 both fail, and a major number of 256 does not fit in its byte.
  const std::vector<std::vector<std::string>> bad{
      {"--sb-port", "230"},       {"--sb-port", "0x220"},    {"--sb-irq", "9"},
      {"--sb-dma", "2"},          {"--dsp-version", "4.5"},  {"--dsp-version", "4"},
      {"--dsp-version", "4.005"}, {"--dsp-version", "x.05"}, {"--dsp-version", "256.00"},
  };
  for (const auto& args : bad) {
    // Names the failing pair; each entry must therefore hold an option and its value.
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_THROW(parse(args), CLI::ValidationError);
  }
}

}  // namespace
}  // namespace kelvarin::host
