#!/usr/bin/env bash
# Sets up the machine (Debian packages), builds Kelvarin and runs it in this
# terminal. Arguments go to kelvarin (./scripts/run.sh --help lists them).
# The program keeps its files (patterns, log, check files) in run/, which git
# ignores; relative paths given as arguments are taken from there too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" --target kelvarin
mkdir -p "$root/run"
cd "$root/run"
exec "$root/build/src/kelvarin" "$@"
