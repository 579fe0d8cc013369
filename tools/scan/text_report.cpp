// The text report, for people: the recording and the patterns, a table that grows as
// the scan goes, and at the end how much was scanned and a summary for each pattern.

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "base/printable_text.hpp"
#include "detect/stream_position.hpp"
#include "report.hpp"

namespace kelvarin::scan {

namespace {

// Coincidences listed by time in a block report's summary, for each pattern; the
// table above marks every one.
constexpr size_t COINCIDENCES_LISTED = 10;

// Columns on a terminal: names are printable UTF-8, one column a character.
size_t widthOf(std::string_view text) {
  // UTF-8 continuation bytes are 10xxxxxx, so counting the other bytes counts characters: "é" is
  // C3 A9 and counts as 1. The mask leaves only the top two bits, so the test holds whether char
  // is signed or not.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string padLeft(std::string_view text, size_t width) {
  // The subtraction is unsigned, and min keeps it from wrapping when the text is wider than the
  // column: such text gets no padding and is never cut.
  return std::string(width - std::min(width, widthOf(text)), ' ') + std::string(text);
}

std::string padRight(std::string_view text, size_t width) {
  return std::string(text) + std::string(width - std::min(width, widthOf(text)), ' ');
}

std::string recordingLine(const ReportSetup& setup) {
  return "Recording: " + base::printableText(setup.recordingName) + "\n";
}

// Positions as text, at the rate the method gives them.
std::string secondsText(const ReportSetup& setup, int64_t sample) {
  return detect::secondsText(sample, setup.positionRateHz);
}

std::string clockText(const ReportSetup& setup, int64_t sample) {
  return detect::clockText(sample, setup.positionRateHz);
}

std::string blockClockText(const ReportSetup& setup, uint64_t block) {
  // Goes through the block's first sample at the position rate, so the time is right for either
  // method: block 2 is shown as 6 s into the recording.
  return clockText(setup, tools::blockStartAt(block, setup.positionRateHz));
}

// "9600 blocks of 3 s, last 123 samples not scored": the slope method leaves the
// samples after the last whole block out; the spectrum method finds sounds up to the
// end, though its report's blocks are whole ones.
std::string scannedText(const ReportSetup& setup, const tools::ScanTotals& totals) {
  // With blocks of 18432 samples (3 s at 6144 Hz), 40000 samples hold 2 whole blocks and leave
  // 40000 - 36864 = 3136.
  const uint64_t trailing = setup.method == tools::DetectionMethod::slope
                                ? totals.samples - totals.blocks * PATTERN_SAMPLES
                                : 0;
  std::string text = std::to_string(totals.blocks) + " blocks of 3 s";
  if (trailing != 0) text += ", last " + std::to_string(trailing) + " samples not scored";
  return text;
}

std::string patternText(const tools::ReportPattern& pattern) {
  return base::printableText(pattern.name) + " (" + base::printableText(pattern.file) +
         ", threshold " + std::to_string(pattern.threshold) + ")";
}

// The occurrence report. Each row also feeds its pattern's tally as it is formatted, so the
// summary needs no stored occurrences, but closing() is complete only after the last row;
// ReportWriter::finish releases the waiting rows first.
class TextOccurrences final : public ReportLines {
 public:
  explicit TextOccurrences(const ReportSetup& setup)
      : setup_(setup), tallies_(setup.patterns.size()) {
    for (const tools::ReportPattern& pattern : setup.patterns) {
      nameWidth_ = std::max(nameWidth_, widthOf(pattern.name));
    }
  }

  std::string opening() override {
    std::string text = recordingLine(setup_) + "Patterns:";
    for (size_t p = 0; p < setup_.patterns.size(); ++p) {
      text += (p ? ", " : " ") + patternText(setup_.patterns[p]);
    }
    return text + "\n\n";
  }

  std::string occurrence(const detect::Occurrence& o) override {
    std::ostringstream out;
    // The column heads wait for the first row, so a scan that finds nothing shows no empty table.
    if (!tableStarted_) {
      out << padRight("pattern", nameWidth_)
          << "       start  (h:mm:ss.mmm)         end  value  block\n";
      tableStarted_ = true;
    }
    // The name is padded by characters because setw counts bytes and would misplace the columns
    // after a non-ASCII name. The widths 12, 15, 12, 7 and 7 match the pieces of the heading above
    // and must change with it.
    out << padRight(setup_.patterns[o.pattern].name, nameWidth_) << std::setw(12)
        << secondsText(setup_, o.startSample) << std::setw(15) << clockText(setup_, o.startSample)
        << std::setw(12) << secondsText(setup_, o.endSample()) << std::setw(7) << o.value
        << std::setw(7) << o.block << "\n";
    Tally& tally = tallies_[o.pattern];
    ++tally.count;
    tally.lowest = std::min(tally.lowest, o.value);
    tally.highest = std::max(tally.highest, o.value);
    return out.str();
  }

