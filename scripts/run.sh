#!/usr/bin/env bash
# Sets up the machine (the Debian packages that building and running need),
# builds Kelvarin (the program, the tools, the Python module and
# kelvarin-archive, the manual pages: everything that cmake --install
# installs) and runs the program in this terminal. Arguments go to kelvarin (./scripts/run.sh --help lists them);
# relative paths among them are taken from where you call it, as kelvarin
# itself takes them. The program keeps its files (patterns, log, check
# files) in run/, which git ignores, or in the folder KELVARIN_RUN_DIR names
# (kelvarin's --dos-directory). Unless --cd is given, the CD input (the
# program's initial source) plays the demo recording (--cd demo).
#
# The build is quiet: a line of progress on a terminal, the full log
# (build/run-build.log) only when it fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/install-deps.sh"

mkdir -p "$build"
log="$build/run-build.log"
: >"$log"
# Ninja's "[done/all] ..." lines become one line that counts up.
progress() {
  local line shown=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -t 2 ] && [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      printf '\rrun: building Kelvarin %s/%s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >&2
      shown=1
    fi
  done
  if [ $shown = 1 ]; then printf '\r\033[K' >&2; fi
}
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" --target kelvarin_installed_files; } 2>&1 | progress; then
  cat "$log" >&2
  echo "run: the build failed; the log above is also in $log" >&2
  exit 1
fi

run_dir="${KELVARIN_RUN_DIR:-$root/run}"
mkdir -p "$run_dir"
defaults=(--dos-directory "$run_dir")
case " $* " in
  *" --cd "* | *" --cd="*) ;;
  *) defaults+=(--cd demo) ;;
esac
case " $* " in
  *" --dos-directory "* | *" --dos-directory="*) defaults=("${defaults[@]:2}") ;;
esac
exec "$build/src/kelvarin" "${defaults[@]}" "$@"
