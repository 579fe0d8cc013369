/*
 * Loads patterns for the spectrum method and runs its detector over a recording. Each file becomes
 * a prepared sound, joined with its name and threshold; the scan then reads the input in chunks,
 * feeds them to one detector and passes what comes back to the consumer, occurrences before
 * blocks. The detector is finished only after the last chunk.
 */
#include "common/spectrum_scan.hpp"

#include "base/printable_text.hpp"
#include "common/command_line.hpp"
#include "common/pattern_loading.hpp"
#include "host/audio/audio_file.hpp"

namespace kelvarin::tools {

namespace spectrum = detect::spectrum;

std::shared_ptr<const spectrum::PatternSound> loadSpectrumSound(const std::filesystem::path& file) {
  const std::string what = "pattern " + base::quotedText(file.string());
  try {
    // The program's own pattern format is tried first; its unsigned bytes are centred, so 0
    // becomes -1, 128 becomes 0 and 255 about 0.992.
    if (const auto program = programFileSamples(file)) {
      std::vector<float> samples;
      for (const uint8_t sample : *program) {
        samples.push_back((static_cast<float>(sample) - 128.0f) / 128.0f);
      }
      return spectrum::preparePatternSound(samples, 1, SAMPLE_RATE);
    }
    SoundInput input(file.string());
    const auto most = static_cast<size_t>(LONGEST_PATTERN_FILE_SECONDS * input.rateHz());
    // The one extra frame tells a file of exactly the limit from a longer one: at 16000 Hz the
    // limit is 960000 frames, and reading 960001 means it is too long.
    std::vector<float> samples(most + 1);
    samples.resize(input.readFrames(samples));
    // A pattern is the whole of its file: one that holds less than it says is refused.
    if (const std::optional<std::string> shortfall = input.endedShort()) {
      throw AudioFileError(*shortfall);
    }
    if (samples.size() > most) {
      throw ToolError(what + " lasts more than " +
                      std::to_string(static_cast<int>(LONGEST_PATTERN_FILE_SECONDS)) +
                      " s; cut the sound to find from it with kelvarin-pattern --at and --length");
    }
    return spectrum::preparePatternSound(samples, 1, input.rateHz());
  } catch (const spectrum::PatternRefused& refused) {
    // A refusal does not know the file, so its name is put in front here; an AudioFileError passes
    // through unchanged.
    throw ToolError(what + " " + refused.what());
  }
}

std::vector<spectrum::Pattern> loadSpectrumPatterns(const std::vector<std::string>& files,
                                                    const std::vector<std::string>& names,
                                                    const std::vector<uint16_t>& thresholds) {
  std::vector<spectrum::Pattern> patterns;
  // One index serves all three lists, so names and thresholds need an entry for each file, in the
  // same order.
  for (size_t i = 0; i < files.size(); ++i) {
    patterns.push_back({names[i], loadSpectrumSound(files[i]), thresholds[i]});
  }
  return patterns;
}

detect::Occurrence asOccurrence(const spectrum::Occurrence& occurrence) {
  detect::Occurrence shaped;
  shaped.pattern = occurrence.pattern;
  shaped.startSample = occurrence.startSample;
  shaped.value = occurrence.value;
  shaped.block = occurrence.block;
  // The end is exclusive: an occurrence from 1000 to 1600 is 600 samples long.
  shaped.lengthSamples = occurrence.endSample - occurrence.startSample;
  return shaped;
}

ScanTotals scanSoundBySpectrum(SoundInput& input, std::span<const spectrum::Pattern> patterns,
                               ScanConsumer& consumer, spectrum::ScoreObserver* observer) {
  spectrum::Detector detector(std::vector<spectrum::Pattern>(patterns.begin(), patterns.end()),
                              input.rateHz());
  detector.observeScores(observer);
  ScanTotals totals;
  // The occurrences first: a block handed over says that those before it, less the
  // method's lag (occurrenceLagSamples), have all come.
  const auto handOver = [&](const spectrum::Detections& detections) {
    for (const spectrum::Occurrence& occurrence : detections.occurrences) {
      consumer.occurrence(asOccurrence(occurrence));
    }
    for (const detect::BlockValues& values : detections.blocks) consumer.block(values);
    totals.blocks += detections.blocks.size();
  };
  // A second of sound at a time.
  std::vector<float> chunk(input.rateHz());
  for (;;) {
    const size_t got = input.readFrames(chunk);
    if (got == 0) break;
    totals.samples += got;
    handOver(detector.feed(std::span<const float>(chunk).first(got)));
    // Progress is told in card samples whatever the input's rate: 32000 frames at 16000 Hz are
    // reported as 12288.
    consumer.progress(totals.samples * SAMPLE_RATE / input.rateHz(), input.expectedSamples());
  }
  // Checked before finish, so an empty recording fails instead of giving totals of zero.
  if (totals.samples == 0) throw AudioFileError(input.description() + " holds no audio frames");
  handOver(detector.finish());
  return totals;
}

}  // namespace kelvarin::tools
