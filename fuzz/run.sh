#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan (in
# build/fuzz), then runs each target for SECONDS seconds, starting from its saved corpus.
# New inputs go to build/fuzz/corpus/<name>, a finding to build/fuzz/findings/.
# Exits 1 when any target found something (all targets still run).
#   fuzz/run.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
build=build/fuzz
shared=${TARNEL_SHARED_DIR:-../shared}
jobs=$(nproc 2>/dev/null || echo 2)

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" -DTARNEL_FUZZ_ENGINE=ON -DTARNEL_TESTS=OFF \
  -DTARNEL_GUI=OFF -DTARNEL_BENCH=OFF -DTARNEL_WERROR=OFF >/dev/null
if [ $# -eq 0 ]; then
  set -- $(cd fuzz/corpus && ls)
fi
targets=()
for name in "$@"; do targets+=("fuzz_$name"); done
cmake --build "$build" --target "${targets[@]}" -j"$jobs"

# Long inputs for the matcher, made here rather than stored: any-strings and repeats over
# 64 KB that never match. A matcher that scans again from every position needs minutes for
# each of them, far beyond the time limit per input; a linear one a fraction of a second.
pattern_seeds() {
  local dir=$1
  mkdir -p "$dir"
  fill() { head -c 65000 /dev/zero | tr '\0' a | LC_ALL=C sed "$1"; }
  { printf 'a*z\0\0'; fill ''; } >"$dir/anystring-long"
  { printf '[a*]z\0\0'; fill ''; } >"$dir/repeat-long"
  { printf 'foo*bar\0\0'; fill 's/aaaa/foo /g'; } >"$dir/foo-no-bar-long"
  # Shift_JIS あ (82 A0) over and over, against an any-string and a repeat of it.
  { printf '\x82\xA0*z\0\0'; fill $'s/aa/\x82\xA0/g'; } >"$dir/kana-anystring-long"
  { printf '[\x82\xA0*]z\0\0'; fill $'s/aa/\x82\xA0/g'; } >"$dir/kana-repeat-long"
}
mkdir -p "$build/findings" "$build/logs"
failed=()
# run_target NAME LOG ARG...: runs a target under its sanitizers, its output in LOG; a
# finding leaves its input in $build/findings/.
run_target() {
  local name=$1 log=$2
  shift 2
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$name" -rss_limit_mb=2048 -artifact_prefix="$build/findings/$name-" "$@" >"$log" 2>&1
}
# finding NAME LOG: reports what a target found.
finding() {
  failed+=("$1")
  tail -n 40 "$2" >&2
  echo "fuzz $1: FINDING (log $2, input in $build/findings/)" >&2
}
for name in "$@"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  # Real shortcut files from the shared fixtures, when there, seed the shortcut target.
  seeds=("fuzz/corpus/$name")
  if [ "$name" = shortcut ] && [ -d "$shared/fixtures/lnk" ]; then
    seeds+=("$shared/fixtures/lnk")
  fi
  # Per input: at most 10 seconds, for inputs of the length libFuzzer chooses from the
  # corpus (up to 4 KB for the matcher).
  limits=(-timeout=10)
  if [ "$name" = pattern ]; then
    limits+=(-max_len=4096)
    # The long inputs are each run once first, whole, at most 30 seconds each: one takes
    # about 0.3 s of processor time here, but the limit counts wall-clock time on a loaded
    # machine, while a matcher that scans again from every position needs 30 to 200 s
    # without any sanitizer. Fuzzing inputs that long would run a few a second.
    pattern_seeds "$build/seeds/pattern"
    long=("$build/seeds/pattern"/* $(find fuzz/corpus/pattern -type f -size +4k))
    echo "== run $name on ${#long[@]} long inputs ==" >&2
    if ! run_target "$name" "$build/logs/$name-long.log" -timeout=30 "${long[@]}"; then
      finding "$name" "$build/logs/$name-long.log"
      continue
    fi
  fi
  log="$build/logs/$name.log"
  echo "== fuzz $name for ${seconds}s ==" >&2
  if run_target "$name" "$log" "${dict[@]}" -max_total_time="$seconds" "${limits[@]}" -print_final_stats=1 \
      "$corpus" "${seeds[@]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ${runs:-?} executions, no finding" >&2
  else
    finding "$name" "$log"
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings in: ${failed[*]}" >&2
  exit 1
fi
