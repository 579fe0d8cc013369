# What the scanner's benchmark scripts share (sourced, with NAME set to the
# script's name): the build and the scanner in it, the work folder they keep
# their sound in, the runs and threads, and medians and the machine's load.
build=$(realpath "${1:-build}")
scan="$build/tools/scan/kelvarin-scan"
work="${KELVARIN_BENCH_DIR:-/tmp/kelvarin-scan-bench}"
runs="${RUNS:-5}"
threads="${THREADS:-$(nproc)}"
for tool in sox /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$NAME: $tool is needed" >&2; exit 2; }
done
[ -x "$scan" ] || { echo "$NAME: build $scan first" >&2; exit 2; }
mkdir -p "$work"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The machine may be shared: its load says how far to trust the figures.
load() { cut -d' ' -f1 /proc/loadavg; }
