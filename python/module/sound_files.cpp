// Recordings read from their files as kelvarin-scan reads them, through the streaming
// reader: sound_info and load_audio, and the file forms of scan and score_blocks.

#include <optional>

#include "bindings.hpp"
#include "common/scan_pipeline.hpp"
#include "host/audio/audio_file.hpp"  // AudioFileError
#include "host/audio/sound_input.hpp"

namespace kelvarin::python {

namespace {

// Opens sound files, reads or scans them through one streaming reader, and hands back plain C++
// results. A file that can be read in segments is taken segment by segment, any other in a single
// pass from its start, and loadAudio and scoreSoundFile each choose between the two by
// segmentable(). The scanning functions touch no Python object, since scan and score_blocks call
// them with the GIL released. Whether a file ended short is asked after reading and passed back
// beside the result, for the caller to report once it holds the GIL.
constexpr uint64_t SEGMENT_SAMPLES = tools::SEGMENT_BLOCKS * detect::BLOCK_SAMPLES;

// The reader takes "-" for standard input; from Python it is a file of that name.
std::filesystem::path fileNamed(const std::filesystem::path& path) {
  // "./-" names the same file but no longer equals the special name. Only the bare "-" is changed;
  // a path such as "dir/-" passes as it is.
  return path == STANDARD_INPUT ? "./-" : path;
}

}  // namespace

// Files are opened through here, for the spectrum method too, so that "-" means the same
// everywhere.
SoundInput soundInputOf(const std::filesystem::path& path) {
  return SoundInput(fileNamed(path).string());
}

namespace {

struct SoundInfo {
  bool segmentable = false;
  bool native = false;
  // Empty when the header gives no length, which Python sees as None; 0 would claim an empty file.
  std::optional<uint64_t> expectedSamples;
  uint32_t sampleRateHz = 0;
};

// Opens the file without reading its samples. The path is converted first because that needs the
// GIL, while opening may wait on the disk and does not.
SoundInfo soundInfo(py::handle path) {
  const std::filesystem::path file = pathOf(path);
  py::gil_scoped_release released;
  const SoundInput input = soundInputOf(file);
  return {input.segmentable(), input.native(), input.expectedSamples(), input.rateHz()};
}

// Gathers the whole recording in memory, unlike a scan. The samples are collected with the GIL
// released and become a numpy array at the end.
py::array_t<uint8_t> loadAudio(py::handle path) {
  const std::filesystem::path file = pathOf(path);
  std::vector<uint8_t> samples;
  std::optional<std::string> endedShort;
  {
    py::gil_scoped_release released;
    SoundInput input = soundInputOf(file);
    if (!input.segmentable()) {
      // got starts at 1 only to enter the loop. Each round adds room for a segment, reads into it
      // and cuts the vector back to what came, so a short read leaves no gap. Only a read of 0
      // ends the loop.
      for (size_t got = 1; got > 0;) {
        const size_t had = samples.size();
        samples.resize(had + SEGMENT_SAMPLES);
        // The span is made anew each round because resize may have moved the samples.
        got = input.read(std::span<uint8_t>(samples).subspan(had));
        samples.resize(had + got);
      }
    } else {
      // Segment by segment, so that each sample is the one kelvarin-scan compares.
      for (uint64_t index = 0;; ++index) {
        const std::vector<uint8_t> own = tools::segmentSamples(input, index);
        samples.insert(samples.end(), own.begin(), own.end());
        // A segment that is not full is the last. A file of 100 s gives 48, 48 and 4 s and stops
        // there; one of exactly 96 s gives two full segments and then an empty one, which ends the
        // loop without adding anything.
        if (own.size() < SEGMENT_SAMPLES) break;
      }
    }
    // A C++ exception, so it may be thrown without the GIL, which is taken back as the scope
    // unwinds and before pybind11 translates it.
    if (samples.empty()) throw AudioFileError(input.description() + " holds no audio frames");
    endedShort = input.endedShort();
  }
  warnIfEndedShort(endedShort);
  return arrayOf(std::move(samples));
}

}  // namespace

// Runs without the GIL, so nothing Python may be used here. keepBlocks is passed to the collector
// because the block values are wanted only when the caller asked for them, and they grow with the
// recording.
FileResult<detect::ScanResult> scanSoundFile(const std::filesystem::path& path,
                                             std::span<const detect::DetectorPattern> patterns,
                                             unsigned threads, bool keepBlocks) {
  SoundInput input = soundInputOf(path);
  tools::ResultCollector collector(keepBlocks);
  tools::scanSound(input, patterns, {.threads = threads}, collector);
  // endedShort is asked after the scan, as the reader has by then come to the end of the sound.
  return {std::move(collector.result), input.endedShort()};
}

// Gives the same kind of BlockScores as samples in memory do, but fetches the block before
// firstBlock itself. firstBlock and blocks count blocks, while the segment reader counts segments.
FileResult<BlockScores> scoreSoundFile(const std::filesystem::path& path,
                                       std::span<const detect::DetectorPattern> patterns,
                                       uint64_t firstBlock, std::optional<uint64_t> blocks,
                                       unsigned threads) {
  SoundInput input = soundInputOf(path);
  BlockScores scores{firstBlock, patterns.size(), {}, 0};
  if (!input.segmentable()) {
    // Tests whether blocks was given, not its value, so even blocks=0 is refused here.
    // std::invalid_argument reaches Python as a ValueError.
    if (firstBlock != 0 || blocks) {
      throw std::invalid_argument(
          input.description() +
          " cannot be read a stretch at a time (its decoder does not seek to the exact "
          "sample): score it whole, from first_block 0 with blocks None");
    }
    tools::ResultCollector collector;
    // The count comes from the scan itself, since the header may give no length or one that is
    // slightly off.
    scores.samples = tools::scanSound(input, patterns, {.threads = threads}, collector).samples;
    scores.blocks = std::move(collector.result.blocks);
    return {std::move(scores), input.endedShort()};
  }
  // Both must fall on a segment's edge, because a resampled file's values depend on where its
  // segments begin. With 16 blocks to a segment, first_block 32 passes and 24 is refused.
  if (firstBlock % tools::SEGMENT_BLOCKS != 0 || (blocks && *blocks % tools::SEGMENT_BLOCKS != 0)) {
    throw std::invalid_argument(
        "a file is scored in segments of SEGMENT_BLOCKS (" + std::to_string(tools::SEGMENT_BLOCKS) +
        ") blocks, as kelvarin-scan reads it: first_block and blocks must be multiples of it, "
        "not " +
        std::to_string(firstBlock) + " and " + (blocks ? std::to_string(*blocks) : "None"));
  }
  // Blocks become segments: first_block 48 and blocks 32 mean segment 3 and two segments. The
  // divisions leave no remainder after the check above. blocks=0 asks for no segments and is kept
  // apart from TO_THE_END.
  tools::SegmentScores segments =
      tools::scoreSegments(input, patterns, firstBlock / tools::SEGMENT_BLOCKS,
                           blocks ? *blocks / tools::SEGMENT_BLOCKS : tools::TO_THE_END, threads);
  scores.blocks = std::move(segments.blocks);
  scores.samples = segments.samples;
  return {std::move(scores), input.endedShort()};
}

void defineSoundFiles(py::module_& module) {
  py::class_<SoundInfo>(module, "SoundInfo",
                        "What a sound file's header says, as the scanner opens it.")
      .def_readonly("segmentable", &SoundInfo::segmentable,
                    "Whether it is read in segments of SEGMENT_BLOCKS blocks, each on a decoder\n"
                    "of its own (uncompressed PCM and FLAC, whose decoders seek to the exact\n"
                    "sample): score_blocks then reads any stretch of whole segments alone.\n"
                    "Other forms (Ogg, MP3 ...) are read whole, in one pass.")
      .def_readonly("native", &SoundInfo::native,
                    "Whether it is the card's format (6144 Hz unsigned 8-bit mono), taken byte\n"
                    "for byte; anything else is mixed, resampled and rounded.")
      .def_readonly("expected_samples", &SoundInfo::expectedSamples,
                    "The samples at 6144 Hz that its header announces (None when it does not\n"
                    "say); the file may hold a few more or fewer once resampled.")
      .def_readonly("sample_rate", &SoundInfo::sampleRateHz,
                    "The file's own sample rate in Hz, before it is converted to 6144 Hz.")
      .def("__repr__", [](const SoundInfo& info) {
        // py::cast turns the optional into an int or None, so that format can print either.
        return py::str("SoundInfo(segmentable={}, native={}, expected_samples={}, sample_rate={})")
            .format(info.segmentable, info.native, py::cast(info.expectedSamples),
                    info.sampleRateHz);
      });
  module.def("sound_info", &soundInfo, py::arg("path"),
             "Opens a sound file as the scanner does and says how it is read and how long its\n"
             "header says it is (a SoundInfo). Raises AudioFileError when it is not sound.");
  module.def("load_audio", &loadAudio, py::arg("path"),
             "A sound file as kelvarin-scan reads it: unsigned 8-bit mono samples at 6144 Hz\n"
             "(channels mixed, resampled with libsoxr, rounded and clipped), as a numpy.uint8\n"
             "array. A file of the card's format (6144 Hz unsigned 8-bit mono WAV) comes back\n"
             "byte for byte. A resampled file that seeks is read in kelvarin-scan's segments\n"
             "(48 s, each with its resampler started a second early), so its samples are the\n"
             "ones kelvarin-scan compares; only the block before each segment, which\n"
             "kelvarin-scan reads once more with the segment, may differ there in about one\n"
             "sample in a million by one step (float rounding). Raises AudioFileError when the\n"
             "file is not sound. The GIL is released meanwhile.");
}

}  // namespace kelvarin::python
