// Whole recordings, segments of them and their occurrences: kelvarin.scan,
// score_blocks and find_occurrences, with the records they return.

#include <pybind11/operators.h>

#include <cstring>

#include "bindings.hpp"
#include "detect/batch_scan.hpp"
#include "detect/detector.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::python {

namespace {

// Turns Python arguments into plain C++ data, runs detection on it with the GIL released, and
// turns the results back into Python objects. There are two ways to the same occurrences: scan
// does the whole job in one call, while scoreBlocks gives a BlockScores per segment and
// findOccurrences joins those later, possibly after they were pickled to another process. Both
// ways end in sortedRecords, which orders the occurrences and hands them to recordsOf. Python
// objects are read before the GIL is released and built after it is held again, and an edit here
// has to keep that order.
struct OccurrenceRecord {
  size_t pattern = 0;  // from 1
  std::string name;    // bytes, see textOf
  // Signed, because a sound already under way when the recording began starts before sample 0.
  int64_t start = 0;
  int64_t end = 0;
  uint16_t value = 0;
  uint64_t block = 0;
  uint32_t rate = SAMPLE_RATE;  // of start and end: the recording's own for SoundPatterns
  // Compares all the fields, end and rate included, so the same sound given at two rates makes two
  // different records.
  friend bool operator==(const OccurrenceRecord&, const OccurrenceRecord&) = default;
};

// The cast comes before the division because two integers would divide to a whole number of
// seconds. Sample 9216 at 6144 Hz gives 1.5, and a start of -3072 gives -0.5.
double secondsOf(int64_t sample, uint32_t rate) {
  return static_cast<double>(sample) / rate;
}

// Each score as four little-endian 16-bit words (value, peak offset, agreement, block
// 0's value against its own bits or NO_VALUE); where the window starts follows from
// the block and the offset.
constexpr size_t WORDS_PER_SCORE = 4;
constexpr uint16_t NO_VALUE = 0xFFFF;  // values are at most 0x7FFF

// Writes block by block and, within a block, pattern by pattern, with no block numbers or counts
// in the bytes. unpacked can therefore read them only with the first block and the pattern count
// that are pickled beside them. Two blocks of three patterns take 2 * 3 * 8 = 48 bytes.
py::bytes packed(const BlockScores& scores) {
  std::string bytes;
  bytes.reserve(scores.blocks.size() * scores.patternCount * WORDS_PER_SCORE * 2);
  // Low byte first whatever the machine's own byte order, so that the bytes mean the same in
  // another process or on another host: 0x0102 is stored as 02 01.
  auto put = [&bytes](uint16_t word) {
    bytes.push_back(static_cast<char>(word & 0xFF));
    bytes.push_back(static_cast<char>(word >> 8));
  };
  for (const detect::BlockValues& block : scores.blocks) {
    for (const detect::PatternScore& score : block.scores) {
      put(score.value);
      put(score.peakOffset);
      put(score.peakAgreement);
      // An absent value still takes its word, which keeps each score at four words and lets
      // unpacked step through them without a length.
      put(score.ownHistoryValue.value_or(NO_VALUE));
    }
  }
  return py::bytes(bytes);
}

// The inverse of packed. Blocks are numbered first, first + 1 and so on, which is right only
// because a BlockScores holds consecutive blocks. Empty bytes are accepted and give no blocks.
BlockScores unpacked(uint64_t first, size_t patternCount, const std::string& bytes,
                     uint64_t samples) {
  const size_t scoreBytes = WORDS_PER_SCORE * 2;
  // The zero test must come first, since the remainder would otherwise divide by zero. The bytes
  // must then make whole rows: with two patterns a row is 16 bytes, so 32 bytes are two blocks and
  // 24 are refused. This also keeps word from reading past the end.
  if (patternCount == 0 || bytes.size() % (patternCount * scoreBytes) != 0) {
    throw py::value_error("not pickled BlockScores");
  }
  BlockScores scores{first, patternCount, {}, samples};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Puts a word together as put took it apart: bytes 02 01 give 2 | 1 << 8 = 258. The bytes are
  // read as unsigned, as a signed char of 0x80 or more would spread its sign over the high byte.
  auto word = [&data](size_t i) {
    return static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
  };
  const size_t count = bytes.size() / (patternCount * scoreBytes);
  // Runs on through all scores and blocks, so the four reads below must stay in the order in which
  // packed writes them.
  size_t next = 0;
  for (size_t b = 0; b < count; ++b) {
    detect::BlockValues values{first + b, std::vector<detect::PatternScore>(patternCount)};
    for (detect::PatternScore& score : values.scores) {
      score.value = word(next++);
      score.peakOffset = word(next++);
      score.peakAgreement = word(next++);
      // NO_VALUE leaves the optional empty, as it was before packing.
      if (const uint16_t own = word(next++); own != NO_VALUE) score.ownHistoryValue = own;
      // Worked out again rather than stored. The block number has to be the recording's own (first
      // + b), not the index within this segment, or the starts would be counted from the segment.
      score.startSample = detect::windowStartSample(values.block, score.peakOffset);
    }
    scores.blocks.push_back(std::move(values));
  }
  return scores;
}

// Takes the occurrences by value so that callers can move theirs in and the sort works on its own
// vector. The rate only labels the records: no position is converted here.
py::list sortedRecords(std::vector<detect::Occurrence> occurrences,
                       const std::vector<std::string>& names, uint32_t rate = SAMPLE_RATE) {
  detect::sortByStart(occurrences);
  return recordsOf(occurrences, names, rate);
}

// The kind of pattern picks the method before anything else is read, because the two take
// different thresholds and samples. Both branches return a list of records, or with blockValues a
// pair of that list and an array with one row per block.
py::object scan(py::handle recording, py::handle patterns, py::handle threshold, py::handle threads,
                bool blockValues, std::optional<uint32_t> rate) {
  if (isSoundPatterns(patterns)) {
    const std::vector<detect::spectrum::Pattern> chosen = soundPatternsOf(patterns, threshold);
    std::vector<std::string> names;
    for (const auto& pattern : chosen) names.push_back(pattern.name);
    // Overwritten by scanBySpectrum with the rate that the positions are counted in, which the
    // records need for their seconds.
    uint32_t positionRate = SAMPLE_RATE;
    detect::ScanResult result = scanBySpectrum(recording, chosen, rate, blockValues, positionRate);
    // Only the occurrences are moved out of the result; its blocks are still needed for valuesOf
    // below.
    py::list occurrences = sortedRecords(std::move(result.occurrences), names, positionRate);
    if (!blockValues) return occurrences;
    return py::make_tuple(occurrences, valuesOf(result.blocks, chosen.size()));
  }
  // A rate of exactly 6144 is let through, since it says what the samples must be anyway.
  if (rate && *rate != SAMPLE_RATE) {
    throw py::value_error("a Pattern's scan takes samples at 6144 Hz (rate is for SoundPatterns)");
  }
  const Detection detection = detectionOf(patterns, threshold);
  const unsigned threadsUsed = threadCount(threads);
  detect::ScanResult result;
  if (isPath(recording)) {
    const std::filesystem::path file = pathOf(recording);
    // Declared outside the inner scope so that the result outlives it: the GIL is taken back at
    // the closing brace, before the warning and the Python list are made.
    FileResult<detect::ScanResult> read;
    {
      py::gil_scoped_release released;
      read = scanSoundFile(file, detection.patterns, threadsUsed, blockValues);
    }
    warnIfEndedShort(read.endedShort);
    result = std::move(read.result);
  } else {
    // The view is made before the GIL is released. As locals are destroyed in reverse order, the
    // GIL is also held again before the view goes.
    const SampleView view(recording);
    py::gil_scoped_release released;
    result = detect::scanRecording(view.samples(), detection.patterns, threadsUsed);
  }
  py::list occurrences = sortedRecords(std::move(result.occurrences), detection.names());
  if (!blockValues) return occurrences;
  return py::make_tuple(occurrences, valuesOf(result.blocks, detection.patterns.size()));
}

// Scores one segment and applies no threshold. For samples in memory the caller hands over the
// block before firstBlock too, because the first scored block is compared with it; for a file
// scoreSoundFile sees to that.
BlockScores scoreBlocks(py::handle recording, py::handle patterns, py::handle firstBlockNumber,
                        py::handle threads, py::handle blockCount) {
  // detectionOf wants a threshold, but the values do not depend on it, so the default stands in.
  // findOccurrences takes the one that counts.
  const Detection detection = detectionOf(patterns, py::int_(DEFAULT_THRESHOLD));
  const unsigned threadsUsed = threadCount(threads);
  const auto firstBlock =
      static_cast<uint64_t>(wholeNumberOf(firstBlockNumber, "first_block", 0, MOST_BLOCKS));
  // Empty means to the end of the recording, which is not the same as a count of 0.
  std::optional<uint64_t> blocks;
  if (!blockCount.is_none()) {
    blocks = static_cast<uint64_t>(wholeNumberOf(blockCount, "blocks (or None)", 0, MOST_BLOCKS));
  }
  if (isPath(recording)) {
    const std::filesystem::path file = pathOf(recording);
    FileResult<BlockScores> read;
    {
      py::gil_scoped_release released;
      read = scoreSoundFile(file, detection.patterns, firstBlock, blocks, threadsUsed);
    }
    warnIfEndedShort(read.endedShort);
    // The move is written out because a member of a local variable, unlike the local itself, is
    // not moved by a plain return.
    return std::move(read.result);
  }
  const SampleView view(recording);
  std::span<const uint8_t> samples = view.samples();
  // How many of the given samples belong to the preceding block. Block 0 has none before it, so
  // its samples start at once.
  const uint64_t before = firstBlock > 0 ? detect::BLOCK_SAMPLES : 0;
  if (blocks) {
    // Cuts the samples to the preceding block and the blocks asked for. With first_block 5 and
    // blocks 2 that is 1 + 2 = 3 blocks of samples. The minimum is needed because first() must not
    // be asked for more than the span holds; a shorter recording just gives fewer blocks.
    samples =
        samples.first(std::min<uint64_t>(samples.size(), before + *blocks * detect::BLOCK_SAMPLES));
  }
  // The preceding block is not counted in samples. The comparison guards the unsigned subtraction:
  // fewer samples than one block give 0 instead of wrapping round to a huge number.
  BlockScores scores{firstBlock,
                     detection.patterns.size(),
                     {},
                     samples.size() > before ? samples.size() - before : 0};
  // Declared after the view, so the GIL is back before the view is destroyed.
  py::gil_scoped_release released;
  scores.blocks = detect::scoreBlocks(samples, firstBlock, detection.patterns, threadsUsed);
  return scores;
}

// Joins the segments in the order given and looks for occurrences over the whole row of blocks,
// which is why a sound across a segment's edge is found once. The patterns must be the ones the
// segments were scored with, in the same order, as scores are matched to them by position.
py::list findOccurrences(py::handle scores, py::handle patterns, py::handle threshold) {
  const Detection detection = detectionOf(patterns, threshold);
  std::vector<detect::BlockValues> joined;
  // Copies the blocks, so the caller's BlockScores stay as they were and can be joined again, for
  // example with another threshold. The type is checked first to give a message that says what is
  // expected.
  auto join = [&joined](py::handle part) {
    if (!py::isinstance<BlockScores>(part)) {
      throw py::type_error("scores must be BlockScores (from score_blocks) or a sequence of them");
    }
    const BlockScores& segment = part.cast<const BlockScores&>();
    joined.insert(joined.end(), segment.blocks.begin(), segment.blocks.end());
  };
  // A single BlockScores is tried first, so that one segment need not be put in a list.
  if (py::isinstance<BlockScores>(scores)) {
    join(scores);
  } else {
    for (py::handle part : py::iter(scores)) join(part);
  }
  std::vector<detect::Occurrence> occurrences;
  {
    // Only C++ copies are used from here on, so other Python threads may run.
    py::gil_scoped_release released;
    occurrences = detect::findOccurrences(joined, detect::thresholdsOf(detection.patterns));
  }
  return sortedRecords(std::move(occurrences), detection.names());
}

}  // namespace

