#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs one of them, or each in turn.
#
#   scripts/fuzz.sh TARGET SECONDS    run TARGET for SECONDS
#   scripts/fuzz.sh all SECONDS       each target for SECONDS
#   scripts/fuzz.sh list              the targets
#
# Targets: audio_file key_script command_line dos_paths tool_patterns (see fuzz/README.md).
# Each target's corpus grows in $KELVARIN_FUZZ_BUILD/corpus/TARGET from the seeds
# that fuzz/make_seeds.py makes; an input that fails is kept in
# $KELVARIN_FUZZ_BUILD/artifacts/TARGET/.
#
# Environment: KELVARIN_FUZZ_BUILD, the build directory (default build-fuzz, beside
# the ordinary build, whose own build/fuzz it must not be);
# KELVARIN_FUZZ_JOBS, build jobs (default 4); KELVARIN_FUZZ_WORKERS, parallel
# fuzzing processes for one target (default 1).
# Exit status: 0 nothing found; 1 a defect found (or the build failed); 2 bad
# usage; 77 no clang with libFuzzer on this machine (the reason is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
targets=(audio_file key_script command_line dos_paths tool_patterns)

usage() {
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
[ $# -eq 2 ] || usage
what=$1
seconds=$2
[[ $seconds =~ ^[0-9]+$ ]] || usage
if [ "$what" = all ]; then
  chosen=("${targets[@]}")
else
  [[ " ${targets[*]} " == *" $what "* ]] || { echo "fuzz.sh: no target '$what'" >&2; usage; }
  chosen=("$what")
fi

build=${KELVARIN_FUZZ_BUILD:-$source_dir/build-fuzz}
jobs=${KELVARIN_FUZZ_JOBS:-4}
workers=${KELVARIN_FUZZ_WORKERS:-1}

compiler=""
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null; then compiler=$(command -v "$c"); break; fi
done
if [ -z "$compiler" ]; then
  echo "fuzz.sh: skipped: no clang++ here (Debian: clang-14 libclang-rt-14-dev)"
  exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! "$compiler" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
  2>"$probe/err"; then
  echo "fuzz.sh: skipped: $compiler cannot build a libFuzzer target with the sanitizers" \
    "(Debian: libclang-rt-14-dev): $(head -1 "$probe/err")"
  exit 77
fi

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$compiler" -DKELVARIN_FUZZ=ON >"$build.cmake.log" 2>&1 ||
  { cat "$build.cmake.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target "${chosen[@]/#/fuzz_}"
/usr/bin/python3 "$source_dir/fuzz/make_seeds.py" "$build/seeds"

status=0
for target in "${chosen[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
           -print_final_stats=1 -artifact_prefix="$artifacts/")
  # Several workers write their logs (fuzz-N.log) into the build directory.
  [ "$workers" -gt 1 ] && options+=(-jobs="$workers" -workers="$workers")
  echo "fuzz.sh: $target for $seconds s"
  set +e
  (cd "$build" && ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$target" "${options[@]}" "$corpus" "$build/seeds/$target") \
    >"$build/$target.log" 2>&1
  result=$?
  set -e
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)" \
    "$build/$target.log" || true
  if [ $result -ne 0 ]; then
    echo "fuzz.sh: $target found a defect (exit $result); see $build/$target.log and $artifacts/"
    status=1
  fi
done
exit $status
