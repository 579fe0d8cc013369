# What the scanner's benchmark scripts share (sourced, with NAME set to the
# script's name): the build and the scanner in it, the work folder they keep
# their sound in, the runs and threads, and medians and the machine's load.
build=$(realpath "${1:-build}")
scan="$build/tools/scan/kelvarin-scan"
work="${KELVARIN_BENCH_DIR:-/tmp/kelvarin-scan-bench}"
runs="${RUNS:-5}"
threads="${THREADS:-$(nproc)}"
# KERNEL=NAME runs every scan (the baseline's too) with --kernel NAME.
kernel=(${KERNEL:+--kernel "$KERNEL"})
for tool in sox /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$NAME: $tool is needed" >&2; exit 2; }
done
[ -x "$scan" ] || { echo "$NAME: build $scan first" >&2; exit 2; }
mkdir -p "$work"

# The flag that hides the progress line alone: -q did, until it became grep's (no
# report, and the scan ends at the first find). A baseline build may be older.
quiet_of() { if "$1" --help | grep -q -- --no-progress; then echo --no-progress; else echo -q; fi; }
quiet=$(quiet_of "$scan")

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The machine may be shared: its load says how far to trust the figures.
load() { cut -d' ' -f1 /proc/loadavg; }
