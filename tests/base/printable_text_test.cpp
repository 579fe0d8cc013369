/*
 * Feeds byte strings to printableText and checks that control bytes and malformed UTF-8 come out
 * as \xNN in lower-case hex while valid characters pass unchanged. Two checks after the table
 * cover quotedText and a repeated pass.
 */
#include "base/printable_text.hpp"

#include <gtest/gtest.h>

namespace kelvarin::base {
namespace {

TEST(PrintableText, ControlsAndBrokenUtf8AreEscapedAndCharactersKept) {
  struct Case {
    const char* what;
    // A std::string, not a char pointer, so the NUL case keeps all four bytes past its embedded
    // zero.
    std::string text;
    const char* printed;
  };
  const Case cases[] = {
      {"plain", "pattern1.wav", "pattern1.wav"},
      {"escape sequence", "\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
      {"line ends and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
      {"nul and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"backslash", "check1\\x.wav", "check1\\x.wav"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE2\x94\x8C \xF0\x9F\x8E\xB5",
       "caf\xC3\xA9 \xE2\x94\x8C \xF0\x9F\x8E\xB5"},
      {"C1 control (CSI)",
       "\xC2\x9B"
       "2J",
       "\\xc2\\x9b2J"},
      {"no-break space is a character", "\xC2\xA0", "\xC2\xA0"},
      {"stray continuation byte", "a\x80z", "a\\x80z"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"cut short", "\xE2\x94", "\\xe2\\x94"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(printableText(c.text), c.printed);
  }
  EXPECT_EQ(quotedText("\x1b[31mred"), "'\\x1b[31mred'");
  // This can hold because a backslash is kept: the second pass meets only the plain characters of
  // \x1b and \x80.
  EXPECT_EQ(printableText(printableText("\x1b\x80")), printableText("\x1b\x80"))
      << "made printable once more, it stays as it is";
}

}  // namespace
}  // namespace kelvarin::base
