// The table of the reports' formats and columns, and what is held against it: the
// manual pages, the completions and the README list exactly its formats and columns;
// the rows made from it; the report written as the scan goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/printable_text.hpp"
#include "common/json_text.hpp"
#include "common/report_rows.hpp"
#include "report.hpp"

namespace kelvarin::tools {
namespace {

// Holds the tools' documentation and report writers to the column and format tables they share.
// The documentation tests read files below the source folder, cut out a tool's part with a section
// search or a regular expression, and compare the words found with what the table functions
// return, order included. The row tests call the column, header and line builders directly with
// names and bytes picked to cause trouble. The last test feeds a report writer and an occurrence
// finder side by side and checks both what is written and after how many blocks.
const std::filesystem::path SOURCE = KELVARIN_SOURCE_DIR;

// An unreadable file is a failed expectation, not an abort: the caller gets an empty string and
// goes on. ASSERT_TRUE would not compile here, since it needs a function returning void.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The part of `text` from the first line that starts with `start` up to the next
// line that starts with `end`; empty when there is none.
std::string section(const std::string& text, const std::string& start, const std::string& end) {
  // The newline ties the match to the start of a line, so a heading on the very first line of
  // `text` is not found.
  const size_t from = text.find("\n" + start);
  if (from == std::string::npos) return {};
  // Searching from one past the newline keeps the start line from ending its own section: "##
  // Finding" also begins with "## ".
  const size_t to = text.find("\n" + end, from + 1);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Collects group 1 of each match in text order, so `word` must have a group. Repeats are kept, and
// a word listed twice fails the comparison.
std::vector<std::string> allMatches(const std::string& text, const std::regex& word) {
  std::vector<std::string> found;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), word); m != std::sregex_iterator();
       ++m) {
    found.push_back((*m)[1]);
  }
  return found;
}

// The first match's group, split at `separator`.
std::vector<std::string> listIn(const std::string& text, const std::regex& list, char separator) {
  std::smatch match;
  // A word that is no format makes the comparison fail with a readable message, where an empty
  // list could pass for a table with no entries.
  if (!std::regex_search(text, match, list)) return {"<no list>"};
  std::vector<std::string> words;
  std::istringstream in(match[1].str());
  for (std::string word; std::getline(in, word, separator);) {
    // Markdown may escape the separator: `a\|b` splits at '|' into `a\` and `b`, and the trailing
    // backslash is dropped. Doubled separators give empty words, which are skipped.
    if (!word.empty() && word != "\\")
      words.push_back(word.back() == '\\' ? word.substr(0, word.size() - 1) : word);
  }
  return words;
}

// Keeps the table's order, so the places checked against it must list the formats in that order
// too.
std::vector<std::string> formatWords(bool forProgramsOnly) {
  std::vector<std::string> words;
  for (const auto& [word, format] : outputFormatChoices(forProgramsOnly)) words.push_back(word);
  return words;
}

