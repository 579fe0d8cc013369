#!/usr/bin/env bash
# Sets up the machine (Debian packages), builds Kelvarin and runs it in this
# terminal. Arguments go to kelvarin (./scripts/run.sh --help lists them).
# The program keeps its files (patterns, log, check files) in run/, which git
# ignores, or in the directory KELVARIN_RUN_DIR names; relative paths given as
# arguments are taken from there too. Unless --cd is given, the CD input (the
# program's initial source) plays the demo recording assets/demo.wav.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" --target kelvarin
run_dir="${KELVARIN_RUN_DIR:-$root/run}"
mkdir -p "$run_dir"
cd "$run_dir"
kelvarin="$root/build/src/kelvarin"
demo=()
case " $* " in
  *" --cd "* | *" --cd="*) ;;
  *) demo=(--cd "$root/assets/demo.wav") ;;
esac
exec "$kelvarin" "${demo[@]}" "$@"