  std::string closing(const tools::ScanTotals& totals) override {
    // The opening already ends in a blank line, so another is needed only after table rows.
    std::string text = tableStarted_ ? "\n" : "";
    text += "Summary (" + scannedText(setup_, totals) + "):\n";
    for (size_t p = 0; p < setup_.patterns.size(); ++p) {
      const Tally& tally = tallies_[p];
      text += "  " + setup_.patterns[p].name + ": ";
      if (tally.count == 0) {
        text += "not found\n";
        continue;
      }
      text += std::to_string(tally.count) + (tally.count == 1 ? " occurrence" : " occurrences");
      if (tally.count == 1) {
        text += ", value " + std::to_string(tally.lowest) + "\n";
      } else if (tally.lowest == tally.highest) {
        text += ", value " + std::to_string(tally.lowest) + " each\n";
      } else {
        text += ", values " + std::to_string(tally.lowest) + " to " +
                std::to_string(tally.highest) + "\n";
      }
    }
    return text;
  }

 private:
  struct Tally {
    uint64_t count = 0;
    // The extremes start reversed so that the first value sets both: after 70 alone they are 70
    // and 70, after a further 61 they are 61 and 70.
    uint16_t lowest = UINT16_MAX;
    uint16_t highest = 0;
  };
  // Held by reference, so the setup must outlive this object; ReportWriter passes its own copy,
  // declared before the lines.
  const ReportSetup& setup_;
  size_t nameWidth_ = 7;  // "pattern"
  bool tableStarted_ = false;
  std::vector<Tally> tallies_;
};

// The block report: one row for each block with every pattern's value, while the coincidences are
// gathered for the closing.
class TextBlocks final : public ReportLines {
 public:
  explicit TextBlocks(const ReportSetup& setup)
      : setup_(setup), coincidences_(setup.patterns.size()) {
    for (const tools::ReportPattern& pattern : setup.patterns) {
      // At least 9 columns or the name's width, plus one as a gap: a name of 4 characters gives
      // 10, one of 12 gives 13. The heads and the values both use these widths, which keeps them
      // aligned.
      widths_.push_back(std::max<size_t>(9, widthOf(pattern.name)) + 1);
    }
  }

  std::string opening() override {
    std::string text = recordingLine(setup_);
    for (size_t p = 0; p < setup_.patterns.size(); ++p) {
      text += "Pattern " + std::to_string(p + 1) + ": " + patternText(setup_.patterns[p]) + "\n";
    }
    text +=
        "Values at or above their pattern's threshold are marked *; block 0's values lean on\n"
        "samples before the start (the made-up history of a freshly started program), marked "
        "^\n\n";
    text += " block  start        ";
    for (size_t p = 0; p < setup_.patterns.size(); ++p) {
      text += padLeft(setup_.patterns[p].name, widths_[p]);
      if (p + 1 < setup_.patterns.size()) text += " ";  // over the marker
    }
    return text + "\n";
  }

  std::string block(const detect::BlockValues& values) override {
    std::ostringstream out;
    // Built for isCoincidence, the same test ReportWriter::block uses for foundAnything(), so the
    // marks and that result agree.
    const tools::BlockRow row{values, setup_.patterns, setup_.recordingRateHz,
                              setup_.recordingName, setup_.positionRateHz};
    // std::left stays in force until changed, unlike setw, so std::right must follow or the values
    // below would be left-aligned.
    out << std::setw(6) << values.block << "  " << std::left << std::setw(13)
        << blockClockText(setup_, values.block) << std::right;
    for (size_t p = 0; p < setup_.patterns.size(); ++p) {
      const bool coincidence = tools::isCoincidence(row, p);
      out << std::setw(static_cast<int>(widths_[p])) << values.scores[p].value
          << (coincidence ? '*' : ' ');
      if (coincidence) coincidences_[p].add(blockClockText(setup_, values.block), values, p);
    }
    out << (detect::valuesLeanOnHistory(values.block) ? " ^" : "") << "\n";
    return out.str();
  }

  std::string closing(const tools::ScanTotals& totals) override {
    std::string text = "\nCoincidences (" + scannedText(setup_, totals) + "):\n";
    for (size_t p = 0; p < setup_.patterns.size(); ++p) {
      const Coincidences& found = coincidences_[p];
      text += "  " + setup_.patterns[p].name + ": " + std::to_string(found.count);
      // With 12 coincidences the line reads "12 at", the first ten, then "and 2 more"; with none
      // it ends at the 0.
      if (found.count != 0) text += " at " + found.listed;
      if (found.count > COINCIDENCES_LISTED) {
        text += " and " + std::to_string(found.count - COINCIDENCES_LISTED) + " more";
      }
      text += "\n";
    }
    return text;
  }

 private:
  // A pattern's coincidences: how many, and the first few by time and value.
  struct Coincidences {
    uint64_t count = 0;
    std::string listed;
    void add(const std::string& at, const detect::BlockValues& values, size_t pattern) {
      // The count goes up before the return, so it stays complete once the list is full: the tenth
      // call compares 9 and is listed, the eleventh compares 10 and is only counted.
      if (count++ >= COINCIDENCES_LISTED) return;
      listed += (listed.empty() ? "" : ", ") + at + " (" +
                std::to_string(values.scores[pattern].value) + ")";
    }
  };
  const ReportSetup& setup_;
  std::vector<size_t> widths_;  // of each pattern's values
  std::vector<Coincidences> coincidences_;
};

}  // namespace

// The result keeps a reference to `setup`, which therefore must not be a temporary.
std::unique_ptr<ReportLines> textReport(const ReportSetup& setup) {
  if (setup.kind == tools::ReportKind::Occurrences) return std::make_unique<TextOccurrences>(setup);
  return std::make_unique<TextBlocks>(setup);
}

}  // namespace kelvarin::scan