// Where a tool's --format is written down, and what must be listed there.
TEST(ReportFormats, ManualPagesCompletionsAndReadmeListTheTablesFormats) {
  const std::string readme = fileText(SOURCE / "README.md");
  const std::string zshFolder = (SOURCE / "packaging/completion/zsh").string();
  std::string zsh;
  for (const auto& entry : std::filesystem::directory_iterator(zshFolder)) {
    zsh += fileText(entry.path());
  }
  const std::regex manLine(R"(\n\*\*--format\*\* ([^\n]*))");
  const std::regex bashLine(R"(--format\) COMPREPLY=\(\$\(compgen -W '([^']*)')");
  // Expects the form --format[description]:message:(words) and captures what stands between the
  // parentheses.
  const std::regex zshSpec(R"(--format\[[^\]]*\]:[^:]*:\(([^)]*)\))");
  const std::regex readmeOption(R"(`--format ([a-z0-9|\\]+)`)");
  struct Place {
    const char* tool;
    bool forProgramsOnly;
    const char* readmeSection;
  };
  // The tool's name is also the stem of its manual page, the name of its bash completion file and
  // its case label in zsh.
  const Place places[] = {
      {"kelvarin-scan", false, "## Finding patterns in hours of audio"},
      {"kelvarin-archive", true, "## Scanning an archive on a cluster"},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.tool);
    const std::vector<std::string> words = formatWords(place.forProgramsOnly);
    const std::string manual =
        fileText(SOURCE / "packaging/man" / (std::string(place.tool) + ".1.md"));
    // The match holds iterators into `manual`, so that text has to be a named variable that
    // outlives it.
    std::smatch line;
    ASSERT_TRUE(std::regex_search(manual, line, manLine));
    const std::string manList = line[1];
    // Only bold words of lower case letters and digits count as formats; other text on the
    // option's line is ignored.
    EXPECT_EQ(allMatches(manList, std::regex(R"(\*\*([a-z0-9]+)\*\*)")), words) << manList;
    const std::string bash = fileText(SOURCE / "packaging/completion/bash" / place.tool);
    EXPECT_EQ(listIn(bash, bashLine, ' '), words) << "bash";
    // zsh: the tool's own case in _kelvarin, or a file of its own.
    std::string zshPart = section(zsh, std::string("  ") + place.tool + ")", "    ;;");
    if (zshPart.empty()) {
      std::string own = "_";
      own += place.tool;
      zshPart = fileText(SOURCE / "packaging/completion/zsh" / own);
    }
    EXPECT_EQ(listIn(zshPart, zshSpec, ' '), words) << "zsh";
    if (!place.forProgramsOnly) {
      EXPECT_EQ(listIn(section(readme, place.readmeSection, "## "), readmeOption, '|'), words)
          << "README";
    }
  }
}

// Text between two marks, as Markdown emphasises or quotes it ("*block*", "`block`").
std::string marked(const std::string& text, char mark) {
  // Parentheses matter here: braces would build a two-character string from the values 1 and
  // `mark`.
  std::string result(1, mark);
  result += text;
  result += mark;
  return result;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
  return text;
}

TEST(ReportFormats, ManualPagesAndReadmeNameEveryColumn) {
  const std::string readme = fileText(SOURCE / "README.md");
  const std::string scanManual = fileText(SOURCE / "packaging/man/kelvarin-scan.1.md");
  const std::string archiveManual = fileText(SOURCE / "packaging/man/kelvarin-archive.1.md");
  // A heading that was renamed gives an empty section, in which no column is found, so the checks
  // below fail instead of passing unnoticed.
  const std::string scanSection = section(readme, "## Finding patterns in hours of audio", "## ");
  const std::string archiveSection = section(readme, "## Scanning an archive on a cluster", "## ");
  // The whole list is searched for as one string, so a space, a line break or another order in the
  // documentation fails. The marks around it also stop "a,b" from matching inside "x,a,b".
  const std::string one = joined(occurrenceColumnNames(false));
  const std::string several = joined(occurrenceColumnNames(true));
  EXPECT_NE(scanManual.find(marked(one, '*')), std::string::npos) << one;
  EXPECT_NE(scanSection.find(marked(one, '`')), std::string::npos) << one;
  EXPECT_NE(archiveManual.find(marked(several, '*')), std::string::npos) << several;
  EXPECT_NE(archiveSection.find(marked(several, '`')), std::string::npos) << several;
  for (const BlockColumn& column : BLOCK_COLUMNS) {
    // A column without a `cell` is one per pattern, documented with NAME in the pattern's place: a
    // csvName of "x_" is looked up as "x_NAME".
    const std::string csv = std::string(column.csvName) + (column.cell ? "" : "NAME");
    for (const std::string& name :
         {column.jsonOnly ? std::string() : csv, std::string(column.jsonName)}) {
      // An empty name would be searched for as two bare marks, which any bold text in the manual
      // contains.
      if (name.empty()) continue;
      EXPECT_NE(scanManual.find(marked(name, '*')), std::string::npos) << name << ": manual";
      EXPECT_NE(scanSection.find(marked(name, '`')), std::string::npos) << name << ": README";
    }
  }
}

