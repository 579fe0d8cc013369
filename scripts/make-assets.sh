#!/usr/bin/env bash
# Makes the program's sound assets from scratch, with espeak-ng and sox only:
#   assets/voice_clip.u8  the start-up greeting, 36,864 raw unsigned 8-bit mono
#                         samples at 6144 Hz (6 s), padded with silence (0x80);
#                         built into the program
#   assets/demo.wav       about a minute of demo input for the CD input: a
#                         three-note chime, a spoken word and a buzzer that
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
f=(-r "$rate" -c 1 -b 16)
# A three-note chime, C6 E6 G6, each note ringing out.
for note in 1046.5 1318.5 1568; do
  sox_ -n "${f[@]}" "$work/note-$note.wav" synth 0.32 sine "$note" fade q 0.005 0.32 0.28 vol 0.8
done
sox_ "$work/note-1046.5.wav" "$work/note-1318.5.wav" "$work/note-1568.wav" "$work/chime.wav"
# A spoken word.
espeak-ng -v en -s 140 -w "$work/word-raw.wav" "Attention"
sox_ "$work/word-raw.wav" "${f[@]}" "$work/word.wav" highpass 120 lowpass 2800 norm -2
# A buzzer: a square wave with a fast flutter.
sox_ -n "${f[@]}" "$work/buzzer.wav" synth 0.7 square 180 tremolo 22 60 fade 0.01 0.7 0.05 vol 0.45
# The bed: brown noise and a slowly swelling two-note drone, well below the events.
sox_ -n "${f[@]}" "$work/noise.wav" synth 60 brownnoise vol 0.06
sox_ -n "${f[@]}" "$work/drone.wav" synth 60 sine 110 sine 165 remix 1,2 tremolo 0.15 70 vol 0.07
sox_ -m -v 1 "$work/noise.wav" -v 1 "$work/drone.wav" "$work/bed.wav"

# Slots of irregular length, each starting with one event after a short pause.
slots=(
  "chime 1.0 4.3" "word 0.6 3.9" "buzzer 1.2 5.1" "chime 0.4 3.4"
  "word 1.5 4.8" "chime 0.9 5.6" "buzzer 0.3 3.2" "word 0.8 4.1"
  "chime 1.3 4.6" "buzzer 0.7 3.7" "chime 0.5 3.3" "word 1.1 5.2"
  "buzzer 0.9 4.0" "chime 0.6 4.8"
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
