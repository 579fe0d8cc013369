#!/usr/bin/env bash
# The detection-quality benchmark: how well kelvarin-scan finds sounds planted in a
# noisy recording with unrelated speech. Not part of the tests; run it by hand after
# a build:
#
#   bench/quality/run.sh [BUILD_DIR]        (default: build)
#
# It writes bench/quality/results.md (the tables), docs/detection-quality.png (the
# plot) and puts the tables into the README under "How well it finds sounds".
#
# Debian packages it needs (not part of CI's install list, since no test uses them):
#   sound-theme-freedesktop  the desktop's event sounds (alarm, phone, chime, shutter)
#   alsa-utils               the spoken channel names in /usr/share/sounds/alsa
#   espeak-ng                speech: an announcement to find, unrelated talk around it
#   sox                      conversion to 6144 Hz, pink noise, tones
#   gnuplot-nox              the plot
# and Debian's /usr/bin/python3 (standard library only). Every random choice comes
# from fixed seeds, so two runs give the same corpus and the same figures.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

for tool in sox espeak-ng gnuplot; do
  command -v "$tool" >/dev/null || {
    echo "quality: $tool is missing; apt-get install sound-theme-freedesktop alsa-utils espeak-ng sox gnuplot-nox" >&2
    exit 2
  }
done
for file in /usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga \
            /usr/share/sounds/alsa/Front_Center.wav; do
  [ -f "$file" ] || { echo "quality: $file is missing (sound-theme-freedesktop, alsa-utils)" >&2; exit 2; }
done
for tool in tools/scan/kelvarin-scan tools/pattern/kelvarin-pattern; do
  [ -x "$build/$tool" ] || { echo "quality: build $build/$tool first" >&2; exit 2; }
done

work="$build/quality"
rm -rf "$work"
mkdir -p "$work"
/usr/bin/python3 "$here/measure.py" --build "$build" --work "$work" --root "$root"
