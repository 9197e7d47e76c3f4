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
cmake --build "$build" --target fuzzers -j"$jobs"

if [ $# -eq 0 ]; then
  set -- $(cd fuzz/corpus && ls)
fi
mkdir -p "$build/findings" "$build/logs"
failed=()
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
  log="$build/logs/$name.log"
  echo "== fuzz $name for ${seconds}s ==" >&2
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
      "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ${runs:-?} executions, no finding" >&2
  else
    failed+=("$name")
    tail -n 40 "$log" >&2
    echo "fuzz $name: FINDING (log $log, input in $build/findings/)" >&2
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings in: ${failed[*]}" >&2
  exit 1
fi
