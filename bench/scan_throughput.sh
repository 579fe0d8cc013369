#!/usr/bin/env bash
# kelvarin-scan on long recordings, three patterns: speed as a multiple of real
# time (median of RUNS runs), the share of linear scaling over threads and the
# peak resident memory (GNU time's maximum RSS, median). The recordings are made
# here with sox (pink noise; the longer ones are the hour repeated) and kept in
# the work directory for the next run; nothing of them is committed.
#
#   bench/scan_throughput.sh [BUILD_DIR]      (default: build)
#   RUNS=7 THREADS=15 KELVARIN_BENCH_DIR=/tmp/scan-bench bench/scan_throughput.sh
#   BASELINE=../old/build bench/scan_throughput.sh    (also an older build, in turn)
#   KERNEL=avx2 bench/scan_throughput.sh    (every scan with that --kernel)
#
# With BASELINE (the build folder of another version, say main's), the 8 h file on one
# thread is scanned by both builds in turn, RUNS times each, and the speed-up of this
# build over that one is printed: a ratio from the same run, on the same load.
#
# Goals: native 6144 Hz one thread >= 9,000x real time; THREADS threads >= 85 % of
# linear on 8 h (and, as a reference, THREADS one-thread scans at once: what the
# machine itself gives); peak RSS <= 64 MB for 1 h and for 24 h alike; 1 h of 44.1 kHz
# 16-bit stereo WAV >= 3,000x on THREADS threads, the same as FLAC >= 1,500x.
set -euo pipefail

NAME=scan_throughput
source "$(dirname "$0")/scan_bench_common.sh"
cd "$work"

made() { [ -s "$1" ]; }
made native-1h.wav || sox -n -r 6144 -b 8 -e unsigned -c 1 native-1h.wav synth 1:00:00 pinknoise vol 0.5
made native-8h.wav || sox $(printf 'native-1h.wav %.0s' {1..8}) native-8h.wav
made native-24h.wav || sox native-8h.wav native-8h.wav native-8h.wav native-24h.wav
made cd-1h.wav || sox -n -r 44100 -b 16 -c 2 cd-1h.wav synth 1:00:00 pinknoise pinknoise vol 0.5
made cd-1h.flac || sox cd-1h.wav cd-1h.flac
for at in 600 1800 3000; do
  made "p$at.wav" || sox native-1h.wav "p$at.wav" trim "$at" 3
done
patterns=(p600.wav p1800.wav p3000.wav)


# measure FILE THREADS HOURS: prints "seconds speed rss_mb" (medians).
measure() {
  local file=$1 count=$2 hours=$3 times=() rss=()
  "$scan" "$quiet" "${kernel[@]}" --threads "$count" "${patterns[@]}" "$file" >/dev/null || [ $? -eq 1 ]  # warms the cache
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o rss.txt "$scan" "$quiet" "${kernel[@]}" --threads "$count" "${patterns[@]}" "$file" \
      >/dev/null || [ $? -eq 1 ]
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
    rss+=("$(tail -1 rss.txt)")
  done
  local seconds kb
  seconds=$(printf '%s\n' "${times[@]}" | median)
  kb=$(printf '%s\n' "${rss[@]}" | median)
  printf '%.3f %.0f %.1f\n' "$seconds" "$(echo "$hours * 3600 / $seconds" | bc -l)" \
    "$(echo "$kb / 1024" | bc -l)"
}

row() {  # row LABEL FILE THREADS HOURS
  read -r seconds speed mb < <(measure "$2" "$3" "$4")
  printf '| %s | %s | %s s | %sx | %s MB |\n' "$1" "$3" "$seconds" "$speed" "$mb"
  last_seconds=$seconds
}

# The machine may be shared: its load, before and after, says how far to trust the
# figures for many threads.
echo "kelvarin-scan${KERNEL:+ --kernel $KERNEL}, three patterns, medians of $runs runs; $(nproc) cores: $(lscpu | sed -n 's/^Model name: *//p'); load average $(load) at the start"
echo
echo '| recording | threads | wall time | speed (x real time) | peak RSS |'
echo '|---|---:|---:|---:|---:|'
row "native 6144 Hz, 1 h" native-1h.wav 1 1
row "native 6144 Hz, 8 h" native-8h.wav 1 8
one=$last_seconds
row "native 6144 Hz, 8 h" native-8h.wav "$threads" 8
many=$last_seconds
row "native 6144 Hz, 1 h" native-1h.wav "$threads" 1
row "native 6144 Hz, 24 h" native-24h.wav "$threads" 24
row "44.1 kHz 16-bit stereo WAV, 1 h" cd-1h.wav "$threads" 1
row "44.1 kHz 16-bit stereo FLAC, 1 h" cd-1h.flac "$threads" 1

# What the machine itself gives on all its threads: THREADS one-thread scans of the
# 8 h file at once, each on its own (no sharing of anything but the machine). Linear
# scaling from one thread assumes that every core runs as fast as one alone; a
# shared or clock-limited machine does not, and this says how far it falls short.
parallel_seconds() {
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$threads"); do
    "$scan" "$quiet" "${kernel[@]}" --threads 1 "${patterns[@]}" native-8h.wav >/dev/null &
  done
  wait
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
together=$(for _ in $(seq "$runs"); do parallel_seconds; done | median)
echo
printf 'native 8 h on %s threads: %.0f %% of linear (one thread %s s, %s threads %s s)\n' \
  "$threads" "$(echo "100 * $one / ($threads * $many)" | bc -l)" "$one" "$threads" "$many"
printf '%s one-thread scans of 8 h at once: %.3f s each, %.0f %% of linear; %s threads in one scan reach %.0f %% of them\n' \
  "$threads" "$together" "$(echo "100 * $one / $together" | bc -l)" "$threads" \
  "$(echo "100 * $together / ($threads * $many)" | bc -l)"
if [ -n "${BASELINE:-}" ]; then
  base_scan="$(realpath "$BASELINE")/tools/scan/kelvarin-scan"
  [ -x "$base_scan" ] || { echo "scan_throughput: build $base_scan first" >&2; exit 2; }
  # One run of SCAN on the 8 h file on one thread: its wall time.
  one_run() {
    local start end
    start=$(date +%s.%N)
    "$1" "$(quiet_of "$1")" "${kernel[@]}" --threads 1 "${patterns[@]}" native-8h.wav >/dev/null || [ $? -eq 1 ]
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
  }
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    theirs+=("$(one_run "$base_scan")")
    ours+=("$(one_run "$scan")")
  done
  ours_median=$(printf '%s\n' "${ours[@]}" | median)
  theirs_median=$(printf '%s\n' "${theirs[@]}" | median)
  printf 'native 8 h on one thread: %.3f s, baseline %.3f s: %.2fx its speed\n' \
    "$ours_median" "$theirs_median" "$(echo "$theirs_median / $ours_median" | bc -l)"
fi
echo "load average $(load) at the end"
