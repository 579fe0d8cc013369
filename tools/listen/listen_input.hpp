#pragma once

// Where the listener's sound comes from, and the thread that brings it into the
// captured audio: the system's capture device or a named one (live: never waits for
// detection, lost and found again), standard input, or an audio file (as fast as it
// decodes, or at the real pace with --realtime). Only a device is live: standard
// input and files wait while detection is behind, so nothing of them is ever lost
// (a producer such as arecord never notices, detection being thousands of times
// faster than real time).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "captured_audio.hpp"
#include "host/audio/sound_input.hpp"

namespace kelvarin::listen {

struct InputChoice {
  enum class Kind { Device, StandardInput, File };
  Kind kind = Kind::Device;
  std::optional<std::string> device;  // Device: the name, or none for the default
  std::string file;                   // File
  std::string text;                   // as given
};

// "default", "device:NAME", "-" or a file. Throws ToolError for "device:" alone.
InputChoice parseInputChoice(const std::string& text);

// A change of a live device, as it goes out as an event.
struct InputChange {
  bool lost = false;          // lost, or back
  bool workedBefore = false;  // lost: it had worked before; back: before this outage
  std::string reason;         // lost: why
  double secondsWithout = 0;  // back: how long it was away
};
using InputChanges = std::function<void(const InputChange&)>;

// How often a live device was missing or lost, and for how long in all (an outage
// under way counts up to now).
struct InputOutages {
  uint64_t count = 0;
  double seconds = 0;
};

class ListenInput {
 public:
  virtual ~ListenInput() = default;
  // Ends the input (audio sees the end) and returns at once.
  virtual void stop() = 0;
  // Any thread. Only a device has outages.
  virtual InputOutages outages() const { return {}; }
};

// An input of the samples a detection method takes (captured_audio.hpp).
template <typename Sample>
class ListenInputOf : public ListenInput {
 public:
  // Starts the thread that delivers into `audio`. The thread shares it: a read of
  // standard input may outlast the run, and must not find it gone.
  virtual void start(std::shared_ptr<CapturedAudioOf<Sample>> audio) = 0;
};

// How a stream's samples are taken and stamped with when they were heard; each waits
// while detection is behind.
enum class Pace {
  AsItDecodes,  // a recording replayed: heard as if it had been played from the start
  RealTime,     // a recording played at the pace it was recorded, from the start
  AsItComes,    // standard input: heard when it came
};

// What an input has to tell the user on standard error as it happens (detection
// fallen behind a device, a stream going past its header).
using InputNotices = std::function<void(const std::string&)>;

// Standard input or a file, as SoundInput reads it: converted as the scanner converts
// (the slope method's), or at its own rate, its channels averaged (the spectrum
// method's). A file that ends before its header says ends the input as a failure, once
// all of it has been delivered.
std::unique_ptr<ListenInputOf<uint8_t>> streamInput(SoundInput sound, Pace pace);
std::unique_ptr<ListenInputOf<float>> soundStreamInput(SoundInput sound, Pace pace);

// The system's capture device (none) or the one of that name, tried again while it
// is missing or lost; changes go to `changes` on the input's thread, and the samples
// lost while detection was behind to `notices`, once for each stretch of them. At
// the card's format (the slope method's), or 16-bit at `rateHz` as floats (the
// spectrum method's).
std::unique_ptr<ListenInputOf<uint8_t>> deviceInput(std::optional<std::string> name,
                                                    InputChanges changes, InputNotices notices);
std::unique_ptr<ListenInputOf<float>> soundDeviceInput(std::optional<std::string> name,
                                                       uint32_t rateHz, InputChanges changes,
                                                       InputNotices notices);

}  // namespace kelvarin::listen
