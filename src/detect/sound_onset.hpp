#pragma once

// Where the sound in a cut of a recording begins, which need not be where the cut
// does: the 3 s with the most signal can start well into a sound, or in the quiet
// before it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvarin::detect {

// Frames of this many samples (about 10 ms at 6144 Hz) are what the level is judged by.
inline constexpr size_t ONSET_FRAME_SAMPLES = 64;
// A sound goes on across quieter stretches up to this long (a pause between notes).
inline constexpr size_t ONSET_GAP_FRAMES = 16;

// The first sample of the sound that the cut of `length` samples from `cutStart`
// holds: a frame is part of a sound when its level (the root mean square of its
// samples about their mean) stands clearly above the recording's quiet background (its
// tenth-quietest percent of frames). The sound of the cut's first such frame is
// followed back, across pauses of fewer than ONSET_GAP_FRAMES frames, to where it rose
// from the background: before the cut when the cut begins inside it, within the cut
// when the cut begins in the quiet before it, 0 when it is under way at the
// recording's start. Nothing when no part of the cut stands above the background.
std::optional<size_t> soundOnset(std::span<const uint8_t> recording, size_t cutStart,
                                 size_t length);

}  // namespace kelvarin::detect
