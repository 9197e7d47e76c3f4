#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build and a build
# with AddressSanitizer and UBSan; builds the Release configuration (no tests); then runs
# each fuzz target for 30 seconds. Warnings are errors in every build here.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DTARNEL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 900)
}

echo "== normal build ==" >&2
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The build type most users and packagers pick optimises harder, and g++ then warns
# about things the other builds never see: build it (warnings as errors), no tests.
echo "== Release build (build only) ==" >&2
cmake -S . -B build/release-only -DCMAKE_BUILD_TYPE=Release -DTARNEL_WERROR=ON -DTARNEL_TESTS=OFF >/dev/null
cmake --build build/release-only -j"$jobs"
echo "== AddressSanitizer + UBSan build ==" >&2
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON -DTARNEL_BENCH=OFF
echo "== fuzzing (30 s per target) ==" >&2
fuzz/run.sh 30