TEST(ReportFormats, StartSampleIsTheNearestSampleAtTheRecordingsOwnRate) {
  struct Case {
    int64_t sample;
    uint32_t rateHz;
    int64_t expected;
  };
  // The expected value is sample * rate / 6144, with halves going up, also below zero: -1 at 3072
  // is -0.5 and gives 0, -3 is -1.5 and gives -1. The last case is past 32 bits; its int64_t
  // braces keep the products from overflowing int.
  const Case cases[] = {
      {0, 44100, 0},        {6144, 44100, 44100},
      {1, 44100, 7},   // 7.18
      {5, 44100, 36},  // 35.89
      {81408, 6144, 81408}, {-18431, 6144, -18431},
      {1, 3072, 1},  // a half rounds up
      {-1, 3072, 0},        {-3, 3072, -1},
      {3, 2048, 1},         {int64_t{6144} * 3600 * 100, 768000, int64_t{768000} * 3600 * 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sampleAtRate(c.sample, c.rateHz), c.expected) << c.sample << " at " << c.rateHz;
  }
}

TEST(ReportFormats, BlockColumnsAreNamedAfterThePatternsEachOnce) {
  const std::vector<ReportPattern> patterns = {
      {"bell", "bell.wav"}, {"block", "b.wav"}, {"coincidence_bell", "c.wav"}, {"a,b", "d.wav"}};
  // Names are taken from left to right. The pattern "block" meets the block column and becomes
  // block_2; the pattern "coincidence_bell" comes before bell's coincidence column, which
  // therefore gets the _2. Prefixed columns use the pattern's own name, hence coincidence_block
  // and not coincidence_block_2.
  EXPECT_EQ(blockCsvColumns(patterns),
            (std::vector<std::string>{
                "block", "start_seconds", "bell", "block_2", "coincidence_bell", "a,b",
                "coincidence_bell_2", "coincidence_block", "coincidence_coincidence_bell",
                "coincidence_a,b", "best_offset_seconds_bell", "best_offset_seconds_block",
                "best_offset_seconds_coincidence_bell", "best_offset_seconds_a,b", "start_sample",
                "before_start"}));
  const std::string header = BlockRows(OutputFormat::Csv, patterns, 6144).header();
  EXPECT_NE(header.find(",\"a,b\",coincidence_bell_2,"), std::string::npos) << header;
  // Of several recordings: the file first, the patterns' columns named as in one.
  std::vector<std::string> several = blockCsvColumns(patterns);
  several.insert(several.begin(), "file");
  // Index 3 is the first pattern's column, after file, block and start_seconds.
  EXPECT_EQ(blockCsvColumns({{"file", "f.wav"}, {"bell", "bell.wav"}}, true)[3], "file_2");
  EXPECT_EQ(blockCsvColumns(patterns, true), several);
}

// Text from outside in a row (the recording's file of kelvarin-archive's rows) comes
// out printable in every format: valid UTF-8 without control characters.
TEST(ReportFormats, RowsAreValidUtf8WithoutControlCharacters) {
  const detect::Occurrence occurrence{0, 6144, 40, 2, 0};
  // An escape character, two bytes that are not valid UTF-8 here, and a comma and quotes that CSV
  // and JSON must each escape.
  const std::string file = "night\x1b[2J\x9b\xff,\"x\".wav";
  for (const auto& [word, format] : outputFormatChoices(true)) {
    SCOPED_TRACE(word);
    const OccurrenceRows rows(format, true);
    const std::string line = rows.line({occurrence, "bell", 44100, file});
    ASSERT_EQ(line.back(), '\n');
    const std::string body = line.substr(0, line.size() - 1);
    // Printable text passes through printableText unchanged, so equality shows that the row
    // already was. The row's closing newline is cut off first.
    EXPECT_EQ(base::printableText(body), body);
    if (format == OutputFormat::JsonLines) {
      const Json record = Json::parse(body);
      EXPECT_EQ(record["file"], base::printableText(file));
      EXPECT_EQ(record["start_sample"], 44100);
      EXPECT_EQ(record["start_seconds"], 1.0);
    }
  }
}

