// kelvarin-listen: live detection without end, for programs to act on. Each sound
// that matches a pattern is reported the moment it is final, as a JSON line and by
// the actions the command line asks for.

#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <thread>
#include <variant>

#include "base/printable_text.hpp"
#include "common/command_line.hpp"
#include "common/pattern_loading.hpp"
#include "common/spectrum_scan.hpp"
#include "detect/spectrum/analysis.hpp"
#include "listen_options.hpp"
#include "listen_session.hpp"
#include "service_signals.hpp"

namespace kelvarin::listen {

constexpr const char* TOOL_NAME = "kelvarin-listen";

namespace {

using tools::ToolError;

// The patterns as the command line gives them, for the start and for every reload.
struct PatternSetup {
  std::vector<std::string> files;
  std::vector<std::string> names;
  std::vector<uint16_t> thresholds;
  uint16_t defaultThreshold = DEFAULT_THRESHOLD;

  std::vector<detect::DetectorPattern> load(SlopeListening /*method*/) const {
    return tools::loadDetectorPatterns(files, names, thresholds);
  }
  std::vector<detect::spectrum::Pattern> load(SpectrumListening /*method*/) const {
    return tools::loadSpectrumPatterns(files, names, thresholds);
  }
};

PatternSetup patternSetup(const ListenOptions& options) {
  PatternSetup setup;
  setup.files = options.patternFiles;
  setup.names = tools::patternNames(setup.files, options.names);
  setup.defaultThreshold = tools::defaultThresholdOf(options.method);
  setup.thresholds =
      tools::patternThresholds(setup.names, options.thresholdSettings, setup.defaultThreshold);
  return setup;
}

// The input that brings each method its samples: the card's (the slope method), or
// the sound at its own rate, a device's at the spectrum method's analysis rate.
std::unique_ptr<ListenInputOf<uint8_t>> streamOf(SlopeListening, SoundInput sound, Pace pace) {
  return streamInput(std::move(sound), pace);
}
std::unique_ptr<ListenInputOf<float>> streamOf(SpectrumListening, SoundInput sound, Pace pace) {
  return soundStreamInput(std::move(sound), pace);
}
std::unique_ptr<ListenInputOf<uint8_t>> deviceOf(SlopeListening, std::optional<std::string> name,
                                                 InputChanges changes, InputNotices notices) {
  return deviceInput(std::move(name), std::move(changes), std::move(notices));
}
std::unique_ptr<ListenInputOf<float>> deviceOf(SpectrumListening, std::optional<std::string> name,
                                               InputChanges changes, InputNotices notices) {
  return soundDeviceInput(std::move(name), detect::spectrum::ANALYSIS_RATE_HZ, std::move(changes),
                          std::move(notices));
}
uint32_t deviceRateOf(SlopeListening) {
  return SAMPLE_RATE;
}
uint32_t deviceRateOf(SpectrumListening) {
  return detect::spectrum::ANALYSIS_RATE_HZ;
}
uint32_t streamRateOf(SlopeListening, const SoundInput& /*sound*/) {
  return SAMPLE_RATE;
}
uint32_t streamRateOf(SpectrumListening, const SoundInput& sound) {
  return sound.rateHz();
}

template <typename Method>
void reload(const PatternSetup& setup, LiveDetectionOf<Method>& detection, CapturedStream& audio,
            ListenSession& session) {
  try {
    detection.replacePatterns(setup.load(Method{}));
    audio.nudge();
  } catch (const std::exception& error) {
    session.reloadFailed(base::printableText(error.what()));
  }
}

// What the main thread does while the others listen: status events on time, the
// signals, and the end of the detection. Returns why the run is to end.
template <typename Method>
StopCause serve(const ServiceSignals& signals, std::chrono::milliseconds statusEvery,
                const std::atomic<bool>& detectionEnded, const PatternSetup& setup,
                ListenSession::Sources sources, LiveDetectionOf<Method>& detection,
                CapturedStream& audio, ListenSession& session) {
  const bool statusDue = statusEvery.count() > 0;
  auto nextStatus = std::chrono::steady_clock::now() + statusEvery;
  for (;;) {
    const auto timeout = statusDue ? std::max(std::chrono::milliseconds(0),
                                              std::chrono::ceil<std::chrono::milliseconds>(
                                                  nextStatus - std::chrono::steady_clock::now()))
                                   : std::chrono::milliseconds(std::chrono::hours(1));
    const std::optional<int> signal = signals.wait(timeout);
    if (!signal) {
      if (statusDue) {
        session.status(sources);
        nextStatus = std::max(nextStatus + statusEvery, std::chrono::steady_clock::now());
      }
      continue;
    }
    if (*signal == SIGHUP) {
      // The events file is opened again by its name before the reload's event.
      reload(setup, detection, audio, session);
      continue;
    }
    if (*signal == SIGTERM || *signal == SIGINT) return {"signal", signalName(*signal), {}};
    // SIGUSR1: the detection has ended, or the events cannot be written any more.
    if (const std::optional<std::string> reason = session.endRequested()) return {*reason, {}, {}};
    if (detectionEnded.load()) return {"end of input", {}, {}};
  }
}

template <typename Method>
int listen(const ServiceSignals& signals, const ListenOptions& options) {
  const PatternSetup setup = patternSetup(options);
  const auto patterns = setup.load(Method{});
  const InputChoice choice = parseInputChoice(options.input);
  if (options.realtime && choice.kind != InputChoice::Kind::File) {
    throw ToolError("--realtime plays an audio file at the real pace; give the file as the input");
  }
  // Read before anything starts, so that a stream that is not sound is refused at once.
  const InputNotices notices = [](const std::string& notice) {
    tools::tellUser(TOOL_NAME, notice);
  };
  std::optional<SoundInput> sound;
  if (choice.kind != InputChoice::Kind::Device) {
    sound.emplace(
        choice.kind == InputChoice::Kind::StandardInput ? std::string(STANDARD_INPUT) : choice.file,
        options.raw ? std::optional(parseRawPcmFormat(*options.raw)) : std::nullopt, notices);
  }

  ListenSession session(options, choice.text, setup.files);
  const uint32_t rateHz = sound ? streamRateOf(Method{}, *sound) : deviceRateOf(Method{});
  const auto audio = std::make_shared<CapturedAudioOf<typename Method::Sample>>(
      CapturedAudioOf<typename Method::Sample>::DEFAULT_SAMPLES, rateHz);
  LiveDetectionOf<Method> detection(patterns, session, rateHz);
  const Pace pace = choice.kind == InputChoice::Kind::StandardInput ? Pace::AsItComes
                    : options.realtime                             ? Pace::RealTime
                                                                   : Pace::AsItDecodes;
  const auto input =
      sound ? streamOf(Method{}, std::move(*sound), pace)
            : deviceOf(
                  Method{}, choice.device,
                  [&session](const InputChange& change) { session.inputChanged(change); }, notices);
  const ListenSession::Sources sources{detection, *audio, *input};
  session.countFrom(sources);
  session.started(patternsInUse(patterns), setup.defaultThreshold, Method::METHOD, rateHz);

  std::optional<std::string> detectionFailure;
  std::atomic<bool> detectionEnded{false};
  std::thread detecting([&] {
    try {
      detection.run(*audio);
    } catch (const std::exception& error) {
      detectionFailure = error.what();
    }
    detectionEnded = true;
    ServiceSignals::wakeMain();
  });
  input->start(audio);

  StopCause cause = serve(signals, options.statusEvery, detectionEnded, setup, sources, detection,
                          *audio, session);
  input->stop();
  detecting.join();
  int status = 0;
  if (const std::optional<std::string> failure =
          detectionFailure ? detectionFailure : audio->failure()) {
    cause = {"input failed", std::nullopt, base::printableText(*failure)};
    tools::tellUser(TOOL_NAME, *failure);
    status = tools::EXIT_TROUBLE;
  }
  session.stopped(cause, sources);
  return session.troubled() ? tools::EXIT_TROUBLE : status;
}

int run(int argc, char** argv) {
  const ServiceSignals signals;
  std::variant<ListenOptions, int> parsed = parseListenOptions(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const ListenOptions& options = std::get<ListenOptions>(parsed);
  return options.method == tools::DetectionMethod::spectrum
             ? listen<SpectrumListening>(signals, options)
             : listen<SlopeListening>(signals, options);
}

}  // namespace

}  // namespace kelvarin::listen

int main(int argc, char** argv) {
  return kelvarin::tools::runTool(kelvarin::listen::TOOL_NAME, &kelvarin::listen::run, argc, argv);
}
