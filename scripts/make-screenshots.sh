#!/usr/bin/env bash
# Makes the README's screenshots in docs/: headless runs of Kelvarin on the
# virtual clock whose key scripts take pictures of the screen as the user
# sees it (key script command "picture": text mode with the 8 x 16 font,
# mode 12h pixel for pixel). The same build and the same demo recording
# give the same pictures.
#   docs/startup.png         the start-up screen with the card's configuration
#   docs/main-menu.png       the main menu
#   docs/signal-monitor.png  the signal monitor on the demo recording, red line on
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KELVARIN_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kelvarin
kelvarin="$build/src/kelvarin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root/docs"

# Times are machine seconds from the machine's start. The buzzer of the demo
# recording sounds 13.4 s in.
cat >"$work/keys.txt" <<'KEYS'
wait 1
picture startup.png
key Space
wait 0.5
picture main-menu.png
key Enter
wait 0.3
key R
wait 11.9
picture signal-monitor.png
key Esc
wait 0.5
KEYS

(cd "$work" && "$kelvarin" --frontend headless --clock virtual --start-time "2001-03-07 09:05:00" \
  --cd "$root/assets/demo.wav" --keys keys.txt)

for picture in startup main-menu signal-monitor; do
  mv "$work/$picture.png" "$root/docs/$picture.png"
  echo "make-screenshots: docs/$picture.png"
done
