#!/usr/bin/env bash
# The detection-quality benchmark: both methods of kelvarin-scan (slope and spectrum)
# and two baselines in numpy (a waveform matched filter at 8 kHz, a log-mel
# cross-correlation) on a corpus of Debian's sounds planted under ten conditions. Not
# part of the tests (they run its smoke check, --smoke); run it by hand after a build:
#
#   bench/quality/run.sh [BUILD_DIR]        (default: build)
#
# It writes bench/quality/results.md (the tables), docs/detection-quality.png (the
# plot) and puts the tables into the README under "How well it finds sounds". Some
# 5 minutes on 6 cores.
#
# Debian packages it needs (not part of CI's install list, since no test uses them):
#   sound-theme-freedesktop  the desktop's event sounds (targets and look-alikes)
#   espeak-ng                speech: a phrase to find, other phrases, babble
#   sox                      conversions, speed changes, the telephone channel
#   lame, sndfile-programs   32 kbit/s MP3, and its decoding as libsndfile decodes it
#   pingus-data, openmpt123  music: the game's tracker modules, rendered
#   gnuplot-nox              the plot
# and Debian's /usr/bin/python3 with python3-numpy. Every random choice comes from
# fixed seeds, so two runs give the same corpus and the same figures.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

for tool in sox espeak-ng lame sndfile-convert openmpt123 gnuplot; do
  command -v "$tool" >/dev/null || {
    echo "quality: $tool is missing; apt-get install sound-theme-freedesktop espeak-ng sox lame sndfile-programs pingus-data openmpt123 gnuplot-nox" >&2
    exit 2
  }
done
for file in /usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga \
            /usr/share/games/pingus/data/music/sorcerer.it; do
  [ -f "$file" ] || { echo "quality: $file is missing (sound-theme-freedesktop, pingus-data)" >&2; exit 2; }
done
[ -x "$build/tools/scan/kelvarin-scan" ] || { echo "quality: build $build/tools/scan/kelvarin-scan first" >&2; exit 2; }

work="$build/quality"
rm -rf "$work"
mkdir -p "$work"
/usr/bin/python3 "$here/measure.py" --build "$build" --work "$work" --root "$root"