// Keeps the order it is given; sorting is left to the caller. Occurrences count patterns from 0
// and records from 1, so pattern 0 becomes number 1 with the first name. at() throws if there is
// no name for a pattern rather than reading past the names.
py::list recordsOf(const std::vector<detect::Occurrence>& occurrences,
                   const std::vector<std::string>& names, uint32_t rate) {
  py::list records;
  for (const detect::Occurrence& o : occurrences) {
    records.append(OccurrenceRecord{o.pattern + 1, names.at(o.pattern), o.startSample,
                                    o.endSample(), o.value, o.block, rate});
  }
  return records;
}

// Copies the values into a new array of blocks by patterns. No blocks give an array of 0 rows that
// still has patternCount columns.
py::array_t<uint16_t> valuesOf(const std::vector<detect::BlockValues>& blocks,
                               size_t patternCount) {
  py::array_t<uint16_t> values(
      {static_cast<py::ssize_t>(blocks.size()), static_cast<py::ssize_t>(patternCount)});
  // Unchecked access skips numpy's bounds tests, so the loops must stay within the shape above,
  // and each block must hold at least patternCount scores.
  auto cells = values.mutable_unchecked<2>();
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (size_t p = 0; p < patternCount; ++p) {
      cells(static_cast<py::ssize_t>(b), static_cast<py::ssize_t>(p)) = blocks[b].scores[p].value;
    }
  }
  return values;
}

