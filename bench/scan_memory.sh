#!/usr/bin/env bash
# kelvarin-scan's peak memory against the recording's length and the number of
# patterns: 1, 24 and 100 h of sound piped in (one hour of pink noise made with sox,
# played again and again, so nothing longer is ever on disk), with 3 and with 64
# patterns cut from that hour, for the occurrence report and for the block report
# as CSV. The figure is GNU time's maximum resident set of the scanner alone, the
# median of RUNS runs; the wall time is given beside it.
#
#   bench/scan_memory.sh [BUILD_DIR]      (default: build)
#   RUNS=5 HOURS="1 24 100" THREADS=15 KELVARIN_BENCH_DIR=/tmp/scan-bench bench/scan_memory.sh
#
# Goal: for each report, the same peak (within 10 %) whatever the length and the
# number of patterns.
set -euo pipefail

NAME=scan_memory
RUNS="${RUNS:-3}"
source "$(dirname "$0")/scan_bench_common.sh"
hours="${HOURS:-1 24 100}"
mkdir -p "$work/memory"
cd "$work/memory"

# The hour as raw samples in the card's form, and 64 patterns from it, 55 s apart.
[ -s hour.u8 ] || sox -n -r 6144 -b 8 -e unsigned -c 1 -t raw hour.u8 synth 1:00:00 pinknoise vol 0.5
patterns=()
for i in $(seq 0 63); do
  [ -s "p$i.wav" ] || sox -r 6144 -b 8 -e unsigned -c 1 -t raw hour.u8 "p$i.wav" trim $((20 + 55 * i)) 3
  patterns+=("p$i.wav")
done

# measure HOURS PATTERNS OPTIONS...: prints "peak_mb seconds" (medians).
measure() {
  local h=$1 count=$2 rss=() times=()
  shift 2
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    for ((i = 0; i < h; i++)); do cat hour.u8; done |
      /usr/bin/time -f %M -o rss.txt "$scan" "$quiet" --threads "$threads" --raw u8:6144:1 "$@" \
        "${patterns[@]:0:$count}" - >/dev/null || [ $? -eq 1 ]
    end=$(date +%s.%N)
    rss+=("$(tail -1 rss.txt)")
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%.1f %.1f\n' "$(printf '%s\n' "${rss[@]}" | median | awk '{ print $1 / 1024 }')" \
    "$(printf '%s\n' "${times[@]}" | median)"
}

echo "kelvarin-scan peak memory, sound piped in, $threads threads, medians of $runs runs;"
echo "$(nproc) cores: $(lscpu | sed -n 's/^Model name: *//p'); load average $(load) at the start"
echo
echo '| report | patterns | hours | peak RSS | wall time |'
echo '|---|---:|---:|---:|---:|'
for report in occurrences blocks; do
  options=()
  [ "$report" = blocks ] && options=(--blocks --format csv)
  for count in 3 64; do
    for h in $hours; do
      read -r mb seconds < <(measure "$h" "$count" "${options[@]}")
      printf '| %s | %s | %s | %s MB | %s s |\n' "$report" "$count" "$h" "$mb" "$seconds"
    done
  done
done
echo
echo "load average $(load) at the end"
