#!/usr/bin/env bash
# Makes the program's sound assets from scratch, with espeak-ng and sox only:
#   assets/voice_clip.u8  the start-up greeting, 36,864 raw unsigned 8-bit mono
#                         samples at 6144 Hz (6 s), padded with silence (0x80);
#                         built into the program
#   assets/demo.wav       about a minute of demo input for the CD input: a
#                         chime, a spoken announcement and a buzzer that
#                         recur at irregular times over a quiet noise and drone
#                         bed, 6144 Hz unsigned 8-bit mono WAV
# sox runs in repeatable mode (-R) and without dither (-D), so the same tools
# give the same bytes and silence stays exactly 0x80.
# Debian packages: espeak-ng sox
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "make-assets: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rate=6144
u8=(-r "$rate" -c 1 -b 8 -e unsigned-integer)
sox_() { sox -R -D -V1 "$@"; }

# --- The greeting -----------------------------------------------------------
clip_samples=36864
espeak-ng -v en -s 150 -w "$work/greeting.wav" \
  "Welcome to Kelvarin, the sound pattern detector. Press any key to begin."
# Short lead of silence, then the voice, then silence up to exactly 6 s.
sox_ "$work/greeting.wav" -t raw "${u8[@]}" "$work/voice.u8" \
  highpass 120 lowpass 2800 norm -1 rate "$rate" pad 0.15 6 trim 0 "${clip_samples}s"
size=$(stat -c %s "$work/voice.u8")
[ "$size" -eq "$clip_samples" ] || { echo "make-assets: voice clip is $size bytes, not $clip_samples" >&2; exit 1; }
mv "$work/voice.u8" assets/voice_clip.u8

# --- The demo recording -----------------------------------------------------
# Each event lasts a little over 3 seconds, so that a recording started as it
# begins is nearly all event: such a pattern carries enough signal to be
# accepted, and its next occurrence agrees with it far beyond the noise.
f=(-r "$rate" -c 1 -b 16)
# A chime: eight notes up and down a major chord, each ringing out.
notes=()
for note in 523.25 659.25 783.99 1046.5 783.99 659.25 523.25 392; do
  sox_ -n "${f[@]}" "$work/note-$note.wav" synth 0.42 sine "$note" fade q 0.005 0.42 0.2 vol 0.8
  notes+=("$work/note-$note.wav")
done
sox_ "${notes[@]}" "$work/chime.wav"
# A spoken announcement after a two-tone gong, with a soft organ chord under the
# voice so that its pauses are not silent.
sox_ -n "${f[@]}" "$work/gong-1.wav" synth 0.6 sine 659.25 fade q 0.005 0.6 0.4 vol 0.7
sox_ -n "${f[@]}" "$work/gong-2.wav" synth 0.7 sine 523.25 fade q 0.005 0.7 0.5 vol 0.7
espeak-ng -v en -s 160 -w "$work/voice-raw.wav" "Attention please, attention please."
sox_ "$work/voice-raw.wav" "${f[@]}" "$work/voice.wav" highpass 120 lowpass 2800 norm -3 trim 0 2.0
sox_ -n "${f[@]}" "$work/organ.wav" synth 2.0 sine 261.63 sine 329.63 remix 1,2 vol 0.25
sox_ -m "$work/voice.wav" "$work/organ.wav" "$work/spoken.wav"
sox_ "$work/gong-1.wav" "$work/gong-2.wav" "$work/spoken.wav" "$work/word.wav"
# A buzzer: a square wave with a fast flutter.
sox_ -n "${f[@]}" "$work/buzzer.wav" synth 3.3 square 180 tremolo 22 60 fade 0.01 3.3 0.05 vol 0.45
# The bed: brown noise and a slowly swelling two-note drone, well below the events.
sox_ -n "${f[@]}" "$work/noise.wav" synth 60 brownnoise vol 0.03
sox_ -n "${f[@]}" "$work/drone.wav" synth 60 sine 110 sine 165 remix 1,2 tremolo 0.15 70 vol 0.035
sox_ -m -v 1 "$work/noise.wav" -v 1 "$work/drone.wav" "$work/bed.wav"

# Slots of irregular length, each starting with one event after a short pause.
slots=(
  "chime 1.0 6.3" "word 0.6 5.9" "buzzer 1.2 7.1" "chime 0.4 5.4"
  "word 1.5 6.8" "buzzer 0.3 5.2" "chime 0.9 7.6" "word 0.8 6.1"
  "buzzer 0.7 5.7" "chime 0.5 4.9"
)
parts=()
i=0
for slot in "${slots[@]}"; do
  read -r event pause length <<<"$slot"
  sox_ "$work/$event.wav" "$work/slot-$i.wav" pad "$pause" "$length" trim 0 "$length"
  parts+=("$work/slot-$i.wav")
  i=$((i + 1))
done
sox_ "${parts[@]}" "$work/events.wav"
sox_ -m -v 1 "$work/events.wav" -v 1 "$work/bed.wav" -t wav "${u8[@]}" assets/demo.wav trim 0 60

echo "make-assets: assets/voice_clip.u8 ($(stat -c %s assets/voice_clip.u8) bytes)," \
  "assets/demo.wav ($(soxi -D assets/demo.wav) s)"