void defineScans(py::module_& module) {
  // The fields are read-only from Python, which keeps a record's hash steady while it sits in a
  // set or is a key in a dict.
  py::class_<OccurrenceRecord>(
      module, "Occurrence",
      "One sound found: the pattern's number (1 for the first, as kelvarin-scan prints it)\n"
      "and name, the samples where it starts and ends (6144 a second, from the start of\n"
      "the recording; a start before 0 is a sound already under way when it began), its\n"
      "value and the block that found it.")
      .def(py::init([](size_t pattern, py::handle name, int64_t start, int64_t end, uint16_t value,
                       uint64_t block, uint32_t rate) {
             // The name is turned to bytes here and back by textOf in the property, so C++ holds
             // one form throughout.
             return OccurrenceRecord{pattern, bytesOf(name), start, end, value, block, rate};
           }),
           py::kw_only(), py::arg("pattern"), py::arg("name"), py::arg("start"), py::arg("end"),
           py::arg("value"), py::arg("block"), py::arg("rate") = SAMPLE_RATE)
      .def_readonly("pattern", &OccurrenceRecord::pattern)
      .def_property_readonly("name", [](const OccurrenceRecord& o) { return textOf(o.name); })
      .def_readonly("start", &OccurrenceRecord::start)
      .def_readonly("end", &OccurrenceRecord::end)
      .def_readonly("value", &OccurrenceRecord::value)
      .def_readonly("block", &OccurrenceRecord::block)
      .def_readonly("rate", &OccurrenceRecord::rate,
                    "The rate of start and end: SAMPLE_RATE, or the recording's own for a "
                    "SoundPattern")
      .def_property_readonly(
          "start_seconds", [](const OccurrenceRecord& o) { return secondsOf(o.start, o.rate); },
          "start / rate")
      .def_property_readonly(
          "end_seconds", [](const OccurrenceRecord& o) { return secondsOf(o.end, o.rate); },
          "end / rate")
      .def(py::self == py::self)
      .def("__hash__",
           [](const OccurrenceRecord& o) {
             // Leaves out end and rate, though == compares them. That keeps the rule that equal
             // records have equal hashes; records that differ only there share a hash and are told
             // apart by ==.
             return py::hash(
                 py::make_tuple(o.pattern, py::bytes(o.name), o.start, o.value, o.block));
           })
      .def("__repr__",
           [](const OccurrenceRecord& o) {
             return py::str(
                        "Occurrence(pattern={}, name={!r}, start={}, end={}, value={}, "
                        "block={})")
                 .format(o.pattern, textOf(o.name), o.start, o.end, o.value, o.block);
           })
      .def(py::pickle(
          [](const OccurrenceRecord& o) {
            // The order of this tuple is the pickle's format: the function below reads it by
            // index, so a new field belongs at the end.
            return py::make_tuple(o.pattern, textOf(o.name), o.start, o.end, o.value, o.block,
                                  o.rate);
          },
          [](const py::tuple& t) {
            // A state of six items carries no rate, and its positions are then taken to be at
            // SAMPLE_RATE.
            return OccurrenceRecord{t[0].cast<size_t>(),
                                    bytesOf(t[1]),
                                    t[2].cast<int64_t>(),
                                    t[3].cast<int64_t>(),
                                    t[4].cast<uint16_t>(),
                                    t[5].cast<uint64_t>(),
                                    t.size() > 6 ? t[6].cast<uint32_t>() : SAMPLE_RATE};
          }));

  // No constructor is bound, so Python gets one only from score_blocks or by unpickling, and the
  // blocks are consecutive in both cases.
  py::class_<BlockScores>(
      module, "BlockScores",
      "The values of consecutive blocks of a recording for each pattern, with where each\n"
      "pattern agrees best: what score_blocks gives for one segment, and what\n"
      "find_occurrences joins. Picklable, so segments can be scored in other processes.")
      .def_readonly("first_block", &BlockScores::first)
      .def_readonly("pattern_count", &BlockScores::patternCount)
      .def_readonly("samples", &BlockScores::samples,
                    "The samples of the stream the blocks were scored from, after the block\n"
                    "before them: their own, and a tail short of a block at the end.")
      .def("__len__", [](const BlockScores& scores) { return scores.blocks.size(); })
      .def_property_readonly(
          "values", [](const BlockScores& s) { return valuesOf(s.blocks, s.patternCount); },
          "The values, one row per block and one column per pattern.")
      .def_property_readonly(
          "starts",
          [](const BlockScores& s) {
            // Signed 64-bit like startSample, as a window may start before the recording. The
            // array is built anew at each access, so a caller that loops should keep it in a
            // variable.
            py::array_t<int64_t> starts({static_cast<py::ssize_t>(s.blocks.size()),
                                         static_cast<py::ssize_t>(s.patternCount)});
            auto cells = starts.mutable_unchecked<2>();
            for (size_t b = 0; b < s.blocks.size(); ++b) {
              for (size_t p = 0; p < s.patternCount; ++p) {
                cells(static_cast<py::ssize_t>(b), static_cast<py::ssize_t>(p)) =
                    s.blocks[b].scores[p].startSample;
              }
            }
            return starts;
          },
          "For each block and pattern, the sample where the best-agreeing 3 s start.")
      .def("__repr__",
           [](const BlockScores& s) {
             return py::str("BlockScores(first_block={}, blocks={}, patterns={})")
                 .format(s.first, s.blocks.size(), s.patternCount);
           })
      .def(py::pickle(
          [](const BlockScores& s) {
            // Four items in the order that unpacked is given them below; the block numbers and
            // window starts are left for it to work out.
            return py::make_tuple(s.first, s.patternCount, packed(s), s.samples);
          },
          [](const py::tuple& t) {
            // The packed bytes arrive in a std::string because pybind11 copies a bytes object into
            // one unchanged, zero bytes included.
            return unpacked(t[0].cast<uint64_t>(), t[1].cast<size_t>(), t[2].cast<std::string>(),
                            t[3].cast<uint64_t>());
          }));

  // threshold defaults to None, not to a number, because the default depends on the kind of
  // pattern, which is known only inside scan.
  module.def("scan", &scan, py::arg("recording"), py::arg("patterns"),
             py::arg("threshold") = py::none(), py::arg("threads") = py::none(), py::kw_only(),
             py::arg("block_values") = false, py::arg("rate") = py::none(),
             "Finds the patterns in a recording: a file (str or os.PathLike) or its samples\n"
             "(numpy.uint8 at 6144 Hz, bytes ...). A file is read, converted and compared as\n"
             "kelvarin-scan does it, in pieces on the threads (memory does not grow with its\n"
             "length). Returns the occurrences by start, then pattern, which are kelvarin-scan's\n"
             "rows for the same files; with block_values=True also the value of every whole\n"
             "block for each pattern, as an array of one row per block. `threshold` is one int\n"
             "for all patterns (0-99) or one per pattern; `threads` share the work (None: all\n"
             "cores); the results do not depend on it. The GIL is released meanwhile.\n"
             "SoundPatterns (the spectrum method) are found in a file at its own rate, or in\n"
             "float samples at `rate`; their occurrences' start and end are in the\n"
             "recording's own samples (Occurrence.rate). threshold None is the method's\n"
             "default (DEFAULT_THRESHOLD, SPECTRUM_DEFAULT_THRESHOLD).");
  module.def("score_blocks", &scoreBlocks, py::arg("recording"), py::arg("patterns"),
             py::arg("first_block") = 0, py::arg("threads") = py::none(), py::kw_only(),
             py::arg("blocks") = py::none(),
             "The values of the whole blocks first_block, first_block + 1, ... of a recording\n"
             "(`blocks` of them, or to the end for None), for a scan in segments; the segments'\n"
             "BlockScores joined by find_occurrences give exactly the results of one scan.\n"
             "A file (str or os.PathLike) that seeks (sound_info(path).segmentable) is read\n"
             "only from the block before first_block on, in kelvarin-scan's own segments, so\n"
             "a resampled file's values are kelvarin-scan's too: first_block and blocks are\n"
             "then multiples of SEGMENT_BLOCKS (16 blocks, 48 s). Any other file is scored\n"
             "whole, from first_block 0 with blocks None. Samples (numpy.uint8 at 6144 Hz)\n"
             "begin at the start of block first_block - 1 (at the recording's start for\n"
             "block 0), the block that the first of them is compared with.");
  module.def("find_occurrences", &findOccurrences, py::arg("scores"), py::arg("patterns"),
             py::arg("threshold") = DEFAULT_THRESHOLD,
             "The occurrences of a recording scored in segments (BlockScores in order, from\n"
             "block 0): the same as scan gives for the whole recording, a sound near a\n"
             "segment's edge once. Raises ValueError when a block is missing or comes twice.");
}

}  // namespace kelvarin::python