// Blocks and the occurrences they make final, at random, handed to the writer as a scan
// hands them over in pieces of one block: each occurrence is written once the block
// after the one that found it is done, all in the order of their starts.
TEST(ReportWriterOrder, OccurrencesAreWrittenByStartAsSoonAsNoEarlierOneCanCome) {
  constexpr size_t PATTERNS = 5;
  constexpr uint64_t BLOCKS = 400;
  // The fixed seed and plain remainders, without a library distribution, give the same blocks on
  // each run.
  std::mt19937 random(7);
  scan::ReportSetup setup;
  setup.format = OutputFormat::Csv;
  // Without a header each written line is an occurrence, and line i can be compared with
  // occurrence i.
  setup.header = false;
  for (size_t p = 0; p < PATTERNS; ++p) {
    std::string name = "p";
    name += std::to_string(p);
    setup.patterns.push_back({name, ""});
  }
  std::vector<std::string> written;
  uint64_t blocksGiven = 0;
  std::vector<uint64_t> writtenAtBlock;
  // One call may carry several lines. Each is copied and stamped with the number of blocks given
  // so far; getline drops its newline, which the comparison below puts back.
  scan::ReportWriter writer(setup, [&](std::string_view text) {
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
      written.push_back(line);
      writtenAtBlock.push_back(blocksGiven);
    }
  });
  detect::OccurrenceFinder finder(std::vector<uint16_t>(PATTERNS, 27));
  std::vector<detect::Occurrence> all;
  for (uint64_t b = 0; b < BLOCKS; ++b) {
    detect::BlockValues values{b, {}};
    for (size_t p = 0; p < PATTERNS; ++p) {
      const auto offset = static_cast<uint16_t>(1 + random() % PATTERN_SAMPLES);
      // About a third of the values lie in 30 to 49 and the rest are 5, so they fall on both sides
      // of the finder's 27.
      const auto value = static_cast<uint16_t>(random() % 3 == 0 ? 30 + random() % 20 : 5);
      values.scores.push_back({value, offset, static_cast<uint16_t>(value * 100),
                               detect::windowStartSample(b, offset)});
    }
    // Counted before the writer sees the block, so a line written while block b is handled is
    // stamped b + 1.
    ++blocksGiven;
    writer.block(values);
    std::vector<detect::Occurrence> finals;
    finder.add(values, finals);
    for (const detect::Occurrence& o : finals) writer.occurrence(o);
    writer.progress((b + 1) * PATTERN_SAMPLES, std::nullopt);
    all.insert(all.end(), finals.begin(), finals.end());
  }
  std::vector<detect::Occurrence> finals;
  // Occurrences the finder still holds open after the last block come out here and must reach the
  // writer before its own finish.
  finder.finish(finals);
  for (const detect::Occurrence& o : finals) writer.occurrence(o);
  all.insert(all.end(), finals.begin(), finals.end());
  writer.finish({BLOCKS * PATTERN_SAMPLES, BLOCKS});
  // Guards against a run with so few occurrences that the order would hardly be tested.
  ASSERT_GT(all.size(), 100u);

  detect::sortByStart(all);
  ASSERT_EQ(written.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(written[i]);
    const std::string line = OccurrenceRows(OutputFormat::Csv, false)
                                 .line({all[i], setup.patterns[all[i].pattern].name, SAMPLE_RATE});
    EXPECT_EQ(written[i] + "\n", line);
    // Blocks count from 0: an occurrence of block 5 is due while block 6 is handled, when 7 blocks
    // have been given. One found in the last block has no block after it, so its time is not
    // checked.
    if (all[i].block + 2 <= BLOCKS) {
      EXPECT_EQ(writtenAtBlock[i], all[i].block + 2);
    }
  }
}

}  // namespace
}  // namespace kelvarin::tools
