#!/usr/bin/env bash
# Makes the README's pictures of the tools in docs/: the demo recording scanned
# for three patterns cut from it by kelvarin-pattern, and two pictures of a
# pattern, one taken and one refused. The same build and the same demo
# recording give the same pictures.
#   docs/scan-timeline.png     kelvarin-scan --plot: the chime, the gong and the
#                              buzzer over the demo's minute
#   docs/pattern-find.png      kelvarin-pattern --find --plot: the 3 s with the
#                              most rising samples
#   docs/pattern-refused.png   kelvarin-pattern --at 17 --plot: 3 s of quiet,
#                              refused, and why
#   docs/scan-spectrum.png     kelvarin-scan --method spectrum --plot: the same
#                              sounds cut for the spectrum method, its values
#                              over its first-stage scores
#   docs/pattern-spectrum.png  kelvarin-pattern --method spectrum --plot: the
#                              chime's 3 s cut for the spectrum method
#   docs/listen-page.png       kelvarin-listen --http: its page in headless
#                              Chromium after the demo's minute at the real
#                              pace (scripts/page_picture.py; a minute long,
#                              and the times on it are those of the run)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARIN_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kelvarin-scan kelvarin-pattern kelvarin-listen
scan="$build/tools/scan/kelvarin-scan"
pattern="$build/tools/pattern/kelvarin-pattern"
listen="$build/tools/listen/kelvarin-listen"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"

# The recording is named as a user names it, from their folder.
cp "$root/assets/demo.wav" "$work/demo.wav"
cd "$work"
# The sounds' starts in the demo's minute (README, "Recording patterns from the
# demo"): the second chime, the first gong and the first buzzer.
"$pattern" demo.wav --at 19.7 -o chime.wav >/dev/null
"$pattern" demo.wav --at 6.9 -o gong.wav >/dev/null
"$pattern" demo.wav --at 13.4 -o buzzer.wav >/dev/null
"$scan" --no-progress --plot scan-timeline.png -p chime.wav -p gong.wav -p buzzer.wav demo.wav \
  >/dev/null
"$pattern" demo.wav --find --plot pattern-find.png >/dev/null
# Refused, with exit status 2 and its message, as it should be.
if "$pattern" demo.wav --at 17 -o quiet.wav --plot pattern-refused.png 2>/dev/null; then
  echo "make-pictures: the quiet stretch was not refused" >&2
  exit 1
fi

# The same sounds for the spectrum method (a folder of their own, so that they keep
# their names), and its picture of the chime's cut.
mkdir spectrum
"$pattern" --method spectrum demo.wav --at 19.7 --length 3 -o spectrum/chime.wav \
  --plot pattern-spectrum.png >/dev/null
"$pattern" --method spectrum demo.wav --at 6.9 --length 3 -o spectrum/gong.wav >/dev/null
"$pattern" --method spectrum demo.wav --at 13.4 --length 3 -o spectrum/buzzer.wav >/dev/null
"$scan" --method spectrum --no-progress --plot scan-spectrum.png -p spectrum/chime.wav \
  -p spectrum/gong.wav -p spectrum/buzzer.wav demo.wav >/dev/null

PYTHONPATH="$root/scripts" /usr/bin/python3 "$root/scripts/page_picture.py" \
  "$listen" demo.wav listen-page.png chime.wav gong.wav buzzer.wav

for picture in scan-timeline pattern-find pattern-refused scan-spectrum pattern-spectrum \
  listen-page; do
  mv "$picture.png" "$root/docs/$picture.png"
  echo "make-pictures: docs/$picture.png"
done
